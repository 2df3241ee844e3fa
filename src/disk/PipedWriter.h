// SPDX-License-Identifier: GPL-3.0-or-later
// CPipedWriter: writes pieces to a handle on a thread of its own while the caller fills the next
// one, so that reading a source overlaps writing the destination: two buffers, one being filled
// while the other is written.
#pragma once

#include "disk/SectorIo.h"
#include "disk/TransferBuffer.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

class CPipedWriter {
 public:
  // Two transfer buffers of bufferBytes each, kept for every handle written in turn; not valid
  // (IsValid) when memory runs out.
  explicit CPipedWriter(size_t bufferBytes);
  // Waits for the writes still queued.
  ~CPipedWriter();
  CPipedWriter(const CPipedWriter&) = delete;
  CPipedWriter& operator=(const CPipedWriter&) = delete;

  bool IsValid() const { return m_buffers[0] && m_buffers[1]; }
  size_t BufferBytes() const { return m_bufferBytes; }
  // Starts writing to io, until Finish.
  void Start(ISectorIo& io);
  // The buffer to fill next, once its last write is done; nullptr when a write has failed (or
  // nothing was started).
  uint8_t* Buffer();
  // Queues the first bytes of the buffer Buffer() gave last, to be written at offset.
  void Write(size_t bytes, uint64_t offset);
  // Waits for every queued write: false, with the first failure's errno in *error, when one failed.
  bool Finish(int* error);

 private:
  void WriterThread();
  bool WriteWhole(const uint8_t* data, size_t bytes, uint64_t offset);

  ISectorIo* m_io = nullptr;
  size_t m_bufferBytes;
  TransferBuffer m_buffers[2];
  std::mutex m_mutex;
  std::condition_variable m_changed;
  // Per buffer: queued or being written.
  bool m_busy[2] = {false, false};
  size_t m_bytes[2] = {0, 0};
  uint64_t m_offsets[2] = {0, 0};
  int m_next = 0;       // the buffer Buffer() gives
  int m_toWrite = 0;    // the buffer the writer takes next
  bool m_finishing = false;
  int m_error = 0;
  std::thread m_writer;  // not joinable when it could not be started: writes are then made at once
};
