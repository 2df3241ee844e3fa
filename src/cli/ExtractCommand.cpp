// zarmo-cli extract: write recordings' video streams out of a disk or image as .ts files, without
// restoring the disk.
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "app/JobState.h"
#include "cli/Commands.h"
#include "cli/JobRunner.h"
#include "cli/PlannerScan.h"
#include "cli/TerminalPrompt.h"
#include "copy/RecordingExtract.h"
#include "xtvfs/XtvDrive.h"
#include "widgets/MessageBox.h"

namespace {

const char kUsage[] = "extract DISK (DIR... | --all) --to FOLDER [--platform N] [--bad-sectors retry|skip|abort]";

const char kHelp[] =
    "Writes the video stream of each recording named by its directory (as `list` shows it), or of every\n"
    "recording with --all, into FOLDER as \"YYYY-MM-DD HHMM Channel - Title.ts\". Only the stream's own\n"
    "clusters are read, in chain order; the disk is opened for reading only.\n\n"
    "  --to FOLDER        the folder the .ts files go to (it must exist)\n"
    "  --all              every recording the planner lists\n"
    "  --platform N       XTV platform setting 0..7 (default: the stored setting or the country's)\n"
    "  --bad-sectors X    answer failing-sector prompts: retry (ask as usual), skip (zeros) or abort\n\n"
    "An extracted stream plays on a computer only when the channel was free-to-air; a recording of a\n"
    "pay channel is scrambled, and its file is a faithful copy of what the box stored.\n"
    "Exit status: 0 all written, 1 a failure, 2 usage.\n";

int Usage() {
  fprintf(stderr, "Usage: zarmo-cli %s\n", kUsage);
  return 2;
}

}  // namespace

int CmdExtract(const Args& args) {
  std::string disk, folder, badSectors = "retry";
  std::vector<std::string> dirs;
  bool all = false;
  int platformOption = -1;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      printf("Usage: zarmo-cli %s\n%s", kUsage, kHelp);
      return 0;
    }
    int taken = TakePlatformOption(args, i, &platformOption, kUsage);
    if (taken < 0) return 2;
    if (taken > 0) continue;
    if (a == "--all") {
      all = true;
    } else if (a == "--to") {
      if (i + 1 >= args.size()) return Usage();
      folder = args[++i];
    } else if (a == "--bad-sectors") {
      if (i + 1 >= args.size()) return Usage();
      badSectors = args[++i];
      if (badSectors != "retry" && badSectors != "skip" && badSectors != "abort") return Usage();
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else if (disk.empty()) {
      disk = a;
    } else {
      dirs.push_back(a);
    }
  }
  if (disk.empty() || folder.empty() || (all == !dirs.empty())) return Usage();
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
  if (!ReadDiskRecordings(drive, ResolvePlatform(platformOption), &recordings, &error)) {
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
