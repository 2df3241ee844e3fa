// SPDX-License-Identifier: GPL-3.0-or-later
// The destination volume: boot record from the partition's size, fresh tables, the VFAT's
// free-run list, and committing everything but the file data.
#include "xtvfs/VolumeBuild.h"

#include "app/RunLog.h"
#include "app/Endian.h"
#include "xtvfs/VolumeFormat.h"
#include "xtvfs/XtvDrive.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// A table image as fresh, zeroed memory; false when the allocation fails.
bool AllocateTable(std::vector<uint32_t>& table, uint64_t entries) {
  table.clear();
  table.shrink_to_fit();
  try {
    table.assign(static_cast<size_t>(entries), 0);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

}  // namespace

uint32_t CXtvDrive::RootCluster() const { return BootRootCluster(volume.bootSector); }

void CXtvDrive::SetRootCluster(uint32_t cluster) { SetBootRootCluster(volume.bootSector, cluster); }

bool CXtvDrive::BuildBootRecord() {
  const uint32_t start = volume.partitionStart, end = volume.partitionEnd, size = volume.diskSize;
  uint32_t total = ((end - start) / kCylinderSectors) * kCylinderSectors;
  // 8,193 = (256 x 64 + 2) / 2, the FAT32 table-size divisor for 64-sector clusters and two
  // copies. Sized from the disk when the partition ends before it.
  uint32_t largest = std::max(end, size);
  uint32_t fatSize = (largest - kReservedSectors - start - 1) / 8193 + 1;
  FillBootSector(volume.bootSector, start, total, fatSize);
  ComputeVolumeLayout();
  SetRootCluster(volume.vfatReserve + 2);
  FillFsInfo(volume.fsInfo);
  return true;
}

bool CXtvDrive::CalcDriveInfo() {
  uint32_t total = ParseBootFields(volume.bootSector).totalSectors;
  uint32_t a = total % kCylinderSectors;
  volume.totalSectorsCorrected = a != 0;
  if (a != 0) {
    LogPrintf("BPB Total Sectors is %lu, which is not a multiple of 240*63!\n", static_cast<unsigned long>(total));
    total -= a;
    SetBootTotalSectors(volume.bootSector, total);
    LogPrintf("Corrected BPB Total Sector count to %lu\n", static_cast<unsigned long>(total));
  }
  ComputeVolumeLayout();

  // Both images go first, so that a failure never leaves one sized for another layout.
  volume.vfatImage.clear();
  volume.vfatImage.shrink_to_fit();
  if (!AllocateTable(volume.ffatImage, static_cast<uint64_t>(FileAreaFatSectors()) * kEntriesPerSector)) {
    LogPrintf("Error allocating memory for FAT\n");
    return false;
  }
  if (!volume.ffatImage.empty()) volume.ffatImage[0] = kFatEntry0;
  if (volume.ffatImage.size() > 1) volume.ffatImage[1] = kFatEntry1;
  // The file clusters that hold the VFAT copies are marked bad.
  uint64_t reservedEnd = std::min<uint64_t>(static_cast<uint64_t>(volume.vfatReserve) + 2, volume.ffatImage.size());
  for (uint64_t c = 2; c < reservedEnd; ++c) volume.ffatImage[c] = kFatBad;

  // 64 sectors beyond the table, so that whole-cluster reads of the last table sectors fit.
  if (!AllocateTable(volume.vfatImage, (static_cast<uint64_t>(volume.vfatSectors) + 64) * kEntriesPerSector)) {
    LogPrintf("Error allocating memory for VFAT\n");
    return false;
  }

  LogPrintf("CALC DRIVE INFO:\n");
  LogPrintf("    LBA size  = %08x\n", volume.diskSize);
  LogPrintf("    LBA start = %08x\n", volume.partitionStart);
  LogPrintf("    LBA end   = %08x\n", volume.partitionEnd);
  LogPrintf("    LBA total = %08x\n", volume.partitionStart + total);
  LogPrintf("    LBA ffat  = %08x\n", volume.lbaFfat);
  LogPrintf("    LBA data  = %08x\n", volume.lbaData);
  LogPrintf("    LBA video = %08x\n", volume.lbaVideo);
  LogPrintf("    FFAT clus = %d\n", static_cast<int>(volume.ffatClusters));
  LogPrintf("    FFAT sect = %d\n", static_cast<int>(volume.ffatSectors));
  LogPrintf("    VFAT clus = %d\n", static_cast<int>(volume.vfatClusters));
  LogPrintf("    VFAT sect = %d\n", static_cast<int>(volume.vfatSectors));
  LogPrintf("    VFAT rsvd = %d\n", static_cast<int>(volume.vfatReserve));
  return true;
}

void ChainFreeVideoRuns(uint32_t* v, uint32_t E) {
  uint32_t prev = 1, i = 2;
  while (i < E) {
    if (v[i] == 0) {
      uint32_t s = i;
      while (i < E && v[i] == 0) ++i;
      uint32_t n = i - s, e = i - 1;
      v[prev] = kRunForward | e;
      if (n >= 3) {
        v[e - 1] = kRunLength | n;
        v[s + 1] = kRunLength | n;
      }
      v[e] = kRunBackward | prev;
      prev = s;
    } else {
      // Move on over used entries and lone free ones to the next pair of free entries, or to the
      // last entry. Tested after each step, so a used last entry ends the walk.
      ++i;
      while (i < E - 1 && !(v[i] == 0 && v[i + 1] == 0)) ++i;
    }
  }
  v[prev] = kRunForward;
  v[0] = kRunBackward | prev;
}

bool CXtvDrive::ChainVFat() {
  if (volume.vfatImage.size() < 2) return true;  // no table built: nothing to link
  uint32_t entries = static_cast<uint32_t>(std::min<uint64_t>(volume.vfatClusters, volume.vfatImage.size()));
  ChainFreeVideoRuns(volume.vfatImage.data(), entries);
  return true;
}

namespace {

// Writes the first sectors x 128 entries of a table image in disk order; 0 on failure.
uint32_t WriteTable(CXtvDrive& drive, uint32_t lba, uint32_t sectors, const std::vector<uint32_t>& table) {
  uint64_t entries = static_cast<uint64_t>(sectors) * kEntriesPerSector;
  if (table.size() < entries) {
    LogPrintf("Table image of %zu entries is smaller than %u sectors\n", table.size(), sectors);
    return 0;
  }
  if constexpr (std::endian::native == std::endian::little) {
    return drive.W_LBA(lba, sectors, table.data());
  } else {
    std::vector<uint32_t> disk(table.begin(), table.begin() + static_cast<ptrdiff_t>(entries));
    SwapTableOrder(disk.data(), disk.size());
    return drive.W_LBA(lba, sectors, disk.data());
  }
}

// Writes a table of sectors whose image holds only its first entries: those, then zeros for the
// rest, a copy buffer's worth of sectors at a time. 0 on failure.
uint32_t WriteTableWithZeros(CXtvDrive& drive, uint32_t lba, uint32_t sectors, const std::vector<uint32_t>& table) {
  const uint32_t held = static_cast<uint32_t>(std::min<uint64_t>(table.size() / kEntriesPerSector, sectors));
  // An image that lacks file-area entries was never built: nothing is written in its place.
  if (held < std::min(drive.FileAreaFatSectors(), sectors) || held == 0) {
    LogPrintf("Table image of %zu entries is smaller than %u sectors\n", table.size(), drive.FileAreaFatSectors());
    return 0;
  }
  uint64_t total = 0;
  uint32_t r = WriteTable(drive, lba, held, table);
  if (r == 0) return 0;
  total += r;
  if (held == sectors) return static_cast<uint32_t>(total);
  const uint32_t piece = std::min(sectors - held, kMaxTransferSectors);
  // Page-aligned, so that a direct-I/O handle writes it without a bounce copy.
  void* memory = nullptr;
  if (posix_memalign(&memory, 4096, static_cast<size_t>(piece) * kSectorSize) != 0) memory = nullptr;
  std::unique_ptr<void, decltype(&free)> zeros(memory, &free);
  if (!zeros) {
    LogPrintf("Error allocating memory for FAT\n");
    return 0;
  }
  memset(zeros.get(), 0, static_cast<size_t>(piece) * kSectorSize);
  for (uint32_t s = held; s < sectors;) {
    uint32_t n = std::min(piece, sectors - s);
    r = drive.W_LBA(lba + s, n, zeros.get());
    if (r == 0) return 0;
    total += r;
    s += n;
  }
  return static_cast<uint32_t>(std::min<uint64_t>(total, 0xFFFFFFFFu));
}

}  // namespace

bool CXtvDrive::CommitFatStructures() {
  const uint32_t copies = ParseBootFields(volume.bootSector).numberOfFats;
  uint32_t lba = volume.lbaFfat;
  for (uint32_t i = 1; i <= copies; ++i) {
    LogPrintf("Commit file Fat %d...\n", static_cast<int>(i));
    if (WriteTableWithZeros(*this, lba, volume.ffatSectors, volume.ffatImage) == 0) {
      LogPrintf("Error writing FAT to drive %d (%s)\n", driveNumber, FormatSystemError(LastError()).c_str());
      return false;
    }
    lba += volume.ffatSectors;
  }
  for (uint32_t i = 1; i <= copies; ++i) {
    LogPrintf("Commit video Fat %d...\n", static_cast<int>(i));
    if (WriteTable(*this, lba, volume.vfatSectors, volume.vfatImage) == 0) {
      LogPrintf("Error writing VFAT to drive %d (%s)\n", driveNumber, FormatSystemError(LastError()).c_str());
      return false;
    }
    lba += volume.vfatSectors;
  }
  const uint32_t bootOffsets[2] = {kBootSectorOffset, kBackupBootOffset};
  for (int k = 1; k <= 2; ++k) {
    uint32_t boot = volume.partitionStart + bootOffsets[k - 1];
    LogPrintf("Commit BPB %d...\n", k);
    if (W_LBA(boot, 1, volume.bootSector) == 0) {
      LogPrintf("Error writing BPB to drive %d (%s)\n", driveNumber, FormatSystemError(LastError()).c_str());
      return false;
    }
    LogPrintf("Commit FSI %d...\n", k);
    if (W_LBA(boot + 1, 1, volume.fsInfo) == 0) {
      LogPrintf("Error writing FSI to drive %d (%s)\n", driveNumber, FormatSystemError(LastError()).c_str());
      return false;
    }
  }
  if (Xfs0RootCopyCluster(volume.xfs0Image) != 0) memcpy(volume.xfs0Image + kXfs0SignatureOffset, kXfs0Signature, 5);
  uint8_t original[512];
  memcpy(original, volume.xfs0Image, sizeof original);
  for (int j = 0; j < 2; ++j) {
    LogPrintf("Commit XFS0 %d...\n", j);
    if (W_LBA(volume.partitionStart + kXfs0Offset + j, 1, volume.xfs0Image) == 0) {
      LogPrintf("Error writing XFS0 to drive %d (%s)\n", driveNumber, FormatSystemError(LastError()).c_str());
      memcpy(volume.xfs0Image, original, sizeof original);
      return false;
    }
    // The two words trade places between the copies; after both swaps the image is as before.
    uint8_t word[4];
    memcpy(word, volume.xfs0Image + kXfs0WordB, 4);
    memcpy(volume.xfs0Image + kXfs0WordB, volume.xfs0Image + kXfs0WordA, 4);
    memcpy(volume.xfs0Image + kXfs0WordA, word, 4);
  }
  // The tables reach the disk before the caller makes the partition visible.
  return Flush();
}
