// zarmo-cli copy: copy a recorder disk to an unpartitioned disk, back it up to a new image file,
// or restore an image, with the same checks, prompts and job as the window.

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "cli/Commands.h"
#include "cli/JobRunner.h"
#include "cli/PlannerScan.h"
#include "cli/TerminalPrompt.h"
#include "session/AutoAnswers.h"
#include "session/Session.h"
#include "xtvfs/XtvDrive.h"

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
      "  --bad-sectors X    answer failing-sector prompts: retry (ask as usual), skip or abort\n\n"
      "SOURCE is only ever read. Nothing is written to DEST before the copy is confirmed; a disk that holds\n"
      "another system's data (a file system, an encrypted volume, an LVM or RAID member) is never used.\n"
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

bool MarkRecordings(CSession& session, const std::vector<std::string>& names, bool mark) {
  for (const std::string& name : names)
    if (!session.SetMarkByDirectory(name, mark)) {
      fprintf(stderr, "zarmo-cli: no recording in directory %s\n", name.c_str());
      return false;
    }
  return true;
}

// Answers for unattended runs: --yes for the warnings, the confirmation and the initialisation,
// --bad-sectors for the failing-sector prompts.
CTerminalPrompt::Preset MakePreset(const CopyArgs& args) {
  AutoAnswers answers;
  answers.yes = args.yes;
  answers.badSectors = args.badSectors == "skip"    ? BadSectorAnswer::Skip
                       : args.badSectors == "abort" ? BadSectorAnswer::Abort
                                                    : BadSectorAnswer::Ask;
  return [answers](const CMessageBoxDialog& box) { return AutoAnswer(answers, box); };
}

// The copy job's messages on the terminal, and the conversion offered at its end.
class CCopyView : public ISessionView {
 public:
  CCopyView(CCliJobRunner& runner, bool yes, bool convert) : m_runner(runner), m_yes(yes), m_convert(convert) {}
  void ThankYou(const std::string& caption) override {
    m_runner.Progress().Break();
    fprintf(stderr,
            "\n== %s ==\nThank you for using Zarmo.  If you found Zarmo useful you might want to consider "
            "buying me a beer via the donate button opposite...\n",
            caption.c_str());
  }
  ByteOrder ChooseConversion(const CXtvDrive& drive, int preset, bool* declined) override {
    m_runner.Progress().Break();
    // --convert is the choice of the conversion; otherwise the preselection ("no conversion") is
    // what --yes takes.
    if (m_convert) {
      int other = drive.dataByteOrder == ByteOrderBig ? ByteOrderLittle : ByteOrderBig;
      return ChooseConversionOnTerminal(drive, other, true, declined, true);
    }
    return ChooseConversionOnTerminal(drive, preset, m_yes, declined, true);
  }
  void ConversionFinished(ConvertOutcome outcome) override {
    if (outcome == ConvertOutcome::Success) printf("\n%s\n%s\n", kConversionCompleteCaption, kConversionCompleteNotes);
  }
  void JobStatus(const std::string& text) override {
    m_runner.Progress().Break();
    fprintf(stderr, "%s\n", text.c_str());
  }

 private:
  CCliJobRunner& m_runner;
  bool m_yes, m_convert;
};

}  // namespace

int CmdCopy(const Args& rawArgs) {
  CopyArgs args;
  int parsed = ParseArgs(rawArgs, args);
  if (parsed == 0) return 0;
  if (parsed == -2) return 2;  // the option printed its usage
  if (parsed < 0) return Usage();
  const int platform = ResolvePlatform(args.platform);
  if (auto* prompt = dynamic_cast<CTerminalPrompt*>(GetMessageBoxUi())) prompt->SetPreset(MakePreset(args));

  // Writing DEST must never write SOURCE, under whatever name: refused before anything is opened.
  std::string why;
  if (CSession::SameDisk(args.source, args.destination, &why)) {
    fprintf(stderr, "zarmo-cli: SOURCE and DEST are the same disk (%s)\n", why.c_str());
    return 2;
  }
  CCliJobRunner runner;
  CCopyView view(runner, args.yes, args.convert == 1);
  CSession session(&view);
  session.SetPlatform(platform, false);
  // A source disk is opened for reading only: the copy never writes it.
  if (!session.OpenSource(args.source, AccessRead)) {
    PrintSourceOpenError(session, args.source, !CSession::IsDiskArgument(args.source));
    return 1;
  }
  SourceScanResult scan = session.ScanSource(false);
  if (!scan.Ok()) {
    fprintf(stderr, "%s\n", CSession::ScanFailureMessage(scan, platform).c_str());
    return 1;
  }
  if (!args.only.empty()) {
    session.SetAllMarks(false);
    if (!MarkRecordings(session, args.only, true)) return 2;
  }
  if (!MarkRecordings(session, args.omit, false)) return 2;

  const bool diskDestination = CSession::IsDiskArgument(args.destination);
  if (diskDestination) {
    switch (session.OpenDestination(args.destination, true)) {
      case DestinationCheck::Ok:
        break;
      case DestinationCheck::OpenFailed:
        PrintOpenError(args.destination, session.LastOpenError(), true);
        return 1;
      case DestinationCheck::HoldsOtherData:
        fprintf(stderr, "zarmo-cli: %s holds %s; Zarmo leaves it alone\n", args.destination.c_str(),
                session.DestinationProblem().c_str());
        return 1;
      case DestinationCheck::InUse:
        fprintf(stderr, "zarmo-cli: %s is in use (mounted, or held by another program)\n", args.destination.c_str());
        return 1;
      case DestinationCheck::Declined:
        fprintf(stderr, "Copy not started.\n");
        return 3;
      case DestinationCheck::SameAsSource:
        fprintf(stderr, "zarmo-cli: SOURCE and DEST are the same disk\n");
        return 2;
      default:
        fprintf(stderr, "zarmo-cli: %s is not an unpartitioned disk; delete its partitions first\n",
                args.destination.c_str());
        return 1;
    }
  } else {
    switch (session.CreateDestinationImage(args.destination, args.overwrite)) {
      case DestinationCheck::Ok:
        break;
      case DestinationCheck::ImageExists:
        fprintf(stderr, "zarmo-cli: %s exists; give --overwrite to replace it\n", args.destination.c_str());
        return 1;
      case DestinationCheck::NotRegularFile:
        fprintf(stderr, "zarmo-cli: %s exists and is not a regular file; it is never replaced\n",
                args.destination.c_str());
        return 1;
      case DestinationCheck::SameAsSource:
        fprintf(stderr, "zarmo-cli: SOURCE and DEST are the same disk\n");
        return 2;
      default:
        fprintf(stderr, "zarmo-cli: could not create the image file %s\n", args.destination.c_str());
        return 1;
    }
  }

  // An image file that no copy starts on is deleted when the session drops it.
  const SessionSize& size = session.Size();
  if (args.sizeGb >= 0) {
    if (!diskDestination) {
      fprintf(stderr, "zarmo-cli: --size applies to a disk; an image takes %u GB\n", size.high);
      return 2;
    }
    if (args.sizeGb < size.low || args.sizeGb > size.high) {
      fprintf(stderr, "zarmo-cli: --size must be %u to %u GB for this disk\n", size.low, size.high);
      return 2;
    }
    session.SetSizeGb(static_cast<uint32_t>(args.sizeGb));
  }
  if (size.startState != 1) {
    fprintf(stderr, "%s\n", size.status.c_str());
    return 1;
  }
  if (!session.ConfirmCopy()) {
    if (!size.status.empty() && size.startState != 1) fprintf(stderr, "%s\n", size.status.c_str());
    fprintf(stderr, "Copy not started.\n");
    return 3;
  }

  SessionCopyOptions options;
  options.offerConversion = args.convert == 1 || (args.convert == -1 && isatty(STDIN_FILENO));
  runner.Run(session, [&] { return session.StartCopy(options); });
  for (const std::string& line : session.CopySummary()) fprintf(stderr, "%s\n", line.c_str());
  switch (session.CopyResult()) {
    case CopyJobResult::Succeeded:
      printf("Drive %s Successful.\n", CopyJobKind(*session.Source(), *session.Destination()).c_str());
      return 0;
    case CopyJobResult::Aborted:
      return 3;  // the job's end has said "Copy aborted."
    default:
      fprintf(stderr, "%s\n", session.CopyError().empty() ? "Copy failed." : session.CopyError().c_str());
      return 1;
  }
}
