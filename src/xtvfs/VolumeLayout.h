// SPDX-License-Identifier: GPL-3.0-or-later
// Where the regions of an XTVFS volume lie, derived from its boot sector, the partition start,
// the disk size and the platform layout's video cluster size and file area base.
#pragma once

#include <cstdint>
#include <string>

class CXtvDrive;

struct VolumeLayoutInputs {
  uint32_t fatSize;          // F, sectors per FFAT copy
  uint32_t fatCount;         // N
  uint32_t reservedSectors;  // R
  uint32_t totalSectors;     // T
  uint32_t partitionStart;   // P
  uint32_t diskSize;         // D
  uint32_t videoClusterSectors;  // V
  uint32_t fileAreaBase;         // B
};

struct VolumeLayoutValues {
  uint32_t lbaFfat, lbaData, lbaVideo, videoEnd;
  uint32_t ffatSectors, ffatClusters;
  uint32_t vfatSectors, vfatClusters, vfatReserve;
  uint32_t fileAreaShare;    // g before the base is added: T / 50 (wrapped) or 54 per 10,000
  uint32_t fileAreaSectors;  // g after: the sectors between the data start and the video start, before rounding
};

// The layout in unsigned 32-bit wrapping arithmetic, as the box computes it (the 1.5 TB disk's
// FAT size 357,657 depends on the wrap). A zero FAT count or a video cluster under 64 sectors,
// which no valid volume has, gives no VFAT and no video region instead of a division by zero.
VolumeLayoutValues ComputeLayoutValues(const VolumeLayoutInputs& in);

// Why a volume's layout cannot be worked on safely ("" when it can), as a log line: a FAT
// smaller than its cluster count or past what 28-bit cluster numbers can address, a VFAT
// smaller than the video region, or regions that wrap, overlap or leave the partition.
std::string VolumeLayoutProblem(const VolumeLayoutInputs& in, const VolumeLayoutValues& v, uint32_t partitionEnd);

// The inputs as a drive holds them: its boot sector image, partition start, disk size and layout row.
VolumeLayoutInputs LayoutInputsOf(const CXtvDrive& drive);
