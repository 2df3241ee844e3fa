// SPDX-License-Identifier: GPL-3.0-or-later
// What the planner reader and the extent file code need of an XTVFS volume: the drive's values,
// the root directory, FFAT and VFAT chain lengths and FFAT chain transfers. CXtvDrive provides it
// for real disks; tests use an in-memory volume.
#pragma once

#include "xtvfs/DirEntry.h"
#include "xtvfs/VolumeFormat.h"

#include <cstdint>

class CXtvDrive;

constexpr uint32_t kChainEnd = kFatEnd;

class IXtvVolume {
 public:
  virtual ~IXtvVolume() = default;
  // The drive whose values (lbaVideo, partitionEnd, layout, vfatImage, vfatClusters,
  // ffatClusters, recordings, dataByteOrder) the callers read and set.
  virtual CXtvDrive& Drive() = 0;
  // First cluster of the root directory (the boot sector's RootClus).
  virtual uint32_t RootDirectoryCluster() = 0;
  // The FFAT link of a cluster, masked to 28 bits; kChainEnd for a cluster outside the table.
  virtual uint32_t NextFileCluster(uint32_t cluster) = 0;
  // Number of clusters in a FFAT chain (never more than the table's cluster count).
  virtual uint32_t GetFFatChainLen(uint32_t first) = 0;
  // Number of clusters in a VFAT chain, 0 when the chain leaves the table.
  virtual uint32_t GetVFatChainLen(uint32_t first) = 0;
  // Reads count clusters along a FFAT chain into buffer (count x 32768 bytes). Non-zero on
  // success: kChainEnd when the chain was read to its end, else the cluster after the last read.
  virtual uint32_t R_FFatChain(uint32_t first, void* buffer, uint32_t count) = 0;
  // Reads count sectors of one file cluster from sector firstSector on (firstSector + count at
  // most 64), for the few entries or bytes of a cluster that a lookup needs. Byte count, 0 on
  // failure. By default the whole cluster is read and the part copied out.
  virtual uint32_t R_FFatSectors(uint32_t cluster, uint32_t firstSector, uint32_t count, void* buffer);
  // Writes count clusters along a FFAT chain; first on success, 0 on failure.
  virtual uint32_t W_FFatChain(uint32_t first, const void* buffer, uint32_t count) = 0;
  // Makes the chain writes so far durable; false when the disk refused.
  virtual bool Flush() = 0;
  // First cluster of a new FFAT chain of up to n clusters, or 0.
  virtual uint32_t AllocFileChain(uint32_t n) = 0;
  virtual void FreeFileChain(uint32_t first) = 0;
  // Recomputes the drive's volume layout values after its layout row changed.
  virtual void ComputeVolumeLayout() = 0;
};
