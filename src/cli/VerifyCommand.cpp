// zarmo-cli verify: compare two disks or images (a backup and its disk, a restore and its image)
// file by file and recording by recording.
#include <cstdio>

#include "app/JobState.h"
#include "cli/Commands.h"
#include "cli/JobRunner.h"
#include "cli/PlannerScan.h"
#include "copy/CopyVerify.h"
#include "copy/RecordingExtract.h"
#include "xtvfs/XtvDrive.h"

namespace {

const char kUsage[] = "verify SOURCE COPY [--platform N]";
const char kHelp[] =
    "Compares the files and recordings both SOURCE and COPY hold (disks or .xtv images), by a fast hash\n"
    "(XXH3) of each cluster, and names every file and recording that differs. Extent files and\n"
    "ROOT_DIR.CP0 record cluster positions, which a copy changes, and are not compared. COPY is read past\n"
    "the page cache. Both are opened for reading only.\n\n"
    "Exit status: 0 equal, 1 different (or a disk could not be read), 2 usage.\n";

bool OpenAndScan(CXtvDrive& drive, const std::string& disk, int platform) {
  std::string error;
  std::vector<DiskRecording> recordings;
  if (!OpenDiskForReading(drive, disk, &error)) {
    fprintf(stderr, "zarmo-cli: cannot open %s: %s\n", disk.c_str(), error.c_str());
    return false;
  }
  if (!ReadDiskRecordings(drive, platform, &recordings, &error)) {
    fprintf(stderr, "zarmo-cli: %s: %s\n", disk.c_str(), error.c_str());
    return false;
  }
  return true;
}

}  // namespace

int CmdVerify(const Args& args) {
  std::vector<std::string> disks;
  int platformOption = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      printf("Usage: zarmo-cli %s\n%s", kUsage, kHelp);
      return 0;
    }
    int taken = TakePlatformOption(args, i, &platformOption, kUsage);
    if (taken < 0) return 2;
    if (taken > 0) continue;
    if (!args[i].empty() && args[i][0] == '-') {
      fprintf(stderr, "Usage: zarmo-cli %s\n", kUsage);
      return 2;
    }
    disks.push_back(args[i]);
  }
  if (disks.size() != 2) {
    fprintf(stderr, "Usage: zarmo-cli %s\n", kUsage);
    return 2;
  }
  const int platform = ResolvePlatform(platformOption);
  CXtvDrive source, copy;
  if (!OpenAndScan(source, disks[0], platform) || !OpenAndScan(copy, disks[1], platform)) return 1;

  VerifyReport report;
  std::string error;
  bool walked = false;
  CCliJobRunner runner;
  BeginJobState(false);
  runner.Run([&] {
    walked = CompareVolumes(source, copy, &report, &error);
    return 0;
  });
  EndJobState();
  if (!walked) {
    fprintf(stderr, "zarmo-cli: %s\n", error.empty() ? "verification aborted" : error.c_str());
    return 1;
  }
  for (const VerifyDifference& d : report.differences) printf("differs: %s\n", d.Line().c_str());
  printf("%s.\n", report.Summary().c_str());
  return report.Equal() ? 0 : 1;
}
