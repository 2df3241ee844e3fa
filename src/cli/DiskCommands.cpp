// SPDX-License-Identifier: GPL-3.0-or-later
// Commands on one disk or image: create, partition, change the type, show sectors.
#include "app/RunLog.h"
#include "cli/Commands.h"
#include "session/Session.h"
#include "widgets/MessageBox.h"
#include "xtvfs/XtvDrive.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sys/stat.h>

namespace {

// What the disk holds, in the words of the question before it is changed.
std::string DescribeHoldings(CXtvDrive& drive) {
  const int probe = drive.ProbeDrive(false);
  if (probe == 1) return "an XTVFS volume (a recorder disk)";
  if (probe == 2) return "no partitions";
  if (!drive.foreignContents.empty()) return drive.foreignContents;
  if (drive.unfinishedCopy) return "an unfinished Zarmo copy";
  return "partitions or data that Zarmo does not recognise";
}

// The question before a low-level change; --yes answers it unattended, and without a terminal the
// default No is taken.
bool ConfirmChange(CXtvDrive& drive, const std::string& disk, const std::string& change, bool yes) {
  const std::string holds = DescribeHoldings(drive);
  char text[1024];
  snprintf(text, sizeof text, "%s %s (%u GB)?\n\nThe disk holds %s. What it holds may be lost.", change.c_str(),
           disk.c_str(), std::max(drive.diskSize, drive.DeviceSectors()) / 1953125, holds.c_str());
  if (yes) {
    LogPrintf("%s\n-> Yes (--yes)\n", text);
    return true;
  }
  CMessageBoxDialog box(PromptId::ChangePartitionTable, text, kAppTitle, Mb::YesNo | Mb::IconExclamation | Mb::DefButton2);
  if (box.DoModal() == IdYes) return true;
  fprintf(stderr, "Nothing was written to %s.\n", disk.c_str());
  return false;
}

}  // namespace


bool ParseNumber(const std::string& text, unsigned long long max, unsigned long long* value) {
  if (text.empty() || text[0] == '-') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long v = strtoull(text.c_str(), &end, 0);
  if (errno || *end || v > max) return false;
  *value = v;
  return true;
}

void PrintOpenError(const std::string& disk, int error, bool rootHint) {
  fprintf(stderr, "zarmo-cli: cannot open %s: %s\n", disk.c_str(), FormatSystemError(error).c_str());
  if (rootHint && (error == EACCES || error == EPERM)) fprintf(stderr, "Raw disks need root.\n");
}

void PrintSourceOpenError(const CSession& session, const std::string& disk, bool rootHint) {
  if (!session.LastOpenHolder().empty())
    fprintf(stderr, "zarmo-cli: %s is in use by %s; try again when that job has ended\n", disk.c_str(),
            session.LastOpenHolder().c_str());
  else
    PrintOpenError(disk, session.LastOpenError(), rootHint);
}

bool OpenDiskArgument(CXtvDrive& drive, const std::string& disk, unsigned access) {
  bool ok = CSession::OpenDisk(drive, disk, access);
  if (!ok) PrintOpenError(disk, drive.LastError(), true);
  return ok;
}

int CmdImageCreate(const std::string& path, bool overwrite) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    // Creating truncates: an existing image (or a disk node) is replaced only on request, and a
    // block device never.
    if (S_ISBLK(st.st_mode) || S_ISDIR(st.st_mode)) {
      fprintf(stderr, "zarmo-cli: %s is not an image file\n", path.c_str());
      return 1;
    }
    if (!overwrite) {
      fprintf(stderr, "zarmo-cli: %s exists; give --overwrite to replace it\n", path.c_str());
      return 1;
    }
  }
  CXtvDrive drive;
  if (!drive.CreateImageFile(path)) {
    fprintf(stderr, "zarmo-cli: could not create the image file %s\n", path.c_str());
    return 1;
  }
  printf("Created %s\n", path.c_str());
  return 0;
}

int CmdPartition(const PartitionArgs& args) {
  const unsigned long long start = args.start, end = args.end, type = args.type;
  CXtvDrive drive;
  if (!OpenDiskArgument(drive, args.disk, AccessRead | AccessWrite)) return 1;
  if (!drive.IsImage() && end > drive.DeviceSectors()) {
    fprintf(stderr, "zarmo-cli: the partition ends past the disk (%u sectors)\n", drive.DeviceSectors());
    return 1;
  }
  if (!ConfirmChange(drive, args.disk, "Write a new partition table to", args.yes)) return 3;
  drive.partitionStart = static_cast<uint32_t>(start);
  drive.partitionEnd = static_cast<uint32_t>(end);
  if (!drive.LockDriveVolumes(false) || !drive.CreatePartition(static_cast<uint8_t>(type))) {
    fprintf(stderr, "Error creating partition.\n");
    return 1;
  }
  printf("Partition 1 of %s: sectors %llu to %llu, type %02llx\n", args.disk.c_str(), start, end, type);
  return 0;
}

int CmdSetType(const std::string& disk, unsigned long long type, bool yes) {
  CXtvDrive drive;
  if (!OpenDiskArgument(drive, disk, AccessRead | AccessWrite)) return 1;
  char change[64];
  snprintf(change, sizeof change, "Change the type of partition 1 to %02llx on", type);
  if (!ConfirmChange(drive, disk, change, yes)) return 3;
  if (!drive.LockDriveVolumes(false) || !drive.SetPartitionType(static_cast<uint8_t>(type))) {
    fprintf(stderr, "Error finalising partition.\n");
    return 1;
  }
  printf("Partition 1 of %s is now type %02llx\n", disk.c_str(), type);
  return 0;
}

int CmdDump(const DumpArgs& args) {
  const unsigned long long lba = args.lba, count = args.count;
  CXtvDrive drive;
  if (!OpenDiskArgument(drive, args.disk)) return 1;
  std::vector<unsigned char> buffer(count * kSectorSize);
  uint32_t got = drive.R_LBA(static_cast<uint32_t>(lba), static_cast<uint32_t>(count), buffer.data());
  if (got == 0) {
    fprintf(stderr, "zarmo-cli: cannot read sector %llu: %s\n", lba, FormatSystemError(drive.LastError()).c_str());
    return 1;
  }
  for (uint32_t offset = 0; offset < got; offset += 16) {
    printf("%08llx:", lba * kSectorSize + offset);
    for (uint32_t i = 0; i < 16; ++i) printf(" %02x", buffer[offset + i]);
    printf("  ");
    for (uint32_t i = 0; i < 16; ++i) {
      unsigned char c = buffer[offset + i];
      putchar(c < 32 || c > 126 ? '.' : c);
    }
    putchar('\n');
  }
  return 0;
}
