// SPDX-License-Identifier: GPL-3.0-or-later
#include "xtvfs/VolumeLayout.h"

#include "xtvfs/VolumeFormat.h"
#include "xtvfs/XtvDrive.h"

#include <cstdio>

namespace {
// The standard 1.5 TB disk's FAT size: its doubled sector count wraps, and the box uses the
// wrapped share, so this one size keeps the small-disk formula on a disk of 2^31 sectors or more.
constexpr uint32_t kWrappedShareFatSize = 357657;
}  // namespace

// Works outwards from the partition start: reserved sectors, FFAT copies, file area, video region.
// The steps wrap silently, which is why ProbeCheckBootRecord puts the result through
// VolumeLayoutProblem before it reads any table.
VolumeLayoutValues ComputeLayoutValues(const VolumeLayoutInputs& in) {
  const uint32_t F = in.fatSize, N = in.fatCount, R = in.reservedSectors, T = in.totalSectors;
  VolumeLayoutValues v{};
  v.lbaFfat = in.partitionStart + R;
  v.lbaData = v.lbaFfat + F * N;
  uint32_t g;
  // The doubling may wrap: T = 3,000,000,000 gives 1,705,032,704 / 100 = 17,050,327 sectors, not
  // 60,000,000. The other branch divides first, so its product fits in 32 bits.
  if (in.diskSize < 0x80000000u || F == kWrappedShareFatSize)
    g = (2 * T) / 100;
  else
    g = (T / 10000) * 54;
  v.fileAreaShare = g;
  g = g + in.fileAreaBase - F * N - R;
  v.fileAreaSectors = g;
  // Rounded down to whole 64-sector clusters: g = 1,000 puts the video start 960 sectors after the
  // data start.
  v.lbaVideo = v.lbaData + (g / 64) * 64;
  v.ffatClusters = (T - F * N - R) / 64;
  v.ffatSectors = F;
  uint32_t clustersPerVideo = in.videoClusterSectors / 64;
  if (g / 64 >= v.ffatClusters || clustersPerVideo == 0) {
    v.vfatClusters = 0;
    v.videoEnd = v.lbaVideo;
  } else {
    // Cluster numbers start at 2, so vfatClusters is one past the last number: 10,000 clusters of
    // 64 sectors left, at 2,048 sectors per video cluster, give n = 312 and vfatClusters = 314.
    uint32_t n = (v.ffatClusters - g / 64) / clustersPerVideo;
    v.videoEnd = v.lbaVideo + n * in.videoClusterSectors;
    v.vfatClusters = n + 2;
  }
  // Rounded up: F = 357,657 gives 974,044 / 4096, so 238 clusters. Two copies then get 238 * 64 /
  // 2 = 7,616 sectors each.
  v.vfatReserve = ((F * 128) / 47 + 4095) / 4096;
  v.vfatSectors = N == 0 ? 0 : (v.vfatReserve * 64) / N;
  return v;
}

std::string VolumeLayoutProblem(const VolumeLayoutInputs& in, const VolumeLayoutValues& v, uint32_t partitionEnd) {
  char line[256];
  const uint64_t F = in.fatSize;
  if (F == 0) return "BPB FAT size is 0\n";
  // Entries 0 and 1 belong to no cluster, hence the 2. The VFAT check below adds nothing, because
  // vfatClusters already includes them.
  if (F * kEntriesPerSector < static_cast<uint64_t>(v.ffatClusters) + 2) {
    snprintf(line, sizeof line, "BPB FAT size %u holds fewer entries than its %u clusters\n", in.fatSize,
             v.ffatClusters);
    return line;
  }
  if (F * kEntriesPerSector > (static_cast<uint64_t>(kFatMask) + 1)) {
    snprintf(line, sizeof line, "BPB FAT size %u is larger than 28-bit cluster numbers can address\n", in.fatSize);
    return line;
  }
  if (static_cast<uint64_t>(v.vfatSectors) * kEntriesPerSector < v.vfatClusters) {
    snprintf(line, sizeof line, "VFAT of %u sectors holds fewer entries than its %u clusters\n", v.vfatSectors,
             v.vfatClusters);
    return line;
  }
  // The same regions without wrap-around: a wrapped value could otherwise look in order.
  uint64_t data = static_cast<uint64_t>(in.partitionStart) + in.reservedSectors + F * in.fatCount;
  uint64_t video = data + static_cast<uint64_t>(v.fileAreaSectors / 64) * 64;
  // 0 means no video region; taking 2 from it would wrap to a huge count.
  uint64_t videoClusters = v.vfatClusters == 0 ? 0 : v.vfatClusters - 2;
  uint64_t end = video + videoClusters * in.videoClusterSectors;
  // Equal bounds pass: a region may be empty, and partitionEnd is the first sector after the
  // partition.
  if (!(data <= video && video <= end && end <= partitionEnd)) {
    snprintf(line, sizeof line,
             "Volume regions out of order: data %08llx, video %08llx, video end %08llx, partition end %08x\n",
             static_cast<unsigned long long>(data), static_cast<unsigned long long>(video),
             static_cast<unsigned long long>(end), partitionEnd);
    return line;
  }
  return "";
}

// The values are matched by position, so their order must follow the fields of VolumeLayoutInputs.
VolumeLayoutInputs LayoutInputsOf(const CXtvDrive& drive) {
  BootFields f = ParseBootFields(drive.volume.bootSector);
  return {f.fatSize, f.numberOfFats, f.reservedSectors, f.totalSectors, drive.volume.partitionStart, drive.volume.diskSize,
          drive.planner.layout->VideoClusterSectors, drive.planner.layout->FileAreaBaseSectors};
}

// Needs the boot sector image, partitionStart, diskSize and planner.layout set first; after a
// change to any of them it must run again.
void CXtvDrive::ComputeVolumeLayout() {
  VolumeLayoutValues v = ComputeLayoutValues(LayoutInputsOf(*this));
  volume.lbaFfat = v.lbaFfat;
  volume.lbaData = v.lbaData;
  volume.lbaVideo = v.lbaVideo;
  volume.videoEnd = v.videoEnd;
  volume.ffatSectors = v.ffatSectors;
  volume.ffatClusters = v.ffatClusters;
  volume.vfatSectors = v.vfatSectors;
  volume.vfatClusters = v.vfatClusters;
  volume.vfatReserve = v.vfatReserve;
}
