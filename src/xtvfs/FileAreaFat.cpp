// SPDX-License-Identifier: GPL-3.0-or-later
// How much of the FFAT the program holds: only the entries of the file area (clusters wholly
// before the video start) can belong to a file, so a 2 TB disk's 244 MB table is read and kept
// as the few megabytes that matter. The rest stays zero on every volume the program builds.
#include "xtvfs/XtvDrive.h"
#include "xtvfs/XtvLayout.h"
#include "xtvfs/VolumeFormat.h"
#include "xtvfs/VolumeLayout.h"

#include <algorithm>

uint32_t CXtvDrive::FileAreaFatSectors() const {
  // The planner reader may move the video start after the probe (the layout's file area base),
  // so the entries held cover the widest file area of any known layout.
  VolumeLayoutInputs inputs = LayoutInputsOf(*this);
  uint64_t entries = 2;
  for (int row = 0; row < kXtvLayoutCount; ++row) {
    inputs.videoClusterSectors = kXtvLayouts[row].VideoClusterSectors;
    inputs.fileAreaBase = kXtvLayouts[row].FileAreaBaseSectors;
    VolumeLayoutValues v = ComputeLayoutValues(inputs);
    uint32_t area = v.lbaVideo >= v.lbaData ? (v.lbaVideo - v.lbaData) / kFileClusterSectors : 0;
    entries = std::max<uint64_t>(entries, 2 + static_cast<uint64_t>(std::min(v.ffatClusters, area)));
  }
  uint64_t sectors = (entries + kEntriesPerSector - 1) / kEntriesPerSector;
  return static_cast<uint32_t>(std::min<uint64_t>(sectors, volume.ffatSectors));
}

uint32_t CXtvDrive::ReadFileAreaFat(uint32_t copies) {
  uint32_t sectors = static_cast<uint32_t>(volume.ffatImage.size() / kEntriesPerSector);
  return ReadFatCopies(volume.lbaFfat, sectors, copies, volume.ffatSectors, volume.ffatImage.data());
}
