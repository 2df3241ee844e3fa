// SPDX-License-Identifier: GPL-3.0-or-later
// zarmo-cli copy: copy a recorder disk to an unpartitioned disk, back it up to a new image file,
// or restore an image, with the same checks, prompts and job as the window.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cli/Commands.h"
#include "cli/JobRunner.h"
#include "cli/TerminalPrompt.h"
#include "cli/TerminalText.h"
#include "session/AutoAnswers.h"
#include "session/JobReport.h"
#include "session/Session.h"
#include "xtvfs/XtvDrive.h"

namespace {

bool MarkRecordings(CSession& session, const std::vector<std::string>& names, bool mark) {
  for (const std::string& name : names)
    if (!session.SetMarkByDirectory(name, mark)) {
      fprintf(stderr, Tr("zarmo-cli: no recording in directory %s\n"), name.c_str());
      return false;
    }
  return true;
}

// Answers for unattended runs: --yes for the warnings, the confirmation and the initialisation (the
// failing-sector problems are the jobs' own, from --bad-sectors).
CTerminalPrompt::Preset MakePreset(const CopyArgs& args) {
  AutoAnswers answers;
  answers.yes = args.yes;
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
    // what --yes takes. The session counts the time the choice waits for the user as paused.
    int other = drive.planner.dataByteOrder == ByteOrderBig ? ByteOrderLittle : ByteOrderBig;
    ByteOrder order = m_convert ? ChooseConversionOnTerminal(drive, other, true, declined, true)
                                : ChooseConversionOnTerminal(drive, preset, m_yes, declined, true);
    m_runner.Progress().Resume();
    return order;
  }
  void ConversionFinished(ConvertOutcome outcome) override {
    if (outcome == ConvertOutcome::Success)
      printf("\n%s\n%s\n", Tr(kConversionCompleteCaption), WrapForTerminal(stdout, Tr(kConversionCompleteNotes)).c_str());
  }
  bool Thanked() const { return m_thanked; }

 private:
  CCliJobRunner& m_runner;
  bool m_yes, m_convert;
  bool m_thanked = false;
};

// A text with %1, %2, ... filled in from values in one pass (a value's own "%2" stays as it is);
// a translation may put them in any order.
std::string Fill(const std::string& text, const std::vector<std::string>& values) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t n = i + 1 < text.size() ? static_cast<size_t>(text[i + 1] - '1') : values.size();
    if (text[i] == '%' && n < values.size() && n < 9) {
      out += values[n];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// What each refusal of DEST prints (%1 DEST, %2 what it holds or who writes it) and the exit status it
// gives; translated where it is printed.
struct DestinationOutcome {
  DestinationCheck check;
  int status;
  const char* text;
};
const DestinationOutcome kDestinationOutcomes[] = {
    {DestinationCheck::HoldsOtherData, ExitStatus::Failure, N_("zarmo-cli: %1 holds %2; Zarmo leaves it alone")},
    {DestinationCheck::InUse, ExitStatus::Failure, N_("zarmo-cli: %1 is in use (mounted, or held by another program)")},
    {DestinationCheck::HeldByJob, ExitStatus::Failure, N_("zarmo-cli: %1 is in use by %2; try again when that job has ended")},
    {DestinationCheck::BeingWritten, ExitStatus::Failure,
     N_("zarmo-cli: %1 is being written by %2; try again when that copy has ended")},
    {DestinationCheck::Declined, ExitStatus::Declined, N_("Copy not started.")},
    {DestinationCheck::SameAsSource, ExitStatus::Usage, N_("zarmo-cli: SOURCE and DEST are the same disk")},
    {DestinationCheck::NotUnpartitioned, ExitStatus::Failure,
     N_("zarmo-cli: %1 is not an unpartitioned disk; delete its partitions first")},
    {DestinationCheck::ImageExists, ExitStatus::Failure, N_("zarmo-cli: %1 exists; give --overwrite to replace it")},
    {DestinationCheck::NotRegularFile, ExitStatus::Failure,
     N_("zarmo-cli: %1 exists and is not a regular file; it is never replaced")},
    {DestinationCheck::ImageCreateFailed, ExitStatus::Failure, N_("zarmo-cli: could not create the image file %1")},
};

// Prints why DEST was refused; returns the exit status.
int RefuseDestination(const CSession& session, const std::string& destination, DestinationCheck check) {
  if (check == DestinationCheck::OpenFailed) {
    PrintOpenError(destination, session.LastOpenError(), true);
    return ExitStatus::Failure;
  }
  for (const DestinationOutcome& outcome : kDestinationOutcomes)
    if (outcome.check == check) {
      fprintf(stderr, "%s\n", Fill(Tr(outcome.text), {destination, session.DestinationProblem()}).c_str());
      return outcome.status;
    }
  fprintf(stderr, Tr("zarmo-cli: %s cannot be the destination\n"), destination.c_str());
  return ExitStatus::Failure;
}

// --size against the range the destination allows; "" when it may be used (or when nothing fits,
// which the space check then explains). The range runs from the smallest partition that holds what
// is kept, and never under 20 GB, to the whole disk.
std::string SizeProblem(const SessionSize& size, long long gb, const std::string& destination) {
  if (size.image)
    // TRANSLATORS: %1 is the image's size ("1.50 GB").
    return Fill(Tr("zarmo-cli: --size applies only to a disk: an image file is made as large as the recordings kept "
                   "and the box's files need (here %1)"),
                {FormatBytes(size.destinationBytes)});
  if (size.smallestGb < 0) return "";
  const long long lowest = std::max<long long>(size.low, size.smallestGb);
  if (gb >= lowest && gb <= size.high) return "";
  if (size.high < 20)
    // TRANSLATORS: %1 is the disk, %2 its size.
    return Fill(Tr("zarmo-cli: --size cannot be chosen for %1: a disk under 20 GB is used whole (here %2)"),
                {destination, FormatBytes(size.destinationBytes)});
  const std::string why = size.smallestGb > size.low ? Tr("the smallest that holds the recordings kept and the box's files")
                                                     : Tr("the smallest partition Zarmo makes");
  // TRANSLATORS: %1 and %3 are sizes in GB, %2 why the smallest is what it is, %4 the disk.
  return Fill(Tr("zarmo-cli: --size must be from %1 GB (%2) to %3 GB (the whole of %4)"),
              {std::to_string(lowest), why, std::to_string(size.high), destination});
}

// The failed space check, with the amounts and what the user can do about it.
std::string SpaceProblem(const SessionSize& size, const std::string& destination) {
  const std::string needed = size.neededBytes ? FormatBytes(size.neededBytes) : Tr("more than 2 TB");
  if (size.image)
    // TRANSLATORS: %1 is the space needed, %2 the space free.
    return Fill(Tr("Insufficient disk space for image file.\nThe image needs %1, and its folder has %2 free. "),
                {needed, FormatBytes(size.availableBytes)}) +
           Tr("Leave recordings out with --omit, or give a DEST in a folder with more room.");
  // TRANSLATORS: %1 is the space needed, %2 the disk, %3 its size.
  return Fill(Tr("Insufficient space on destination drive.\nThe recordings kept and the box's files need %1, "
                 "and %2 holds %3. Leave recordings out with --omit, or use a bigger disk."),
              {needed, destination, FormatBytes(size.destinationBytes)});
}

// The summary in the window's words (JobSummaryText); quiet, only the result, the verification and
// the marked recordings not copied whole ("Not copied: ...", "Copied with N unreadable sectors as
// zeros: ...").
void PrintSummary(const JobSummary& s, bool thanked, const std::string& verified,
                  const std::vector<std::string>& recordingLines) {
  if (Globals().quiet) {
    printf("%s\n", ShownResult(s.result).c_str());
    if (!verified.empty()) printf("%s.\n", verified.c_str());
    for (const std::string& line : recordingLines) printf("%s\n", line.c_str());
    return;
  }
  printf("%s\n", JobSummaryText(s, recordingLines, verified).c_str());
  // The window's thank-you, for a person at a terminal; scripts' output ends with the figures.
  if (thanked && isatty(STDOUT_FILENO)) printf(Tr("Thank you for using Zarmo - %s\n"), kProjectAddress);
}

}  // namespace

int CmdCopy(const CopyArgs& args) {
  if (CTerminalPrompt* prompt = RunPrompt()) prompt->SetPreset(MakePreset(args));

  // Writing DEST must never write SOURCE, under whatever name: refused before anything is opened.
  std::string why;
  if (CSession::SameDisk(args.source, args.destination, &why)) {
    fprintf(stderr, Tr("zarmo-cli: SOURCE and DEST are the same disk (%s)\n"), Tr(why.c_str()));
    return ExitStatus::Usage;
  }
  CCliJobRunner runner;
  CCopyView view(runner, args.yes, args.convert == 1);
  CSession session(&view);
  PrepareSession(session);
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

  // An unfinished copy to DEST is offered when the copy is confirmed, unless --restart starts it over.
  session.SetRestart(args.restart);
  const bool diskDestination = CSession::IsDiskArgument(args.destination);
  const DestinationCheck check = diskDestination ? session.OpenDestination(args.destination, true)
                                                 : session.CreateDestinationImage(args.destination, args.overwrite);
  if (check != DestinationCheck::Ok) return RefuseDestination(session, args.destination, check);

  // An image file that no copy starts on is deleted when the session drops it.
  const SessionSize& size = session.Size();
  if (args.sizeGb >= 0) {
    const std::string problem = SizeProblem(size, args.sizeGb, args.destination);
    if (!problem.empty()) {
      fprintf(stderr, "%s\n", problem.c_str());
      return ExitStatus::Usage;
    }
    session.SetSizeGb(static_cast<uint32_t>(args.sizeGb));
  }
  if (size.startState != 1) {
    fprintf(stderr, "%s\n", SpaceProblem(size, args.destination).c_str());
    return ExitStatus::Failure;
  }
  if (!session.ConfirmCopy()) {
    if (size.startState != 1) fprintf(stderr, "%s\n", SpaceProblem(size, args.destination).c_str());
    fputs(Tr("Copy not started.\n"), stderr);
    return ExitStatus::Declined;
  }

  SessionCopyOptions options;
  options.offerConversion = args.convert == 1 || (args.convert == -1 && isatty(STDIN_FILENO));
  options.verify = args.verify;
  if (runner.Run(session, [&] { return session.StartCopy(options); }) != 0) {
    fputs(Tr("zarmo-cli: the copy could not be started\n"), stderr);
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
