// SPDX-License-Identifier: GPL-3.0-or-later
// The fixed structures of an XTVFS volume: where each sector lies in the partition, the boot
// sector (BIOS parameter block) and FSInfo sector as built and checked, the XFS0 signature
// sector, and the entry values of both allocation tables. All fields are little-endian.
#pragma once

#include <cstdint>

// Sector offsets from the partition start.
constexpr uint32_t kBootSectorOffset = 0;
constexpr uint32_t kFsInfoOffset = 1;
constexpr uint32_t kXfs0Offset = 2;  // copy A; copy B follows
constexpr uint32_t kBackupBootOffset = 6;
constexpr uint32_t kBackupFsInfoOffset = 7;

constexpr uint32_t kFileClusterSectors = 64;     // 32 KB
constexpr uint32_t kFileClusterBytes = 32768;
constexpr uint32_t kCylinderSectors = 240 * 63;  // 15,120: a volume is a whole number of them
constexpr uint32_t kReservedSectors = 32;        // on volumes we build
constexpr uint32_t kFatCopies = 2;
constexpr uint32_t kEntriesPerSector = 128;      // 32-bit table entries in a 512-byte sector

// Allocation table entries. Only the low 28 bits of a FAT32 entry carry a value; the top four
// are reserved in the FFAT and hold the free-run list tags in the VFAT.
constexpr uint32_t kFatMask = 0x0FFFFFFF;
constexpr uint32_t kFatFree = 0;
constexpr uint32_t kFatBad = 0x0FFFFFF7;
constexpr uint32_t kFatEnd = 0x0FFFFFFF;
constexpr uint32_t kFatEntry0 = 0x0FFFFFF8;  // media byte form of entry 0
constexpr uint32_t kFatEntry1 = 0x0FFFFFFF;
// VFAT free-run list: the top nibble tags the entry, the low 28 bits are a cluster or a length.
constexpr uint32_t kRunForward = 0x10000000;   // first cluster of a run: last cluster of the next run
constexpr uint32_t kRunBackward = 0x20000000;  // last cluster of a run: first cluster of the previous run
constexpr uint32_t kRunLength = 0x30000000;    // second and second-to-last cluster: the run's length
constexpr uint32_t kRunTagMask = 0xF0000000;

inline bool IsFreeEntry(uint32_t entry) { return (entry & kFatMask) == 0; }

// Boot sector field offsets.
namespace Bpb {
constexpr unsigned Jump = 0, OemName = 3, BytesPerSector = 11, SectorsPerCluster = 13, ReservedSectors = 14,
                   NumberOfFats = 16, RootEntries = 17, TotalSectors16 = 19, Media = 21, FatSize16 = 22,
                   SectorsPerTrack = 24, Heads = 26, HiddenSectors = 28, TotalSectors = 32, FatSize = 36,
                   ExtendedFlags = 40, FsVersion = 42, RootCluster = 44, FsInfoSector = 48, BackupBootSector = 50,
                   DriveNumber = 64, BootSignature = 66, VolumeSerial = 67, VolumeLabel = 71, FsType = 82,
                   Signature = 510;
}  // namespace Bpb

constexpr char kOemName[] = "EBSNET  ";         // 8 bytes
constexpr char kVolumeLabel[] = "VOLUMELABE ";  // 11 bytes
constexpr char kFsTypeName[] = "FAT32   ";      // 8 bytes

// The values the volume layout is derived from, as read from a boot sector.
struct BootFields {
  uint16_t bytesPerSector;
  uint8_t sectorsPerCluster;
  uint16_t reservedSectors;
  uint8_t numberOfFats;
  uint16_t sectorsPerTrack, heads;
  uint32_t hiddenSectors, totalSectors, fatSize, rootCluster;
};
BootFields ParseBootFields(const uint8_t boot[512]);

// Fills a boot sector as we build it: fixed fields, hidden sectors, total sectors and FAT size.
// RootClus is left 0 for the caller to set once the layout is known.
void FillBootSector(uint8_t boot[512], uint32_t hiddenSectors, uint32_t totalSectors, uint32_t fatSize);
void SetBootTotalSectors(uint8_t boot[512], uint32_t totalSectors);
uint32_t BootRootCluster(const uint8_t boot[512]);
void SetBootRootCluster(uint8_t boot[512], uint32_t cluster);

// The first failing check of an XTVFS boot sector as its log line, or nullptr when it passes.
const char* CheckBootSector(const uint8_t boot[512]);

// The FSInfo sector: free count and next free not kept, and 0xFFFFFFFF at 496.
void FillFsInfo(uint8_t fsInfo[512]);

// XFS0 sector. X, the first cluster of ROOT_DIR.CP0, is the word at 100 of copy A and at 5 of
// copy B; the signature is present only when X is not 0.
constexpr unsigned kXfs0SignatureOffset = 0, kXfs0WordB = 5, kXfs0WordA = 100;
constexpr char kXfs0Signature[] = "XFS0";  // written with its terminating zero byte
uint32_t Xfs0RootCopyCluster(const uint8_t xfs0[512]);
void SetXfs0RootCopyCluster(uint8_t xfs0[512], uint32_t cluster);
