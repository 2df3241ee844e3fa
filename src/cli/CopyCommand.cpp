// zarmo-cli copy: copy a recorder disk to an unpartitioned disk, back it up to a new image file,
// or restore an image, with the same checks, prompts and job as the window.

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/JobControl.h"
#include "app/JobState.h"
#include "app/PlatformSetting.h"
#include "app/RunLog.h"
#include "cli/Commands.h"
#include "cli/JobRunner.h"
#include "cli/PlannerScan.h"
#include "cli/TerminalPrompt.h"
#include "copy/CopyJob.h"
#include "copy/CopySetup.h"
#include "devices/DiskDevices.h"
#include "disk/SameDisk.h"
#include "disk/XtvDrive.h"

namespace {

const char kUsage[] =
    "copy SOURCE DEST [--size GB] [--omit DIR]... [--only DIR]... [--convert | --no-convert] [--platform N] "
    "[--yes] [--overwrite] [--bad-sectors retry|skip|abort]";

struct CopyArgs {
  std::string source, destination;
  long long sizeGb = -1;
  std::vector<std::string> omit, only;
  int convert = -1;  // 1 --convert, 0 --no-convert, -1 neither
  int platform = -1;
  bool yes = false, overwrite = false;
  std::string badSectors = "retry";
  uint32_t settleMs = 10000;
};

int Usage() {
  fprintf(stderr, "Usage: zarmo-cli %s\n", kUsage);
  return 2;
}

void PrintHelp() {
  printf("Usage: zarmo-cli %s\n", kUsage);
  printf(
      "Copies SOURCE (a valid XTVFS disk or .xtv image) to DEST (an unpartitioned disk, or a new image file).\n"
      "A copy to an image is a backup, a copy from one a restore.\n\n"
      "  --size GB          destination partition size in decimal GB (a disk; default the whole disk)\n"
      "  --omit DIR         leave out the recording in directory DIR (repeatable)\n"
      "  --only DIR         copy only the recordings named (repeatable)\n"
      "  --convert          convert the destination's data files at the end (copy and restore)\n"
      "  --no-convert       do not offer the conversion\n"
      "  --platform N       XTV platform setting 0..7 (default: the stored setting or the country's)\n"
      "  --yes              answer Yes/OK to the warnings, the confirmation and the disk initialisation\n"
      "  --overwrite        replace an existing DEST image file\n"
      "  --bad-sectors X    answer failing-sector prompts: retry (ask as usual), skip or abort\n"
      "  --settle-ms N      pause after writing the partition table (default 10000)\n\n"
      "Ctrl+C asks whether to abort; a second Ctrl+C aborts. Exit status: 0 success, 1 failure, 2 usage,\n"
      "3 aborted or not confirmed.\n");
}

// 1 parsed, 0 help shown, -1 usage error.
int ParseArgs(const Args& args, CopyArgs& out) {
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& v) {
      if (i + 1 >= args.size()) return false;
      v = args[++i];
      return true;
    };
    std::string v;
    unsigned long long n;
    if (a == "--help" || a == "-h") {
      PrintHelp();
      return 0;
    } else if (a == "--size") {
      if (!value(v) || !ParseNumber(v, 0xFFFFFFFF, &n)) return -1;
      out.sizeGb = static_cast<long long>(n);
    } else if (a == "--omit" || a == "--only") {
      if (!value(v)) return -1;
      (a == "--omit" ? out.omit : out.only).push_back(v);
    } else if (a == "--convert" || a == "--no-convert") {
      int wanted = a == "--convert" ? 1 : 0;
      if (out.convert != -1 && out.convert != wanted) return -1;
      out.convert = wanted;
    } else if (a == "--platform") {
      if (TakePlatformOption(args, i, &out.platform, kUsage) < 0) return -2;
    } else if (a == "--yes") {
      out.yes = true;
    } else if (a == "--overwrite") {
      out.overwrite = true;
    } else if (a == "--bad-sectors") {
      if (!value(v) || (v != "retry" && v != "skip" && v != "abort")) return -1;
      out.badSectors = v;
    } else if (a == "--settle-ms") {
      if (!value(v) || !ParseNumber(v, 600000, &n)) return -1;
      out.settleMs = static_cast<uint32_t>(n);
    } else if (!a.empty() && a[0] == '-') {
      return -1;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != 2) return -1;
  out.source = positional[0];
  out.destination = positional[1];
  return 1;
}

bool IsDiskArgument(const std::string& path) {
  struct stat st {};
  if (!path.empty() && path.find_first_not_of("0123456789") == std::string::npos) return true;
  return stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

// A drive number's device path; any other argument as it stands.
std::string DiskArgumentPath(const std::string& argument) {
  if (argument.empty() || argument.find_first_not_of("0123456789") != std::string::npos) return argument;
  CDiskDevices devices;
  const CDiskDevice* device = devices.AtPosition(atoi(argument.c_str()));
  return device ? device->DevicePath : argument;
}

// Answers for unattended runs: --yes for the warnings, the confirmation and the initialisation,
// --bad-sectors for the failing-sector prompts.
CTerminalPrompt::Preset MakePreset(const CopyArgs& args) {
  return [yes = args.yes, bad = args.badSectors](const CMessageBoxDialog& box) -> int {
    const std::string& text = box.Text();
    const std::string& caption = box.Caption();
    if (yes) {
      if (text.rfind("WARNING: ", 0) == 0 || text.rfind("Detected uninitalised drive ", 0) == 0 ||
          text.rfind("Unfinished Zarmo copy found on drive ", 0) == 0)
        return IdYes;
      if (text.rfind("You are about to begin copying", 0) == 0) return IdOk;
    }
    bool fsPrompt = caption == "File System Read Error" || caption == "File System Write Error";
    bool videoPrompt = caption == "Video Cluster Read Error" || caption == "Video Cluster Write Error";
    if (bad == "skip") {
      if (fsPrompt) return IdIgnore;
      if (videoPrompt) return IdNoToAll;
    } else if (bad == "abort") {
      if (fsPrompt) return IdAbort;
      if (videoPrompt) {
        AbortRequested = true;
        return IdNo;
      }
    }
    return 0;
  };
}

bool MatchRecordings(CRecordingList& list, const std::vector<std::string>& names, bool mark) {
  for (const std::string& name : names) {
    RecordingEntry* entry = list.Find(name);
    if (!entry) {
      fprintf(stderr, "zarmo-cli: no recording in directory %s\n", name.c_str());
      return false;
    }
    entry->copyMark = mark;
  }
  return true;
}

bool ReadSource(CXtvDrive& source, const std::string& path, int platform);

bool OpenSource(CXtvDrive& source, const std::string& path, int platform) {
  // A source disk is opened for reading only: the copy never writes it.
  bool opened;
  if (path.find_first_not_of("0123456789") == std::string::npos) {
    opened = source.OpenPhysicalDrive(atoi(path.c_str()), AccessRead);
  } else if (IsDiskArgument(path)) {
    int number = -1;
    CDiskDevices devices;
    for (size_t i = 0; i < devices.GetCount(); ++i)
      if (devices[i].DevicePath == path) number = devices[i].ListPosition;
    opened = source.OpenDevicePath(path, number, AccessRead);
  } else {
    return OpenDiskArgument(source, path) && ReadSource(source, path, platform);
  }
  if (!opened) {
    fprintf(stderr, "zarmo-cli: cannot open %s: %s\n", path.c_str(), FormatSystemError(source.LastError()).c_str());
    return false;
  }
  return ReadSource(source, path, platform);
}

bool ReadSource(CXtvDrive& source, const std::string& path, int platform) {
  source.friendlyName = path;
  int probe = 0;
  int read = ScanDiskPlanner(source, platform, &probe);
  if (read == 1) return true;
  fprintf(stderr, "%s\n", PlannerScanMessage(read, platform).c_str());
  return false;
}

}  // namespace

int CmdCopy(const Args& rawArgs) {
  CopyArgs args;
  int parsed = ParseArgs(rawArgs, args);
  if (parsed == 0) return 0;
  if (parsed == -2) return 2;  // the option printed its usage
  if (parsed < 0) return Usage();
  const int platform = ResolvePlatform(args.platform);
  if (auto* prompt = dynamic_cast<CTerminalPrompt*>(GetMessageBoxUi())) prompt->SetPreset(MakePreset(args));

  // Writing DEST must never write SOURCE: not under another name, not through a partition, a loop
  // device or a file system on it. Checked before anything is opened for writing.
  std::string why;
  if (SharesStorage(DiskArgumentPath(args.source), DiskArgumentPath(args.destination), &why)) {
    fprintf(stderr, "zarmo-cli: SOURCE and DEST are the same disk (%s)\n", why.c_str());
    return 2;
  }
  CXtvDrive source;
  if (!OpenSource(source, args.source, platform)) return 1;
  // Held for the whole job, read only. A disk in use is left to the job's lock, which asks.
  source.HoldExclusively();
  if (!args.only.empty()) {
    for (size_t i = 0; i < source.recordings.Size(); ++i) source.recordings[i].copyMark = false;
    if (!MatchRecordings(source.recordings, args.only, true)) return 2;
  }
  if (!MatchRecordings(source.recordings, args.omit, false)) return 2;

  CXtvDrive destination;
  std::string imagePath;
  const bool diskDestination = IsDiskArgument(args.destination);
  if (diskDestination) {
    if (!OpenDiskArgument(destination, args.destination, AccessRead | AccessWrite)) return 1;
    if (!destination.HoldExclusively()) {
      fprintf(stderr, "zarmo-cli: %s is in use (mounted, or held by another program)\n", args.destination.c_str());
      return 1;
    }
    destination.friendlyName = args.destination;
    const int probe = destination.ProbeDrive(true);
    if (probe != 2 && !destination.foreignContents.empty()) {
      fprintf(stderr, "zarmo-cli: %s holds %s; Zarmo leaves it alone\n", args.destination.c_str(),
              destination.foreignContents.c_str());
      return 1;
    }
    if (probe != 2 && destination.unfinishedCopy) {
      char text[512];
      snprintf(text, sizeof text,
               "Unfinished Zarmo copy found on drive %d: %s (%u GB).\n\nWould you like Zarmo to start over on this "
               "disk? Everything on it will be overwritten.",
               destination.driveNumber, destination.friendlyName.c_str(), destination.diskSize / kSectorsPerGb);
      if (CMessageBoxDialog(text, kAppTitle, Mb::YesNo | Mb::IconExclamation | Mb::DefButton2).DoModal() != IdYes) {
        fprintf(stderr, "Copy not started.\n");
        return 3;
      }
    } else if (probe != 2) {
      fprintf(stderr, "zarmo-cli: %s is not an unpartitioned disk; delete its partitions first\n",
              args.destination.c_str());
      return 1;
    }
  } else {
    imagePath = AbsolutePath(args.destination);
    struct stat st {};
    if (stat(imagePath.c_str(), &st) == 0 && !args.overwrite) {
      fprintf(stderr, "zarmo-cli: %s exists; give --overwrite to replace it\n", args.destination.c_str());
      return 1;
    }
    if (!destination.CreateImageFile(imagePath)) {
      fprintf(stderr, "zarmo-cli: could not create the image file %s\n", args.destination.c_str());
      return 1;
    }
  }
  auto discardImage = [&] {
    if (imagePath.empty()) return;
    destination.Close();
    unlink(imagePath.c_str());
  };

  CCopySetup setup(source, destination, imagePath);
  setup.UpdateSizeControls();
  if (args.sizeGb >= 0) {
    if (!diskDestination) {
      fprintf(stderr, "zarmo-cli: --size applies to a disk; an image takes %u GB\n", setup.SizeHigh());
      discardImage();
      return 2;
    }
    if (args.sizeGb < setup.SizeLow() || args.sizeGb > setup.SizeHigh()) {
      fprintf(stderr, "zarmo-cli: --size must be %u to %u GB for this disk\n", setup.SizeLow(), setup.SizeHigh());
      return 2;
    }
    setup.SetSizeGb(static_cast<uint32_t>(args.sizeGb));
  }
  if (setup.StartState() != 1) {
    fprintf(stderr, "%s\n", setup.StatusText().c_str());
    discardImage();
    return 1;
  }
  if (!setup.ConfirmStart(platform)) {
    if (!setup.StatusText().empty() && setup.StartState() != 1) fprintf(stderr, "%s\n", setup.StatusText().c_str());
    fprintf(stderr, "Copy not started.\n");
    discardImage();
    return 3;
  }

  CCliJobRunner runner;
  std::string error;
  CopyJobOptions options;
  options.partitionWaitMs = args.settleMs;
  options.thankYou = [&](const std::string& caption) {
    runner.Progress().Break();
    fprintf(stderr,
            "\n== %s ==\nThank you for using Zarmo.  If you found Zarmo useful you might want to consider "
            "buying me a beer via the donate button opposite...\n",
            caption.c_str());
  };
  const bool wantConversion = args.convert == 1 || (args.convert == -1 && isatty(STDIN_FILENO));
  options.offerConversion = [&](CXtvDrive& drive) {
    if (!wantConversion) return;
    runner.Progress().Break();
    ConvertAfterCopy(drive, args.yes);
  };
  JobEndHooks hooks;
  hooks.status = [&](const std::string& text) {
    runner.Progress().Break();
    fprintf(stderr, "%s\n", text.c_str());
  };
  options.jobEnd = [&](CopyJobResult) { OnCopyJobEnd(hooks); };
  CopyJobResult result = CopyJobResult::Failed;
  runner.Run([&] {
    result = RunCopyJob(source, destination, options, &error);
    return 0;
  });
  switch (result) {
    case CopyJobResult::Succeeded:
      printf("Drive %s Successful.\n", CopyJobKind(source, destination).c_str());
      return 0;
    case CopyJobResult::Aborted:
      fprintf(stderr, "Copy aborted.\n");
      return 3;
    default:
      fprintf(stderr, "%s\n", error.empty() ? "Copy failed." : error.c_str());
      return 1;
  }
}
