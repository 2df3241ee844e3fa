// SPDX-License-Identifier: GPL-3.0-or-later
// zarmo-cli copy: copy a recorder disk to an unpartitioned disk, back it up to a new image file,
// or restore an image, with the same checks, prompts and job as the window.

#include <unistd.h>

#include <cstdio>
#include <vector>

#include "cli/Commands.h"
#include "cli/JobRunner.h"
#include "cli/TerminalPrompt.h"
#include "session/AutoAnswers.h"
#include "session/Session.h"
#include "xtvfs/XtvDrive.h"

namespace {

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

// The copy job's messages on the terminal, and the conversion offered at its end. The job's end
// texts ("Copy aborted.") come with the summary; the window's thank-you dialog becomes one line.
class CCopyView : public ISessionView {
 public:
  CCopyView(CCliJobRunner& runner, bool yes, bool convert) : m_runner(runner), m_yes(yes), m_convert(convert) {}
  void ThankYou(const std::string&) override { m_thanked = true; }
  ByteOrder ChooseConversion(const CXtvDrive& drive, int preset, bool* declined) override {
    m_runner.Progress().Pause();
    // --convert is the choice of the conversion; otherwise the preselection ("no conversion") is
    // what --yes takes.
    int other = drive.planner.dataByteOrder == ByteOrderBig ? ByteOrderLittle : ByteOrderBig;
    ByteOrder order = m_convert ? ChooseConversionOnTerminal(drive, other, true, declined, true)
                                : ChooseConversionOnTerminal(drive, preset, m_yes, declined, true);
    m_runner.Progress().Resume();
    return order;
  }
  void ConversionFinished(ConvertOutcome outcome) override {
    if (outcome == ConvertOutcome::Success) printf("\n%s\n%s\n", kConversionCompleteCaption, kConversionCompleteNotes);
  }
  bool Thanked() const { return m_thanked; }

 private:
  CCliJobRunner& m_runner;
  bool m_yes, m_convert;
  bool m_thanked = false;
};

// The size check's status line names window controls; the terminal names the options.
std::string CommandLineStatus(std::string text) {
  const std::string window = "Omit some recordings or select a different drive.";
  size_t at = text.find(window);
  if (at != std::string::npos)
    text.replace(at, window.size(), "Leave recordings out with --omit, or give another DEST.");
  return text;
}

// recordingLines: the marked recordings not copied whole ("Not copied: ...", "Copied with N unreadable
// sectors as zeros: ..."), shown even when quiet.
void PrintSummary(const JobSummary& s, bool thanked, const std::string& verified,
                  const std::vector<std::string>& recordingLines) {
  printf("%s\n", s.result.c_str());
  if (!verified.empty()) printf("%s.\n", verified.c_str());
  if (Globals().quiet) {
    for (const std::string& line : recordingLines) printf("%s\n", line.c_str());
    return;
  }
  printf("Elapsed %s, %s copied", FormatElapsed(static_cast<int64_t>(s.elapsedSeconds + 0.5)).c_str(),
         FormatBytes(s.bytesCopied).c_str());
  if (s.elapsedSeconds > 0) printf(", %.1f MB/s on average", s.MegabytesPerSecond());
  printf("\nRecordings: %u copied, %u left out\n", s.recordingsCopied, s.recordingsLeftOut);
  for (const std::string& line : recordingLines) printf("%s\n", line.c_str());
  if (s.unreadableSectors)
    printf("Source sectors that could not be read: %llu (zeros were written; the run log has their LBAs)\n",
           static_cast<unsigned long long>(s.unreadableSectors));
  else
    printf("Source sectors that could not be read: none\n");
  if (thanked) printf("Thank you for using Zarmo - %s\n", kProjectAddress);
}

}  // namespace

int CmdCopy(const CopyArgs& args) {
  if (auto* prompt = dynamic_cast<CTerminalPrompt*>(GetMessageBoxUi())) prompt->SetPreset(MakePreset(args));

  // Writing DEST must never write SOURCE, under whatever name: refused before anything is opened.
  std::string why;
  if (CSession::SameDisk(args.source, args.destination, &why)) {
    fprintf(stderr, "zarmo-cli: SOURCE and DEST are the same disk (%s)\n", why.c_str());
    return ExitStatus::Usage;
  }
  CCliJobRunner runner;
  CCopyView view(runner, args.yes, args.convert == 1);
  CSession session(&view);
  SourceScanResult scan;
  // A source disk is opened for reading only: the copy never writes it.
  if (!OpenAndScanSource(session, args.source, AccessRead, &scan)) return ExitStatus::Failure;
  if (!scan.Ok()) {
    fprintf(stderr, "%s\n", CommandLineScanMessage(scan, FirstPlatform()).c_str());
    return ExitStatus::Failure;
  }
  if (!Globals().quiet) fprintf(stderr, "%s\n", LayoutLine(session, scan).c_str());
  if (!args.only.empty()) {
    session.SetAllMarks(false);
    if (!MarkRecordings(session, args.only, true)) return ExitStatus::Usage;
  }
  if (!MarkRecordings(session, args.omit, false)) return ExitStatus::Usage;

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
        return ExitStatus::Declined;
      case DestinationCheck::SameAsSource:
        fprintf(stderr, "zarmo-cli: SOURCE and DEST are the same disk\n");
        return ExitStatus::Usage;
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
        return ExitStatus::Usage;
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
    fprintf(stderr, "%s\n", CommandLineStatus(size.status).c_str());
    return 1;
  }
  if (!session.ConfirmCopy()) {
    if (!size.status.empty() && size.startState != 1) fprintf(stderr, "%s\n", CommandLineStatus(size.status).c_str());
    fprintf(stderr, "Copy not started.\n");
    return ExitStatus::Declined;
  }

  SessionCopyOptions options;
  options.offerConversion = args.convert == 1 || (args.convert == -1 && isatty(STDIN_FILENO));
  options.verify = args.verify;
  if (runner.Run(session, [&] { return session.StartCopy(options); }) != 0) {
    fprintf(stderr, "zarmo-cli: the copy could not be started\n");
    return ExitStatus::Failure;
  }
  PrintSummary(session.LastJobSummary(), view.Thanked(), session.VerifySummary(), session.CopySummary());
  switch (session.CopyResult()) {
    case CopyJobResult::Succeeded:
      return ExitStatus::Success;
    case CopyJobResult::Aborted:
      return ExitStatus::Declined;
    default:
      return ExitStatus::Failure;
  }
}
