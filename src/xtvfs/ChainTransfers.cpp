// SPDX-License-Identifier: GPL-3.0-or-later
// Reading, writing and copying ordinary files along their FFAT chains, run by run.
#include "app/RunLog.h"
#include "xtvfs/JobBuffers.h"
#include "xtvfs/XtvDrive.h"
#include "xtvfs/VolumeFormat.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr uint32_t kEnd = CXtvDrive::kChainEnd;
constexpr uint32_t kMask = CXtvDrive::kLinkMask;
constexpr uint32_t kClusterBytes = 32768;

}  // namespace

uint32_t CXtvDrive::TransferFileChain(uint32_t c, uint8_t* p, uint32_t count, bool write) {
  while (c != kEnd && count != 0) {
    // A broken link would address sectors outside the data region (cluster 0 lies in the FFAT).
    if (!IsFileCluster(c)) {
      LogPrintf("FFAT chain leaves the table at %08lx\n", static_cast<unsigned long>(c));
      return 0;
    }
    uint32_t n = FileRunLength(c, count);
    // A damaged chain must not carry file data into the VFAT's clusters or the video area.
    if (write && !InFileArea(c, n)) {
      LogPrintf("FFAT chain leaves the file area at %08lx: not written\n", static_cast<unsigned long>(c));
      return 0;
    }
    if ((write ? WriteFileClusters(c, n, p) : ReadFileClusters(c, n, p)) == 0) return 0;
    p += static_cast<size_t>(n) * kClusterBytes;
    c = volume.ffatImage[c + n - 1] & kMask;
    count -= n;
  }
  return c;
}

uint32_t CXtvDrive::R_FFatChain(uint32_t c, void* buffer, uint32_t count) {
  LogPrintf("   R_FFatChain clust=%d count=%d\n", static_cast<int>(c), static_cast<int>(count));
  return TransferFileChain(c, static_cast<uint8_t*>(buffer), count, false);
}

uint32_t CXtvDrive::R_FFatSectors(uint32_t cluster, uint32_t firstSector, uint32_t count, void* buffer) {
  if (!IsFileCluster(cluster)) {
    LogPrintf("FFAT chain leaves the table at %08lx\n", static_cast<unsigned long>(cluster));
    return 0;
  }
  if (count == 0 || firstSector >= kFileClusterSectors || count > kFileClusterSectors - firstSector) return 0;
  uint32_t lba = volume.lbaData + (cluster - 2) * kFileClusterSectors + firstSector;
  // The read's two trace lines in one write: the planner scan makes two such reads per recording.
  char text[128];
  snprintf(text, sizeof text, "   R_FFatSectors clust=%d sector=%d count=%d\n     R_LBA lba=%08x len=%08x\n",
           static_cast<int>(cluster), static_cast<int>(firstSector), static_cast<int>(count), lba, count);
  LogString(text);
  return FsTransfer(lba, count, buffer, false, true);
}

uint32_t CXtvDrive::W_FFatChain(uint32_t first, const void* buffer, uint32_t count) {
  LogPrintf("   W_FFatChain clust=%d count=%d\n", static_cast<int>(first), static_cast<int>(count));
  // Reaching the chain's end before count is used up is still success: callers write "at most n".
  if (TransferFileChain(first, static_cast<uint8_t*>(const_cast<void*>(buffer)), count, true) == 0) return 0;
  return first;
}

uint32_t CXtvDrive::C_FFatChain(uint32_t a, CXtvDrive& destination, uint32_t d, CJobBuffers& buffers,
                                 uint32_t count) {
  LogPrintf("  C_FFatChain sour=%d dest=%d\n", static_cast<int>(a), static_cast<int>(d));
  if (!buffers.AllocDiskBuffer()) return 0;
  uint8_t* const buffer = buffers.DiskBuffer();
  // A link outside the table ends a chain; so does a first cluster outside it.
  if (!IsFileCluster(a)) a = kEnd;
  uint32_t b = destination.IsFileCluster(d) ? d : kEnd;
  // No chain without a loop has more clusters than its table.
  uint64_t sourceLeft = volume.ffatClusters, destinationLeft = destination.volume.ffatClusters;
  uint64_t wanted = count;  // of the source chain, whatever follows
  while (a != kEnd && wanted > 0) {
    if (b == kEnd) {
      LogPrintf("Failed to find end of FFAT chain on source file\n");
      return 0;
    }
    uint32_t room = kDiskBufferClusters;
    while (a != kEnd && room > 0 && wanted > 0) {
      if (sourceLeft == 0) {
        LogPrintf("FFAT chain on source file loops\n");
        return 0;
      }
      uint32_t n = FileRunLength(a, std::min<uint64_t>(std::min<uint64_t>(room, sourceLeft), wanted));
      if (ReadFileClusters(a, n, buffer + static_cast<size_t>(kDiskBufferClusters - room) * kClusterBytes) == 0)
        return 0;
      Job().AddBytesDone(static_cast<uint64_t>(n) * kClusterBytes);
      room -= n;
      sourceLeft -= n;
      wanted -= n;
      a = volume.ffatImage[a + n - 1] & kMask;
      if (!IsFileCluster(a)) a = kEnd;
    }
    // The destination takes exactly the clusters just read: writing the rest of the buffer
    // would pass stale data off as the file's, and a destination that ends first loses data.
    uint32_t filled = kDiskBufferClusters - room, written = 0;
    while (written < filled) {
      if (b == kEnd) {
        LogPrintf("Failed to find end of FFAT chain on source file\n");
        return 0;
      }
      if (destinationLeft == 0) {
        LogPrintf("FFAT chain on destination file loops\n");
        return 0;
      }
      uint32_t n = destination.FileRunLength(b, std::min<uint64_t>(filled - written, destinationLeft));
      if (destination.WriteFileClusters(b, n, buffer + static_cast<size_t>(written) * kClusterBytes) == 0) return 0;
      written += n;
      destinationLeft -= n;
      b = destination.volume.ffatImage[b + n - 1] & kMask;
      if (!destination.IsFileCluster(b)) b = kEnd;
    }
  }
  if (b == kEnd) return d;
  LogPrintf("Failed to find end of FFAT chain on destination file\n");
  return 0;
}
