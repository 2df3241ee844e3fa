// SPDX-License-Identifier: GPL-3.0-or-later
// CBlockCopier: copies a recording's video chain from one drive to another with a writer
// thread, so that reading the source overlaps writing the destination through two buffers.
#pragma once

#include "xtvfs/EventSet.h"

#include <atomic>
#include <cstdint>

class CJob;
class CXtvDrive;

class CBlockCopier {
 public:
  // bufferSectors per buffer (24,064 in a copy job); videoClusterSectors is the V of both
  // drives' layouts. A copier whose buffers could not be allocated, or whose V is 0 or larger
  // than a buffer, is not valid (logged) and copies nothing.
  CBlockCopier(uint32_t bufferSectors, uint32_t videoClusterSectors);
  ~CBlockCopier();
  CBlockCopier(const CBlockCopier&) = delete;
  CBlockCopier& operator=(const CBlockCopier&) = delete;

  bool IsValid() const { return m_buffers[0] != nullptr && m_buffers[1] != nullptr; }
  uint32_t ClustersPerBuffer() const { return m_clustersPerBuffer; }

  // Copies the i-th cluster of the source chain onto the i-th cluster of the destination chain.
  // The destination first cluster on success; 0 on failure, abort, or chains of different length.
  uint32_t C_VFatChain(CXtvDrive& source, uint32_t sourceFirst, CXtvDrive& destination, uint32_t destinationFirst);

 private:
  enum Event : size_t { FreeEvent = 0, FilledEvent = 1, FinishEvent = 2 };
  void WriterThread();
  size_t BufferBytes() const { return static_cast<size_t>(m_bufferSectors) * 512; }

  uint32_t m_bufferSectors;
  uint32_t m_videoClusterSectors;
  uint32_t m_clustersPerBuffer = 0;
  uint8_t* m_buffers[2] = {nullptr, nullptr};
  uint32_t m_counts[2] = {0, 0};
  CXtvDrive* m_destination = nullptr;
  CJob* m_job = nullptr;  // the job of the chain being copied
  uint32_t m_destinationPosition = 0;
  // Set by the writer when it is left with clusters it cannot place (the destination chain
  // ended or broke off) or a write failed; the reader stops reading once it sees it.
  std::atomic<bool> m_writerStopped{false};
  bool m_destinationShort = false;
  bool m_writeFailed = false;
  CEventSet m_events{3};
};
