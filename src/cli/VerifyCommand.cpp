// SPDX-License-Identifier: GPL-3.0-or-later
// zarmo-cli verify: compare two disks or images (a backup and its disk, a restore and its image)
// file by file and recording by recording.
#include <cstdio>

#include "app/JobState.h"
#include "cli/Commands.h"
#include "cli/JobRunner.h"
#include "copy/CopyVerify.h"
#include "copy/RecordingExtract.h"
#include "xtvfs/XtvDrive.h"

namespace {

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

int CmdVerify(const VerifyArgs& args) {
  const int platform = FirstPlatform();
  const std::vector<std::string> disks = {args.source, args.copy};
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
