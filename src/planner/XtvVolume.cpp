// SPDX-License-Identifier: GPL-3.0-or-later
#include "planner/XtvVolume.h"

#include "disk/SectorIo.h"

#include <cstring>
#include <vector>

// Serves part of a file cluster by reading all of it through R_FFatChain and copying out the
// sectors asked for.
uint32_t IXtvVolume::R_FFatSectors(uint32_t cluster, uint32_t firstSector, uint32_t count, void* buffer) {
  // Subtracting instead of adding keeps a huge count from wrapping past the limit.
  if (count == 0 || firstSector >= kFileClusterSectors || count > kFileClusterSectors - firstSector) return 0;
  std::vector<uint8_t> whole(kFileClusterBytes);
  if (R_FFatChain(cluster, whole.data(), 1) == 0) return 0;
  memcpy(buffer, whole.data() + size_t(firstSector) * kSectorSize, size_t(count) * kSectorSize);
  return count * kSectorSize;
}
