// SPDX-License-Identifier: GPL-3.0-or-later
// Commands on one disk or image: create, partition, change the type, show sectors.
#include "app/RunLog.h"
#include "cli/Commands.h"
#include "disk/SectorIo.h"
#include "session/Session.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Parses through strtoull with base 0, so the prefix picks the base: "0x10" gives 16, "010" gives
// 8 and "10" gives 10. The caller's value is written only on success. A leading minus is refused
// up front because strtoull accepts it and wraps the result to a huge unsigned number.
bool ParseNumber(const std::string& text, unsigned long long max, unsigned long long* value) {
  if (text.empty() || text[0] == '-') return false;
  // strtoull sets errno on overflow but never clears it, so an older error would otherwise reject
  // a good number.
  errno = 0;
  char* end = nullptr;
  unsigned long long v = strtoull(text.c_str(), &end, 0);
  // With max 255, "0xff" passes, "256" is over the limit, and "12x" is refused because end stops
  // at the x. Text without digits leaves end at its first character.
  if (errno || *end || v > max) return false;
  *value = v;
  return true;
}

// Picks one message, most specific first: a permission refusal, then an unknown drive number, then
// the system's error text. rootHint lets the caller allow the extra remedy line.
void PrintOpenError(const std::string& disk, int error, bool rootHint) {
  const DeviceRefusal refusal = CSession::PermissionRefusal(disk, error);
  if (refusal != DeviceRefusal::None) {
    // The user was asked (or could not be): the one message says why, and nothing else happens.
    fprintf(stderr, "zarmo-cli: %s\n", CSession::PermissionProblem(disk, error).c_str());
    // The remedy is added only where a password would have helped; other refusals print just their
    // reason.
    if (rootHint && refusal == DeviceRefusal::NeedsPassword) fprintf(stderr, "%s\n", NeedsPermissionRemedy());
    return;
  }
  // A number names a disk of the drive list; one that is not there is told so, with where to look.
  if (error == ENODEV && !disk.empty() && disk.find_first_not_of("0123456789") == std::string::npos) {
    fprintf(stderr, Tr("zarmo-cli: there is no drive %s ('zarmo-cli drives' lists the disks and their numbers)\n"),
            disk.c_str());
    return;
  }
  fprintf(stderr, Tr("zarmo-cli: cannot open %s: %s\n"), CSession::DiskName(disk).c_str(), FormatSystemError(error).c_str());
  if (rootHint && (error == EACCES || error == EPERM)) fprintf(stderr, "%s\n", NeedsPermissionRemedy());
}

void PrintHeld(const std::string& disk, const std::string& holder) {
  fprintf(stderr, Tr("zarmo-cli: %s is in use by %s; try again when that job has ended\n"), CSession::DiskName(disk).c_str(),
          holder.c_str());
}

// A holder recorded by the session takes precedence over the error code, since naming the job
// tells the user what to wait for.
void PrintSourceOpenError(const CSession& session, const std::string& disk, bool rootHint) {
  if (!session.LastOpenHolder().empty())
    PrintHeld(disk, session.LastOpenHolder());
  else
    PrintOpenError(disk, session.LastOpenError(), rootHint);
}

int CmdImageCreate(const std::string& path, bool overwrite) {
  CSession session;
  PrepareSession(session);
  const DiskOpOutcome outcome = session.CreateImage(path, overwrite);
  switch (outcome.result) {
    case DiskOpResult::Done:
      printf(Tr("Created %s\n"), path.c_str());
      return 0;
    case DiskOpResult::NotImageFile:
      fprintf(stderr, Tr("zarmo-cli: %s is not an image file\n"), path.c_str());
      return 1;
    case DiskOpResult::ImageExists:
      fprintf(stderr, Tr("zarmo-cli: %s exists; give --overwrite to replace it\n"), path.c_str());
      return 1;
    case DiskOpResult::Held:
      PrintHeld(path, outcome.holder);
      return 1;
    default:
      fprintf(stderr, Tr("zarmo-cli: could not create the image file %s\n"), path.c_str());
      return 1;
  }
}

namespace {

// The terminal's report of a partition table or type change; success is the caller's line.
int ReportChange(const std::string& disk, const DiskOpOutcome& outcome, const char* failure) {
  // Callers test the returned status as a boolean, so Done must map to zero for them to go on to
  // their success line. The failure text arrives untranslated, marked with N_, and is translated
  // in the default branch.
  switch (outcome.result) {
    case DiskOpResult::Done:
      return ExitStatus::Success;
    case DiskOpResult::OpenFailed:
      PrintOpenError(disk, outcome.error, true);
      return ExitStatus::Failure;
    case DiskOpResult::Held:
      PrintHeld(disk, outcome.holder);
      return ExitStatus::Failure;
    case DiskOpResult::PastEnd:
      fprintf(stderr, Tr("zarmo-cli: the partition ends past the disk (%u sectors)\n"), outcome.deviceSectors);
      return ExitStatus::Failure;
    case DiskOpResult::Declined:
      fprintf(stderr, Tr("Nothing was written to %s.\n"), disk.c_str());
      return ExitStatus::Declined;
    default:
      fprintf(stderr, "%s\n", Tr(failure));
      return ExitStatus::Failure;
  }
}

// --yes answers the change's question unattended; without a terminal the default No is taken.
std::string Consent(bool yes) { return yes ? "--yes" : ""; }

}  // namespace

int CmdPartition(const PartitionArgs& args) {
  CSession session;
  PrepareSession(session);
  // The casts keep only the low 32 bits of the sectors and the low 8 of the type, so the values
  // must be range-checked before they get here: a type of 0x183 would be written as 0x83.
  const DiskOpOutcome outcome =
      session.PartitionDisk(args.disk, static_cast<uint32_t>(args.start), static_cast<uint32_t>(args.end),
                            static_cast<uint8_t>(args.type), Consent(args.yes));
  if (int status = ReportChange(args.disk, outcome, N_("Error creating partition."))) return status;
  printf(Tr("Partition 1 of %s: sectors %llu to %llu, type %02llx\n"), args.disk.c_str(), args.start, args.end, args.type);
  return 0;
}

int CmdSetType(const std::string& disk, unsigned long long type, bool yes) {
  CSession session;
  PrepareSession(session);
  const DiskOpOutcome outcome = session.SetPartitionType(disk, static_cast<uint8_t>(type), Consent(yes));
  if (int status = ReportChange(disk, outcome, N_("Error finalising partition."))) return status;
  printf(Tr("Partition 1 of %s is now type %02llx\n"), disk.c_str(), type);
  return 0;
}

int CmdDump(const DumpArgs& args) {
  const unsigned long long lba = args.lba;
  CSession session;
  PrepareSession(session);
  std::vector<uint8_t> buffer;
  const DiskOpOutcome outcome =
      session.DumpSectors(args.disk, static_cast<uint32_t>(lba), static_cast<uint32_t>(args.count), &buffer);
  if (outcome.result == DiskOpResult::OpenFailed) {
    PrintOpenError(args.disk, outcome.error, true);
    return 1;
  }
  if (outcome.result != DiskOpResult::Done) {
    fprintf(stderr, Tr("zarmo-cli: cannot read sector %llu: %s\n"), lba, FormatSystemError(outcome.error).c_str());
    return 1;
  }
  const size_t got = buffer.size();
  // Rows follow the bytes returned, not the count asked for, so an empty buffer prints nothing.
  // Each row reads 16 bytes without a bounds check, which relies on the buffer being a multiple of
  // 16 long.
  for (size_t offset = 0; offset < got; offset += 16) {
    // The address is the byte position on the disk, not within the buffer. lba is 64 bits wide, so
    // the product does not wrap at 4 GB.
    printf("%08llx:", lba * kSectorSize + offset);
    for (size_t i = 0; i < 16; ++i) printf(" %02x", buffer[offset + i]);
    printf("  ");
    for (size_t i = 0; i < 16; ++i) {
      unsigned char c = buffer[offset + i];
      // Only printable ASCII is shown as itself: 0x41 prints A, while 0x0a prints a dot and so
      // cannot break the row.
      putchar(c < 32 || c > 126 ? '.' : c);
    }
    putchar('\n');
  }
  return 0;
}
