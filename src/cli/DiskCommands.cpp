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

bool WantsHelp(const Args& args, const char* usage) {
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") {
      printf("Usage: zarmo-cli %s\n", usage);
      return true;
    }
  return false;
}

int Usage(const char* usage) {
  fprintf(stderr, "Usage: zarmo-cli %s\n", usage);
  return 2;
}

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

// Takes --yes out of the arguments.
Args WithoutYes(const Args& args, bool* yes) {
  Args rest;
  for (const std::string& a : args)
    if (a == "--yes") *yes = true;
    else rest.push_back(a);
  return rest;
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

int CmdImageCreate(const Args& args) {
  const char* usage = "image-create PATH [--overwrite]";
  if (WantsHelp(args, usage)) return 0;
  std::vector<std::string> paths;
  bool overwrite = false;
  for (const std::string& a : args) {
    if (a == "--overwrite") overwrite = true;
    else if (!a.empty() && a[0] == '-') return Usage(usage);
    else paths.push_back(a);
  }
  if (paths.size() != 1) return Usage(usage);
  const std::string& path = paths[0];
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

int CmdPartition(const Args& allArgs) {
  const char* usage = "partition DISK START END [TYPE] [--yes]";
  if (WantsHelp(allArgs, usage)) return 0;
  bool yes = false;
  const Args args = WithoutYes(allArgs, &yes);
  unsigned long long start, end, type = 0xFF;
  if (args.size() < 3 || args.size() > 4 || !ParseNumber(args[1], 0xFFFFFFFF, &start) ||
      !ParseNumber(args[2], 0xFFFFFFFF, &end) || end <= start ||
      (args.size() == 4 && !ParseNumber("0x" + args[3], 0xFF, &type)))
    return Usage(usage);
  CXtvDrive drive;
  if (!OpenDiskArgument(drive, args[0], AccessRead | AccessWrite)) return 1;
  if (!drive.IsImage() && end > drive.DeviceSectors()) {
    fprintf(stderr, "zarmo-cli: the partition ends past the disk (%u sectors)\n", drive.DeviceSectors());
    return 1;
  }
  if (!ConfirmChange(drive, args[0], "Write a new partition table to", yes)) return 3;
  drive.partitionStart = static_cast<uint32_t>(start);
  drive.partitionEnd = static_cast<uint32_t>(end);
  if (!drive.LockDriveVolumes(false) || !drive.CreatePartition(static_cast<uint8_t>(type))) {
    fprintf(stderr, "Error creating partition.\n");
    return 1;
  }
  printf("Partition 1 of %s: sectors %llu to %llu, type %02llx\n", args[0].c_str(), start, end, type);
  return 0;
}

int CmdSetType(const Args& allArgs) {
  const char* usage = "set-type DISK TYPE [--yes]";
  if (WantsHelp(allArgs, usage)) return 0;
  bool yes = false;
  const Args args = WithoutYes(allArgs, &yes);
  unsigned long long type;
  if (args.size() != 2 || !ParseNumber("0x" + args[1], 0xFF, &type)) return Usage(usage);
  CXtvDrive drive;
  if (!OpenDiskArgument(drive, args[0], AccessRead | AccessWrite)) return 1;
  char change[64];
  snprintf(change, sizeof change, "Change the type of partition 1 to %02llx on", type);
  if (!ConfirmChange(drive, args[0], change, yes)) return 3;
  if (!drive.LockDriveVolumes(false) || !drive.SetPartitionType(static_cast<uint8_t>(type))) {
    fprintf(stderr, "Error finalising partition.\n");
    return 1;
  }
  printf("Partition 1 of %s is now type %02llx\n", args[0].c_str(), type);
  return 0;
}

int CmdDump(const Args& args) {
  const char* usage = "dump DISK LBA [COUNT]";
  if (WantsHelp(args, usage)) return 0;
  unsigned long long lba, count = 1;
  if (args.size() < 2 || args.size() > 3 || !ParseNumber(args[1], 0xFFFFFFFF, &lba) ||
      (args.size() == 3 && (!ParseNumber(args[2], 2048, &count) || count == 0)))
    return Usage(usage);
  CXtvDrive drive;
  if (!OpenDiskArgument(drive, args[0])) return 1;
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
