// SPDX-License-Identifier: GPL-3.0-or-later
// Volume values for benchmark drives: a file area, then a video region of video clusters.
#pragma once

#include "xtvfs/XtvDrive.h"

#include <cstdint>

// Lays out a made-up volume straight in a CXtvDrive's fields, without reading a disk: the caller
// picks the cluster counts, and SetBenchVolume derives the sector bounds and empty allocation
// tables from them.
struct BenchVolume {
  uint32_t lbaData = 256;
  uint32_t fileAreaClusters = 64;
  uint32_t ffatClusters = 1024;
  uint32_t vfatClusters = 0;
};

inline void SetBenchVolume(CXtvDrive& drive, const BenchVolume& v) {
  drive.lbaFfat = 32;
  drive.lbaData = v.lbaData;
  drive.lbaVideo = v.lbaData + v.fileAreaClusters * 64;
  // vfatClusters counts the two reserved entries, so 2 gives an empty video region.
  drive.videoEnd = drive.lbaVideo + (v.vfatClusters - 2) * drive.layout->VideoClusterSectors;
  drive.ffatClusters = v.ffatClusters;
  drive.vfatClusters = v.vfatClusters;
  // ffatClusters leaves the reserved entries out, hence + 2; tables fill whole 128-entry sectors:
  // 1024 becomes 1152.
  drive.ffatImage.assign((static_cast<size_t>(v.ffatClusters) + 2 + 127) / 128 * 128, 0);
  drive.ffatImage[0] = 0x0FFFFFF8;
  drive.ffatImage[1] = 0x0FFFFFFF;
  drive.vfatImage.assign((static_cast<size_t>(v.vfatClusters) + 127) / 128 * 128, 0);
  drive.partitionEnd = drive.videoEnd;
}
