// SPDX-License-Identifier: GPL-3.0-or-later
// Recognising a disk: its partition table, the XTVFS boot sector, both allocation tables; and,
// when the user agrees, preparing an uninitialised disk or rebuilding a damaged boot sector.
#include "app/Language.h"
#include "app/Clock.h"
#include "app/RunLog.h"
#include "devices/DiskSignature.h"
#include "xtvfs/DirEntry.h"
#include "app/Endian.h"
#include "xtvfs/PartitionList.h"
#include "xtvfs/VolumeFormat.h"
#include "xtvfs/VolumeLayout.h"
#include "xtvfs/XtvDrive.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>

namespace {

const char* ErrorText(int error) {
  static thread_local std::string text;
  text = FormatSystemError(error);
  return text.c_str();
}

bool IsEmptyTable(const PartitionList& table) {
  if (table.count != 4) return false;
  for (const PartitionListEntry& e : table.entries)
    if (e.type != 0) return false;
  return true;
}

// Boot flags of 0x00 or 0x80 and entries inside the disk: else sector 0 is no partition table but,
// say, the boot sector of a whole-disk FAT or exFAT file system, which also ends in 0x55AA.
bool IsPlausibleTable(const PartitionList& table, uint32_t diskSectors) {
  for (const PartitionListEntry& e : table.entries) {
    if (e.bootFlag != 0x00 && e.bootFlag != 0x80) return false;
    if (e.type != 0 && static_cast<uint64_t>(e.firstSector) + e.sectorCount > diskSectors) return false;
  }
  return true;
}

}  // namespace

bool IsUnfinishedCopyTable(const uint8_t sector[512], uint32_t diskSectors) {
  if (sector[510] != 0x55 || sector[511] != 0xAA) return false;
  for (int i = 462; i < 510; ++i)
    if (sector[i] != 0) return false;  // entries 2 to 4 empty
  const uint8_t* entry = sector + 446;
  const uint32_t start = LoadLe32(entry + 8), count = LoadLe32(entry + 12);
  if (entry[0] != 0x00 || entry[4] != 0xFF || start == 0 || count == 0 || count % kCylinderSectors != 0 ||
      static_cast<uint64_t>(start) + count > diskSectors)
    return false;
  uint8_t first[3], last[3];
  EncodeChs(start, first);
  EncodeChs(start + count - 1, last);
  return memcmp(entry + 1, first, 3) == 0 && memcmp(entry + 5, last, 3) == 0;
}

bool CXtvDrive::ValidateBootRecord() {
  const char* failure = CheckBootSector(volume.bootSector);
  if (failure) LogPrintf("%s", failure);
  return failure == nullptr;
}

bool CXtvDrive::InitialiseDisk() {
  uint8_t mbr[512] = {};
  StoreLe32(mbr + 440, static_cast<uint32_t>(NowSeconds()));  // disk signature
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  if (W_LBA(0, 1, mbr) == 0 || !Flush()) return false;
  RereadPartitionTable();
  return true;
}

bool CXtvDrive::RepairBootRecord() {
  // The probe may run on a handle opened for reading only; writing needs both.
  if (!EnsureWritable()) return false;
  if (!LockDriveVolumes(false)) {
    LogPrintf("Error locking and dismounting volume\n");
    return false;
  }
  LogPrintf("Commit BPB 1...\n");
  if (W_LBA(volume.partitionStart + kBootSectorOffset, 1, volume.bootSector) == 0) {
    LogPrintf("Error writing BPB to drive %d (%s)\n", driveNumber, ErrorText(LastError()));
    return false;
  }
  LogPrintf("Commit BPB 2...\n");
  if (W_LBA(volume.partitionStart + kBackupBootOffset, 1, volume.bootSector) == 0 || !Flush()) {
    LogPrintf("Error writing BPB to drive %d (%s)\n", driveNumber, ErrorText(LastError()));
    return false;
  }
  return true;
}

// The probe's state between its steps.
struct CXtvDrive::ProbeState {
  PartitionList table{};
  uint64_t diskBytes = 0;
  uint8_t sector[512] = {};
};

int CXtvDrive::ProbeDrive(bool offerRepair) { return ProbeDrive(offerRepair, offerRepair); }

int CXtvDrive::ProbeDrive(bool offerRepair, bool offerInitialise) {
  probe.foreignContents.clear();
  probe.initialisePending = false;
  probe.unfinishedCopy = false;
  if (!m_io) return -1;
  ProbeState state;
  int result = ProbeReadPartitionTable(state, offerInitialise);
  if (result == kProbeNext) result = ProbeCheckPartition(state);
  if (result == kProbeNext) result = ProbeCheckBootRecord(state, offerRepair);
  if (result == kProbeNext) result = ProbeLoadTables();
  return result;
}

int CXtvDrive::ProbeReadPartitionTable(ProbeState& state, bool offerInitialise) {
  PartitionList& table = state.table;
  uint64_t& diskBytes = state.diskBytes;
  uint8_t* sector = state.sector;

  // 1. The disk's size and its partition list, from sector 0 on images and devices alike.
  if (IsImage()) {
    LogPrintf("Return virtual disk image partition table\n");
    if (R_LBA(0, 1, sector) == 0) return 0;
    table = ParsePartitionEntries(sector);
    volume.diskSize = table.entries[0].firstSector + table.entries[0].sectorCount;
    diskBytes = static_cast<uint64_t>(volume.diskSize) * kSectorSize;
    // A backup cut off before its end keeps the one partition of the copy's unfinished type.
    if (table.count == 4 && table.entries[0].type == 0xFF && table.entries[0].sectorCount != 0 &&
        table.entries[1].type == 0 && table.entries[2].type == 0 && table.entries[3].type == 0) {
      probe.unfinishedCopy = true;
      LogPrintf("Unfinished Zarmo copy\n");
      return 0;
    }
  } else {
    errno = 0;
    diskBytes = m_io->SizeBytes();
    if (diskBytes < kSectorSize) {
      int error = errno ? errno : ENXIO;
      LogPrintf("Could not get size of drive %d (%s)\n", driveNumber, ErrorText(error));
      return -1;
    }
    volume.diskSize = DeviceSectors();
    if (R_LBA(0, 1, sector) == 0) {
      LogPrintf("Could not get partiton info drive %d (%s)\n", driveNumber, ErrorText(LastError()));
      return -1;
    }
    table = ParsePartitionSector(sector);
    // 2. A disk without partitions may hold another system's data on the whole disk (an
    // encrypted volume, an LVM or RAID member, a file system, a GPT without its protective MBR):
    // such a disk is never offered for initialising nor taken as a destination.
    if (table.count == 0 || IsEmptyTable(table) || !IsPlausibleTable(table, volume.diskSize)) {
      DiskSignatureProbe found = ProbeDiskSignatures(*m_io, table.count == 0);
      if (!found.ok) {
        LogPrintf("Could not probe drive %d for other file systems (%s)\n", driveNumber, ErrorText(found.error));
        return -1;
      }
      if (!found.found.empty()) {
        probe.foreignContents = DescribeSignatures(found.found);
        LogPrintf("Drive %d holds %s; left alone\n", driveNumber,
                  InEnglish([&] { return DescribeSignatures(found.found); }).c_str());
        return 0;
      }
    }
    // No partition table at all on a blank disk: offer to write an empty one, with No as the
    // default. The Yes is kept for the job that uses the disk; nothing is written here.
    if (table.count == 0 && offerInitialise) {
      // "uninitalised" and "initalise" as the program has always spelt them (users match the text).
      // TRANSLATORS: the drive's number and its name.
      const std::string text =
          Format(Tr("Detected uninitalised drive %lu: %s.\n\nWould you like Zarmo to initalise this disk for use?"),
                 static_cast<unsigned long>(driveNumber), friendlyName.c_str());
      if (Job().Prompts().Ask(PromptId::InitialiseDisk, text) == IdYes) {
        probe.initialisePending = true;
        table.count = 4;  // the empty table the job will write
      }
    }
    // 2b. One partition of type 0xFF as the copy job writes it: a copy that did not finish.
    if (IsUnfinishedCopyTable(sector, volume.diskSize)) {
      probe.unfinishedCopy = true;
      LogPrintf("Drive %d: %4lld GB", driveNumber, static_cast<long long>(diskBytes / 1000000000ull));
      LogPrintf("Unfinished Zarmo copy\n");
      return 0;
    }
  }
  LogPrintf("Drive %d: %4lld GB", driveNumber, static_cast<long long>(diskBytes / 1000000000ull));

  return kProbeNext;
}

int CXtvDrive::ProbeCheckPartition(ProbeState& state) {
  const PartitionList& table = state.table;

  // 3. One partition of a type a FAT32 volume may have.
  const PartitionListEntry* entries = table.entries;
  if (table.count != 4 || entries[1].type != 0 || entries[2].type != 0 || entries[3].type != 0) {
    LogPrintf("\n");
    return 0;
  }
  switch (entries[0].type) {
    case 0x00:
      LogPrintf("Unpartitioned Drive\n");
      return 2;
    case 0x01:
      LogPrintf("FAT12 Partition\n");
      break;
    case 0x0B:
      LogPrintf("FAT32 INT13 Partition\n");
      break;
    case 0x0C:
      LogPrintf("FAT32 LBA Partition\n");
      break;
    default:
      LogPrintf("Partition ID=%02x\n", entries[0].type);
      return 0;
  }
  volume.partitionStart = entries[0].firstSector;
  volume.partitionEnd = volume.partitionStart + entries[0].sectorCount;

  return kProbeNext;
}

int CXtvDrive::ProbeCheckBootRecord(ProbeState& state, bool offerRepair) {
  uint8_t* sector = state.sector;

  // 4. The boot sector, checked; a damaged one rebuilt when the root directory is still there.
  if (R_LBA(volume.partitionStart, 1, volume.bootSector) == 0) {
    LogPrintf("Error reading BPB for drive %d (%s)\n", driveNumber, ErrorText(LastError()));
    return -1;
  }
  bool valid = ValidateBootRecord();
  if (!valid) {
    if (IsImage() || !offerRepair) return -1;
    LogPrintf("BPB is invalid - Checking root directory signature...\n");
    BuildBootRecord();
  }
  // Tables the layout cannot hold, or regions that wrap or leave the partition, would make the
  // table reads and every chain walk go astray.
  ComputeVolumeLayout();
  const VolumeLayoutInputs inputs = LayoutInputsOf(*this);
  std::string problem = VolumeLayoutProblem(inputs, ComputeLayoutValues(inputs), volume.partitionEnd);
  if (!problem.empty()) {
    LogPrintf("%s", problem.c_str());
    return -1;
  }
  if (!valid) {
    uint32_t rootSector = volume.lbaData + kFileClusterSectors * (RootCluster() - 2);
    if (R_LBA(rootSector, 1, sector) == 0) {
      LogPrintf("Error reading root directory for drive %d (%s)\n", driveNumber, ErrorText(LastError()));
      return -1;
    }
    if (!HasRootSignature(sector)) {
      LogPrintf("XTV_STR_DSK signature missing\n");
      return -1;
    }
    // TRANSLATORS: the drive's number and its name.
    const std::string text =
        Format(Tr("Detected a possibly damaged XTVFS volume on drive %lu: %s.\n\nWould you like to attempt a repair "
                  "of the boot record?\n\nWARNING: Selecting YES will delete any other valid file system on this "
                  "drive!"),
               static_cast<unsigned long>(driveNumber), friendlyName.c_str());
    // No is the default: the repair overwrites whatever else the disk holds there.
    if (Job().Prompts().Ask(PromptId::RepairBootRecord, text) != IdYes)
      return -1;
    if (!RepairBootRecord()) {
      Job().Prompts().Ask({PromptId::Unnamed, Tr("XTVFS boot record repair failed!"), "", Mb::Ok | Mb::IconExclamation, 0});
      return -1;
    }
    Job().Prompts().Ask({PromptId::Unnamed, Tr("XTVFS boot record recreated successfully!"), "", Mb::Ok, 0});
  }

  return kProbeNext;
}

int CXtvDrive::ProbeLoadTables() {
  // 5. Both tables into memory.
  LogPrintf("*** VALID SKY+/XTV DRIVE ***\n");
  if (!CalcDriveInfo()) return -1;
  const uint32_t copies = ParseBootFields(volume.bootSector).numberOfFats;
  if (ReadFileAreaFat(copies) == 0) {
    LogPrintf("Error reading FAT32 for drive %d (%s)\n", driveNumber, ErrorText(LastError()));
    return -1;
  }
  SwapTableOrder(volume.ffatImage.data(), volume.ffatImage.size());
  uint32_t j = 0;
  for (size_t c = 2; c < volume.ffatImage.size() && volume.ffatImage[c] == kFatBad; ++c) ++j;
  if (j != volume.vfatReserve) {
    LogPrintf("Reserved Video FAT clusters are incorrect!\n");
    LogPrintf("Expected %d bad clusters but found %d\n", static_cast<int>(volume.vfatReserve), static_cast<int>(j));
  }
  const size_t vfatTableEntries = static_cast<size_t>(volume.vfatSectors) * kEntriesPerSector;
  if (ReadFatCopies(volume.lbaData, volume.vfatSectors, copies, volume.vfatSectors, volume.vfatImage.data()) == 0) {
    LogPrintf("Error reading VFAT32 for drive %d (%s)\n", driveNumber, ErrorText(LastError()));
    memset(volume.vfatImage.data(), 0, vfatTableEntries * sizeof(uint32_t));
  } else {
    SwapTableOrder(volume.vfatImage.data(), vfatTableEntries);
  }
  return 1;
}
