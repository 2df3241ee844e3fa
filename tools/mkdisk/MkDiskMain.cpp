// SPDX-License-Identifier: GPL-3.0-or-later
// zarmo-mkdisk: writes a synthetic recorder disk (an image file or a block device) for tests,
// demonstrations and benchmarks.
#include "FixtureDisk.h"
#include "app/RunLog.h"
#include "app/Utilities.h"
#include "xtvfs/XtvDrive.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <sys/stat.h>

namespace {

// The whole help text is one format string built from adjacent literals, so a percent sign added
// to it has to be written twice. The option names, ranges and defaults are typed by hand and do
// not follow the tables or checks in main, so a changed option has to be changed here too.
void PrintUsage(FILE* out) {
  fprintf(out,
          "Usage: zarmo-mkdisk OUTPUT [OPTIONS]\n"
          "Writes a synthetic XTV recorder disk: OUTPUT is a new .xtv image file (sparse) or a block device,\n"
          "which is overwritten. Without options it writes the sample disk: six recordings, 2.5 GB.\n\n"
          "Disk:\n"
          "  --size GB            decimal gigabytes (default 2.5 plus the layout's file area; on a device, all of it)\n"
          "  --layout N           platform layout row 0..13 (default 0); --list-layouts shows them\n"
          "  --byte-order ORDER   big or little: the byte order of the box data files (default big)\n"
          "  --planner FORMAT     v2 (JOPA, XSETUP.DBF) or v3 (JOPA.DB3, XSETUP.DB3) (default v2)\n"
          "  --recordings N       number of recordings (default 6)\n"
          "  --clusters N         video clusters per recording (default: 3 to 12, by recording)\n"
          "  --fragments N        cut each video chain into N runs placed out of order (default 1)\n"
          "  --seed N             seed of the partial last clusters and of the fragment placement (default 1)\n"
          "  --transport-stream   video as MPEG transport-stream packets (PAT, PMT, a video PID) over the pattern\n"
          "  --odd-names          recording 1's channel and title hold characters file names refuse, and\n"
          "                       recording 2 repeats its name\n"
          "  --lean               a new image only: no video data, file clusters written up to their last data\n\n"
          "Faults:\n"
          "  --missing-directory  a planner record whose directory does not exist\n"
          "  --zero-identifier    a planner record with identifier 0 whose directory exists\n"
          "  --skip-record        a planner record with skip byte 1 whose directory exists\n"
          "  --duplicate-record   a second planner record for recording 2's directory, greater identifier\n"
          "  --deleted-stream     recording 2's stream file entry marked deleted\n"
          "  --extent-mismatch    recording 3's VFAT chain ends halfway while its extents cover it all\n"
          "  --extent-outside     recording 3's VFAT chain ends halfway and its extents put the rest in the file area\n"
          "  --fsn-data           a root file FSN_DATA (the newer EPG)\n"
          "  --planner-count-plus-one  the planner header's record count one higher than the file holds\n"
          "  --long-names         long-name entries before root files and recording 1's stream file\n"
          "  --stray-windows      RECYCLED, RECYCLER and SYSTEM~1 directories and PAGEFILE.SYS in the root\n"
          "  --oversized-otvert   OTVERT.MAP of three times 86016 bytes\n"
          "  --eight-bit-names    root files named with 8-bit bytes: 0xE9 (e acute) and a first byte 0x05\n"
          "  --directory-fan-out  directory FANOUT: three levels of 150 entries, each pointing at the next level\n"
          "  --bad-dot-entry      recording 4's \".\" entry with attribute 0x10\n"
          "  --cross-linked       recording 2's directory holds LINK0001..5, sub-directories cross-linked to recording 1's\n"
          "  --all-faults         every fault above except the two that leave no planner to read:\n"
          "                       --fsn-data and --planner-count-plus-one\n\n"
          "  --help, --version\n"
          "Recordings are counted from 1 here; a disk with fewer takes the fault on its last one.\n"
          "The run log is written to $ZARMO_LOG_DIR/Zarmo.log when that is set.\n");
}

// Reads a whole string as a number no greater than max. Base 0 lets the prefix choose the base:
// "16", "0x10" and "020" all give 16. On failure *value is left untouched. A null text, which main
// passes when an option is the last argument, counts as a failure.
bool ParseUnsigned(const char* text, unsigned long max, unsigned long* value) {
  // strtoul accepts a minus sign and wraps the result to a huge unsigned number, so a leading one
  // is refused here.
  if (!text || !*text || *text == '-') return false;
  // strtoul sets errno on overflow but does not clear it on success, so an old error would
  // otherwise look like a new one.
  errno = 0;
  char* end = nullptr;
  unsigned long v = strtoul(text, &end, 0);
  // A non-zero *end means characters were left over: "12x" stops at the x and is refused. The
  // limit check is what makes the callers' casts to narrower types lose nothing.
  if (errno || *end || v > max) return false;
  *value = v;
  return true;
}

// Returns the exit status as well as printing, so main can end with "return Usage(...)". Status 2
// marks a bad command line, while 1 is kept for a disk that could not be opened or written. A null
// argument drops the colon and the text after it.
int Usage(const char* message, const char* argument) {
  fprintf(stderr, "zarmo-mkdisk: %s%s%s\n", message, argument ? ": " : "", argument ? argument : "");
  fprintf(stderr, "Try 'zarmo-mkdisk --help'.\n");
  return 2;
}

}  // namespace

// Parses all the arguments before touching the output, then opens the output, has WriteFixtureDisk
// fill it, closes it and prints a summary. Options that are not given keep the defaults of
// FixtureOptions.
int main(int argc, char** argv) {
  FixtureOptions o;
  std::string output;
  // Maps each switch to the member it sets. A new row is enough to have a switch parsed, but it
  // also joins --all-faults unless the loop there excludes it by name.
  const std::map<std::string, bool FixtureOptions::*> switches = {
      {"--missing-directory", &FixtureOptions::missingDirectory},
      {"--zero-identifier", &FixtureOptions::zeroIdentifier},
      {"--skip-record", &FixtureOptions::skipRecord},
      {"--duplicate-record", &FixtureOptions::duplicateRecord},
      {"--deleted-stream", &FixtureOptions::deletedStream},
      {"--extent-mismatch", &FixtureOptions::extentMismatch},
      {"--extent-outside", &FixtureOptions::extentOutside},
      {"--fsn-data", &FixtureOptions::fsnData},
      {"--planner-count-plus-one", &FixtureOptions::plannerCountPlusOne},
      {"--long-names", &FixtureOptions::longNames},
      {"--stray-windows", &FixtureOptions::strayWindows},
      {"--oversized-otvert", &FixtureOptions::oversizedOtvert},
      {"--eight-bit-names", &FixtureOptions::eightBitNames},
      {"--directory-fan-out", &FixtureOptions::directoryFanOut},
      {"--bad-dot-entry", &FixtureOptions::badDotEntry},
      {"--cross-linked", &FixtureOptions::crossLinked},
      {"--transport-stream", &FixtureOptions::transportStream},
      {"--odd-names", &FixtureOptions::oddNames}};
  // Kept apart from the table above so that --all-faults does not turn these on.
  const std::map<std::string, bool FixtureOptions::*> plainSwitches = {{"--lean", &FixtureOptions::lean}};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Null when the option is the last argument. Options that take a value check it first and then
    // step i past it, so the value is not read again as an argument of its own.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    unsigned long n = 0;
    // Takes effect as soon as it is reached: a bad argument before it still ends with status 2,
    // while anything after it is not looked at.
    if (a == "--help" || a == "-h") {
      PrintUsage(stdout);
      return 0;
    } else if (a == "--version") {
      printf("zarmo-mkdisk %s\n", GetProgramVersion().c_str());
      return 0;
    } else if (a == "--list-layouts") {
      // The row number printed first is the value --layout takes.
      for (int r = 0; r < kXtvLayoutCount; ++r)
        printf("%2d  %-24s platform %u, video cluster %u sectors\n", r, kXtvLayouts[r].name,
               kXtvLayouts[r].PlatformType, kXtvLayouts[r].VideoClusterSectors);
      return 0;
    } else if (auto s = switches.find(a); s != switches.end()) {
      o.*(s->second) = true;
    } else if (auto l = plainSwitches.find(a); l != plainSwitches.end()) {
      o.*(l->second) = true;
    } else if (a == "--all-faults") {
      // Of the 18 switches, 14 are set. Two of the four left out are named in the help; the other
      // two choose video content and names and are not faults. Members are only ever set to true,
      // so an excluded switch can be added before or after this one.
      for (const auto& [name, member] : switches)
        if (name != "--fsn-data" && name != "--planner-count-plus-one" && name != "--transport-stream" &&
            name != "--odd-names")
          o.*member = true;
    } else if (a == "--size") {
      char* end = nullptr;
      o.sizeGb = value ? strtod(value, &end) : 0;
      // The order matters: end is still null when there is no value, so value is tested first. The
      // negated comparison also refuses NaN, which "<= 0" would let through.
      if (!value || *end || !(o.sizeGb > 0)) return Usage("--size needs a positive number of gigabytes", value);
      ++i;
    } else if (a == "--layout") {
      // The upper bound follows the layout table, but the 13 in the message is typed by hand.
      if (!ParseUnsigned(value, kXtvLayoutCount - 1, &n)) return Usage("--layout needs a row from 0 to 13", value);
      o.layoutRow = static_cast<int>(n);
      ++i;
    } else if (a == "--byte-order") {
      if (!value || (strcmp(value, "big") != 0 && strcmp(value, "little") != 0))
        return Usage("--byte-order is big or little", value);
      o.bigEndian = strcmp(value, "big") == 0;
      ++i;
    } else if (a == "--planner") {
      if (!value || (strcmp(value, "v2") != 0 && strcmp(value, "v3") != 0))
        return Usage("--planner is v2 or v3", value);
      o.plannerFormat = strcmp(value, "v3") == 0 ? fixture::DbFormat::V3 : fixture::DbFormat::V2;
      ++i;
    } else if (a == "--recordings") {
      // Zero is accepted here, unlike for --clusters and --fragments.
      if (!ParseUnsigned(value, 100000, &n)) return Usage("--recordings needs a number", value);
      o.recordings = static_cast<int>(n);
      ++i;
    } else if (a == "--clusters" || a == "--fragments") {
      // Both options share the range 1 to 1000000. The conditional below picks the member to
      // assign to, which needs both members to have the same type.
      if (!ParseUnsigned(value, 1000000, &n) || n == 0) return Usage("a positive number is needed", value);
      (a == "--clusters" ? o.clustersPerRecording : o.fragments) = static_cast<uint32_t>(n);
      ++i;
    } else if (a == "--seed") {
      if (!ParseUnsigned(value, 0xFFFFFFFFul, &n)) return Usage("--seed needs a number", value);
      o.seed = static_cast<uint32_t>(n);
      ++i;
    } else if (!a.empty() && a[0] != '-' && output.empty()) {
      // Only the first argument without a leading dash becomes the output; a second one is
      // reported as unexpected. A file whose name starts with a dash has to be given with a path,
      // such as ./-disk.xtv.
      output = a;
    } else {
      return Usage("unexpected argument", a.c_str());
    }
  }
  if (output.empty()) return Usage("OUTPUT is missing", nullptr);

  // Opened only after parsing, so --help and a malformed option leave no log behind. An empty
  // variable counts as unset.
  if (const char* dir = getenv("ZARMO_LOG_DIR"); dir && *dir) OpenRunLog();
  CXtvDrive drive;
  struct stat st {};
  // stat follows symbolic links, so a link to a block device counts as the device. A path that
  // does not exist makes stat fail and is treated as an image file to create.
  bool device = stat(output.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
  // A device keeps its old bytes where the lean disk leaves sectors unwritten.
  if (device && o.lean) return Usage("--lean writes image files only", output.c_str());
  bool opened = device ? drive.OpenDevicePath(output, 0) : drive.CreateImageFile(output, true);
  if (!opened) {
    // When the drive recorded no error number, EINVAL stands in, since strerror(0) would report
    // success in a failure message.
    fprintf(stderr, "zarmo-mkdisk: cannot %s %s: %s\n", device ? "open" : "create", output.c_str(),
            strerror(drive.LastError() ? drive.LastError() : EINVAL));
    CloseRunLog();
    return 1;
  }
  std::string error;
  FixtureDiskInfo info;
  bool ok = WriteFixtureDisk(drive, o, &error, &info);
  // Closed on success and failure alike, before the result is reported. After a failure, main does
  // not delete the output it opened.
  drive.Close();
  CloseRunLog();
  if (!ok) {
    fprintf(stderr, "zarmo-mkdisk: %s\n", error.c_str());
    return 1;
  }
  // Reached only after a successful write, because info.layout starts out in main's empty info and
  // is dereferenced here.
  printf("%s: %s, %u sectors, %zu recording directories, %s-endian %s planner\n", output.c_str(), info.layout->name,
         info.diskSize, info.recordings.size(), o.bigEndian ? "big" : "little",
         o.plannerFormat == fixture::DbFormat::V3 ? "V3" : "V2");
  return 0;
}
