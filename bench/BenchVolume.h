// SPDX-License-Identifier: GPL-3.0-or-later
// Volume values for benchmark drives: a file area, then a video region of video clusters.
#pragma once

#include "xtvfs/XtvDrive.h"

#include <cstdint>

// Fills in a drive's volume fields and empty allocation tables in memory, so allocation and chain
// copies can run without probing a formatted disk.
struct BenchVolume {
  uint32_t lbaData = 256;
  uint32_t fileAreaClusters = 64;
  uint32_t ffatClusters = 1024;
  uint32_t vfatClusters = 0;
};

inline void SetBenchVolume(CXtvDrive& drive, const BenchVolume& v) {
  drive.volume.lbaFfat = 32;
  drive.volume.lbaData = v.lbaData;
  drive.volume.lbaVideo = v.lbaData + v.fileAreaClusters * 64;
  // vfatClusters counts entries 0 and 1, which have no sectors, so 2 means an empty video region.
  drive.volume.videoEnd = drive.volume.lbaVideo + (v.vfatClusters - 2) * drive.planner.layout->VideoClusterSectors;
  drive.volume.ffatClusters = v.ffatClusters;
  drive.volume.vfatClusters = v.vfatClusters;
  // Rounded up to whole blocks of 128 entries: 1024 clusters plus the two reserved entries give
  // 1152.
  drive.volume.ffatImage.assign((static_cast<size_t>(v.ffatClusters) + 2 + 127) / 128 * 128, 0);
  drive.volume.ffatImage[0] = 0x0FFFFFF8;
  drive.volume.ffatImage[1] = 0x0FFFFFFF;
  drive.volume.vfatImage.assign((static_cast<size_t>(v.vfatClusters) + 127) / 128 * 128, 0);
  drive.volume.partitionEnd = drive.volume.videoEnd;
}
