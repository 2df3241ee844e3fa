// SPDX-License-Identifier: GPL-3.0-or-later
// zarmo-cli extract: write recordings' video streams out of a disk or image as .ts files, without
// restoring the disk.
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "app/JobState.h"
#include "cli/Commands.h"
#include "cli/JobRunner.h"
#include "cli/TerminalPrompt.h"
#include "copy/RecordingExtract.h"
#include "xtvfs/XtvDrive.h"
#include "widgets/MessageBox.h"

int CmdExtract(const ExtractArgs& args) {
  const std::string &disk = args.disk, &folder = args.folder, &badSectors = args.badSectors;
  const std::vector<std::string>& dirs = args.dirs;
  const bool all = args.all;
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    fprintf(stderr, "zarmo-cli: %s is not a folder\n", folder.c_str());
    return 1;
  }
  if (auto* prompt = dynamic_cast<CTerminalPrompt*>(GetMessageBoxUi())) {
    prompt->SetPreset([badSectors](const CMessageBoxDialog& box) -> int {
      bool fs = box.Caption() == "File System Read Error", video = box.Caption() == "Video Cluster Read Error";
      if (badSectors == "skip") return fs ? IdIgnore : video ? IdNoToAll : 0;
      if (badSectors == "abort" && (fs || video)) {
        AbortRequested = true;
        return fs ? IdAbort : IdNo;
      }
      return 0;
    });
  }

  CXtvDrive drive;
  std::string error;
  if (!OpenDiskForReading(drive, disk, &error)) {
    fprintf(stderr, "zarmo-cli: cannot open %s: %s\n", disk.c_str(), error.c_str());
    return 1;
  }
  std::vector<DiskRecording> recordings, chosen;
  if (!ReadDiskRecordings(drive, FirstPlatform(), &recordings, &error)) {
    fprintf(stderr, "zarmo-cli: %s: %s\n", disk.c_str(), error.c_str());
    return 1;
  }
  for (const std::string& dir : dirs) {
    std::string wanted = dir;
    wanted.resize(11, ' ');
    const DiskRecording* found = nullptr;
    for (const DiskRecording& r : recordings)
      if (strncasecmp(r.directory.c_str(), wanted.c_str(), 11) == 0) found = &r;
    if (!found) {
      fprintf(stderr, "zarmo-cli: no recording with a video stream in directory %s\n", dir.c_str());
      return 2;
    }
    chosen.push_back(*found);
  }
  if (all) chosen = recordings;

  CCliJobRunner runner;
  std::vector<std::string> written, failures;
  int failed = 0;
  BeginJobState(false);
  runner.Run([&] {
    failed = ExtractRecordings(drive, chosen, folder, ChainReadMode::Prompted, &written, &failures);
    return 0;
  });
  const bool aborted = AbortRequested;
  EndJobState();
  for (const std::string& path : written) printf("%s\n", path.c_str());
  for (const std::string& f : failures) fprintf(stderr, "zarmo-cli: could not extract %s\n", f.c_str());
  if (aborted) fprintf(stderr, "Extraction aborted.\n");
  return failed || aborted ? 1 : 0;
}
