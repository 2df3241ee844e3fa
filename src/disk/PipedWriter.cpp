// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/PipedWriter.h"

#include "app/RunLog.h"

#include <cerrno>
#include <system_error>

// Two buffers pass between the caller, who fills one, and a writer thread, which writes the other;
// one mutex and one condition variable guard the busy flags and the error. The caller runs Start,
// then Buffer and Write in turn, then Finish, which drains the queue and joins the thread.
CPipedWriter::CPipedWriter(size_t bufferBytes) : m_bufferBytes(bufferBytes) {
  m_buffers[0].reset(AllocTransferBuffer(bufferBytes));
  m_buffers[1].reset(AllocTransferBuffer(bufferBytes));
}

void CPipedWriter::Start(ISectorIo& io) {
  int error = 0;
  Finish(&error);
  m_io = &io;
  m_busy[0] = m_busy[1] = false;
  m_next = m_toWrite = 0;
  m_finishing = false;
  m_error = 0;
  if (!IsValid()) return;
  try {
    // The writer logs where the thread that made it does (the job's own log).
    m_writer = std::thread([this, log = CurrentJobLog()] {
      CLogRoute route(log);
      WriterThread();
    });
  } catch (const std::system_error&) {
  }
}

CPipedWriter::~CPipedWriter() {
  int error = 0;
  Finish(&error);
}

uint8_t* CPipedWriter::Buffer() {
  if (!IsValid() || !m_io) return nullptr;
  std::unique_lock<std::mutex> lock(m_mutex);
  // Without a writer thread no buffer is ever marked busy, so this returns at once.
  m_changed.wait(lock, [&] { return !m_busy[m_next] || m_error != 0; });
  return m_error != 0 ? nullptr : m_buffers[m_next].get();
}

void CPipedWriter::Write(size_t bytes, uint64_t offset) {
  const int k = m_next;
  m_next = 1 - m_next;
  if (!m_writer.joinable()) {
    // With no thread the write is made here; once one has failed the rest are skipped, which keeps
    // the first error.
    if (m_error == 0) WriteWhole(m_buffers[k].get(), bytes, offset);
    return;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_busy[k] = true;
  m_bytes[k] = bytes;
  m_offsets[k] = offset;
  m_changed.notify_all();
}

bool CPipedWriter::Finish(int* error) {
  if (m_writer.joinable()) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_finishing = true;
      m_changed.notify_all();
    }
    m_writer.join();
  }
  if (m_error == 0) return true;
  *error = m_error;
  return false;
}

bool CPipedWriter::WriteWhole(const uint8_t* data, size_t bytes, uint64_t offset) {
  size_t done = 0;
  while (done < bytes) {
    int error = 0;
    const ssize_t n = m_io->WriteAt(data + done, bytes - done, offset + done, &error);
    if (n <= 0) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_error = n < 0 && error != 0 ? error : ENOSPC;
      m_changed.notify_all();
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

void CPipedWriter::WriterThread() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (true) {
    // Queued buffers are written in turn; a finish waits for them, a failure drops them.
    m_changed.wait(lock, [&] { return m_busy[m_toWrite] || m_finishing || m_error != 0; });
    // Finishing ends the loop only when the buffer next in turn is idle, so a write queued before
    // Finish is still made.
    if (m_error != 0 || !m_busy[m_toWrite]) return;
    const int k = m_toWrite;
    // Unlocked so that the caller can take the other buffer meanwhile, and because WriteWhole
    // locks the same mutex when it fails.
    lock.unlock();
    WriteWhole(m_buffers[k].get(), m_bytes[k], m_offsets[k]);
    lock.lock();
    m_busy[k] = false;
    m_toWrite = 1 - k;
    m_changed.notify_all();
  }
}
