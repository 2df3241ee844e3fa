// SPDX-License-Identifier: GPL-3.0-or-later
#include "xtvfs/BlockCopier.h"

#include "app/RunLog.h"
#include "disk/TransferBuffer.h"
#include "xtvfs/XtvDrive.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

namespace {

// Two threads share two buffers: the caller's thread fills one from the source chain while
// WriterThread empties the other onto the destination chain. FreeEvent says the writer is done
// with its buffer, FilledEvent hands it the next, and FinishEvent ends it. Both sides start at
// buffer 0 and switch after each handover, so no index has to be passed. The writer's findings
// stay in members, which C_VFatChain judges after the join.
constexpr uint32_t kEnd = CXtvDrive::kChainEnd;

}  // namespace

CBlockCopier::CBlockCopier(uint32_t bufferSectors, uint32_t videoClusterSectors)
    : m_bufferSectors(bufferSectors), m_videoClusterSectors(videoClusterSectors) {
  if (videoClusterSectors == 0 || videoClusterSectors > bufferSectors) {
    LogPrintf("Block copier: video cluster of %u sectors does not fit a buffer of %u sectors\n", videoClusterSectors,
              bufferSectors);
    return;
  }
  m_clustersPerBuffer = bufferSectors / videoClusterSectors;
  m_buffers[0] = AllocTransferBuffer(BufferBytes());
  m_buffers[1] = m_buffers[0] ? AllocTransferBuffer(BufferBytes()) : nullptr;
  if (!m_buffers[1]) {
    LogPrintf("Block copier: could not allocate two buffers of %u sectors\n", bufferSectors);
    free(m_buffers[0]);
    m_buffers[0] = nullptr;
  }
}

CBlockCopier::~CBlockCopier() {
  free(m_buffers[0]);
  free(m_buffers[1]);
}

uint32_t CBlockCopier::C_VFatChain(CXtvDrive& source, uint32_t a, CXtvDrive& destination, uint32_t d) {
  LogPrintf("  C_VFatChain sour=%d dest=%d\n", static_cast<int>(a), static_cast<int>(d));
  if (!IsValid()) {
    LogPrintf("  C_VFatChain: the block copier has no buffers\n");
    return 0;
  }
  // Buffer offsets are counted in the copier's V; drives with another cluster size would overrun.
  if (source.planner.layout->VideoClusterSectors != m_videoClusterSectors ||
      destination.planner.layout->VideoClusterSectors != m_videoClusterSectors) {
    LogPrintf("  C_VFatChain: video clusters of %u and %u sectors, copier made for %u\n",
              source.planner.layout->VideoClusterSectors, destination.planner.layout->VideoClusterSectors, m_videoClusterSectors);
    return 0;
  }
  // Both drives work for the job: its stop token ends the copy on either thread.
  CJob& job = source.Job();
  m_destination = &destination;
  m_job = &job;
  m_destinationPosition = d;
  m_destinationShort = false;
  m_writeFailed = false;
  m_writerStopped = false;
  m_events.ResetAll();

  // A chain that loops, breaks off with a 0 link or leaves the table is read no further than
  // the clusters it holds before that.
  const uint32_t limit = source.GetVFatChainLen(a);
  uint32_t clustersRead = 0;

  std::thread writer;
  try {
    // The writer works for the same job: it logs where the reader does.
    writer = std::thread([this, log = CurrentJobLog()] {
      CLogRoute route(log);
      WriterThread();
    });
  } catch (const std::system_error& e) {
    LogPrintf("  C_VFatChain: could not start the writer thread (%s)\n", e.what());
    return 0;
  }

  const size_t clusterBytes = static_cast<size_t>(m_videoClusterSectors) * 512;
  bool sourceBroken = false, readFailed = false;
  int k = 0;
  while (a != kEnd && d != kEnd && !sourceBroken) {
    uint32_t sum = 0, room = m_clustersPerBuffer;
    while (a != kEnd && room > 0) {
      if (clustersRead >= limit || !source.IsVideoCluster(a)) {
        LogPrintf("  C_VFatChain: source chain broken after %lu clusters (link %08lx)\n",
                  static_cast<unsigned long>(clustersRead), static_cast<unsigned long>(a));
        sourceBroken = true;
        break;
      }
      uint32_t n = source.VideoRunLength(a, std::min(room, limit - clustersRead));
      uint32_t bytes = source.ReadVideoClusters(a, n, m_buffers[k] + sum * clusterBytes);
      sum += n;
      room -= n;
      clustersRead += n;
      if (bytes == 0) {
        a += n - 1;
        readFailed = true;
        break;
      }
      a = source.VideoLink(a + n - 1);
    }
    if (job.StopRequested() || readFailed || m_writerStopped) break;
    if (sum == 0) break;
    m_counts[k] = sum;
    m_events.Wait(FreeEvent);
    k = 1 - k;
    m_events.Set(FilledEvent);
    if (job.StopRequested() || m_writerStopped) break;
    job.AddBytesDone(static_cast<uint64_t>(sum) * clusterBytes);
    job.AdvanceProgress(sum);
  }

  m_events.Wait(FreeEvent);
  m_events.Set(FinishEvent);
  writer.join();

  if (job.StopRequested()) return 0;
  if (readFailed) {
    LogPrintf("  C_VFatChain: could not read source video cluster %08lx\n", static_cast<unsigned long>(a));
    return 0;
  }
  if (m_writeFailed) return 0;  // logged by the writer
  // A destination that ends while clusters are still to be written fails like a source chain
  // without an end: the copy would otherwise drop the rest of the recording.
  if (a == kEnd && !m_destinationShort) {
    if (m_destinationPosition == kEnd) return d;
    LogPrintf("Failed to find end of VFAT chain on destination file (%08lx)\n",
              static_cast<unsigned long>(m_destinationPosition));
    return 0;
  }
  LogPrintf("Failed to find end of VFAT chain on source file (%08lx)\n", static_cast<unsigned long>(a));
  return 0;
}

void CBlockCopier::WriterThread() {
  CXtvDrive& destination = *m_destination;
  const size_t clusterBytes = static_cast<size_t>(m_videoClusterSectors) * 512;
  m_events.Set(FreeEvent);
  int j = 0;
  while (m_events.WaitAny({FilledEvent, FinishEvent}) == FilledEvent) {
    uint32_t p = m_destinationPosition;
    uint32_t n = m_counts[j];
    const uint8_t* data = m_buffers[j];
    if (p != kEnd) {
      while (n > 0) {
        // A link outside the video clusters would write over the file area: the chain ends here.
        if (!destination.IsVideoCluster(p)) break;
        uint32_t run = destination.VideoRunLength(p, n);
        if (destination.WriteVideoClusters(p, run, data) == 0) {
          p += run - 1;
          m_writeFailed = true;
          break;
        }
        n -= run;
        data += run * clusterBytes;
        p = destination.VideoLink(p + run - 1);
        if (p == kEnd) break;
      }
    }
    if (m_writeFailed) {
      if (!m_job->StopRequested())
        LogPrintf("  C_VFatChain: could not write destination video cluster %08lx\n", static_cast<unsigned long>(p));
      m_writerStopped = true;
    } else if (n > 0) {
      LogPrintf("  C_VFatChain: destination chain ends (%08lx) with %lu clusters still to write\n",
                static_cast<unsigned long>(p), static_cast<unsigned long>(n));
      m_destinationShort = true;
      m_writerStopped = true;
    }
    m_destinationPosition = p;
    j = 1 - j;
    m_events.Set(FreeEvent);
  }
}
