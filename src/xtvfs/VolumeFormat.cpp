// SPDX-License-Identifier: GPL-3.0-or-later
#include "xtvfs/VolumeFormat.h"

#include "app/Endian.h"

#include <cstring>

// Translates between the 512-byte boot, FSInfo and XFS0 sectors and plain values. Every multi-byte
// field goes through little-endian loads and stores, so the images are the same on any host. A new
// boot sector is filled first, and its root cluster is set afterwards, once the layout computed
// from the other fields is known. The functions work on the caller's buffer alone and do no disk
// access.
BootFields ParseBootFields(const uint8_t boot[512]) {
  BootFields f{};
  f.bytesPerSector = LoadLe16(boot + Bpb::BytesPerSector);
  f.sectorsPerCluster = boot[Bpb::SectorsPerCluster];
  f.reservedSectors = LoadLe16(boot + Bpb::ReservedSectors);
  f.numberOfFats = boot[Bpb::NumberOfFats];
  f.sectorsPerTrack = LoadLe16(boot + Bpb::SectorsPerTrack);
  f.heads = LoadLe16(boot + Bpb::Heads);
  f.hiddenSectors = LoadLe32(boot + Bpb::HiddenSectors);
  f.totalSectors = LoadLe32(boot + Bpb::TotalSectors);
  f.fatSize = LoadLe32(boot + Bpb::FatSize);
  f.rootCluster = LoadLe32(boot + Bpb::RootCluster);
  return f;
}

void FillBootSector(uint8_t boot[512], uint32_t hiddenSectors, uint32_t totalSectors, uint32_t fatSize) {
  // Clears old contents, so fields not set below, the root cluster among them, read as 0.
  memset(boot, 0, 512);
  boot[0] = 0xE9;  // jump; bytes 1 and 2 stay 0
  memcpy(boot + Bpb::OemName, kOemName, 8);
  StoreLe16(boot + Bpb::BytesPerSector, 512);
  boot[Bpb::SectorsPerCluster] = kFileClusterSectors;
  StoreLe16(boot + Bpb::ReservedSectors, kReservedSectors);
  boot[Bpb::NumberOfFats] = kFatCopies;
  boot[Bpb::Media] = 0xF8;
  // CheckBootSector demands this same geometry of 63 and 240, so the two must change together.
  StoreLe16(boot + Bpb::SectorsPerTrack, 63);
  StoreLe16(boot + Bpb::Heads, 240);
  StoreLe32(boot + Bpb::HiddenSectors, hiddenSectors);
  StoreLe32(boot + Bpb::TotalSectors, totalSectors);
  StoreLe32(boot + Bpb::FatSize, fatSize);
  StoreLe16(boot + Bpb::FsInfoSector, kFsInfoOffset);
  StoreLe16(boot + Bpb::BackupBootSector, kBackupBootOffset);
  boot[Bpb::DriveNumber] = 0x80;
  boot[Bpb::BootSignature] = 0x29;
  StoreLe32(boot + Bpb::VolumeSerial, 0x12345678);
  memcpy(boot + Bpb::VolumeLabel, kVolumeLabel, 11);
  memcpy(boot + Bpb::FsType, kFsTypeName, 8);
  boot[Bpb::Signature] = 0x55;
  boot[Bpb::Signature + 1] = 0xAA;
}

void SetBootTotalSectors(uint8_t boot[512], uint32_t totalSectors) {
  StoreLe32(boot + Bpb::TotalSectors, totalSectors);
}

uint32_t BootRootCluster(const uint8_t boot[512]) { return LoadLe32(boot + Bpb::RootCluster); }

void SetBootRootCluster(uint8_t boot[512], uint32_t cluster) { StoreLe32(boot + Bpb::RootCluster, cluster); }

// Returns the message for the first test that fails, or null when all pass. The signatures come
// first, so a foreign sector is reported as such and not by a stray field value.
const char* CheckBootSector(const uint8_t boot[512]) {
  if (boot[Bpb::Signature] != 0x55 || boot[Bpb::Signature + 1] != 0xAA) return "BPB missing boot signature!\n";
  if (memcmp(boot + Bpb::OemName, kOemName, 8) != 0) return "BPB missing OEM name signature\n";
  BootFields f = ParseBootFields(boot);
  if (f.bytesPerSector != 512) return "BPB sector size\n";
  if (f.sectorsPerCluster != kFileClusterSectors) return "BPB incorrect sectors per cluster\n";
  if (f.numberOfFats != kFatCopies) return "BPB incorrect FAT copies\n";
  if (f.sectorsPerTrack != 63 || f.heads != 240) return "BPB incorrect drive geometry\n";
  // A cylinder is 240 x 63 = 15,120 sectors: a total of 30,240 passes, 30,241 does not.
  if (f.totalSectors % kCylinderSectors != 0) return "BPB total sectors does not conform with geometry\n";
  return nullptr;
}

void FillFsInfo(uint8_t fsInfo[512]) {
  memset(fsInfo, 0, 512);
  StoreLe32(fsInfo + 0, 0x41615252);
  StoreLe32(fsInfo + 484, 0x61417272);
  // In FSInfo, all ones here and in the next word mean that the free count and the next free
  // cluster are unknown.
  StoreLe32(fsInfo + 488, 0xFFFFFFFF);
  StoreLe32(fsInfo + 492, 0xFFFFFFFF);
  StoreLe32(fsInfo + 496, 0xFFFFFFFF);
  // Stored low byte first, this puts 55 AA in the last two bytes of the sector.
  StoreLe32(fsInfo + 508, 0xAA550000);
}

// CommitFatStructures adds the XFS0 signature only when this is nonzero.
uint32_t Xfs0RootCopyCluster(const uint8_t xfs0[512]) { return LoadLe32(xfs0 + kXfs0WordA); }

void SetXfs0RootCopyCluster(uint8_t xfs0[512], uint32_t cluster) { StoreLe32(xfs0 + kXfs0WordA, cluster); }
