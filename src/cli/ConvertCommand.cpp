// SPDX-License-Identifier: GPL-3.0-or-later
// zarmo-cli convert: the conversion choice as text, the confirmation, and the drive conversion
// job with progress on the terminal and Ctrl+C as the abort request.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/Progress.h"
#include "app/RunLog.h"
#include "cli/Commands.h"
#include "cli/JobRunner.h"
#include "convert/ConversionDialog.h"
#include "cli/TerminalPrompt.h"
#include "cli/TerminalText.h"
#include "convert/DriveConversion.h"
#include "session/AutoAnswers.h"
#include "session/Session.h"
#include "uimodel/MessageBoxDialog.h"
#include "xtvfs/XtvDrive.h"

namespace {

// The window's advice in the confirmation, as the command line says it.
std::string CommandLineWording(std::string text) {
  // TRANSLATORS: a part of the conversion's confirmation: translate it as you did there.
  const std::string window = Tr(
      "please click Cancel and select Start Copy instead.\nYou will be asked if you want to convert the destination "
      "disk at the end of the copy process.");
  size_t at = text.find(window);
  if (at != std::string::npos)
    text.replace(at, window.size(),
                 Tr("answer Cancel and give --convert to 'zarmo-cli copy' instead:\nthe new disk is converted at the "
                    "end of the copy."));
  return text;
}

// Prints a multi-line text with every line indented, wrapped to the terminal.
void PrintIndented(const std::string& text, const std::string& indent) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    printf("%s\n", WrapForTerminal(stdout, indent + text.substr(start, end - start), indent).c_str());
    start = end + 1;
  }
}

void PrintChoice(const CConversionDialog& dialog) {
  using namespace ConversionControl;
  for (int id : {0, static_cast<int>(Intro), static_cast<int>(Advice)})
    printf("%s\n\n", WrapForTerminal(stdout, dialog.Text(id)).c_str());
  auto option = [&](int id) {
    char mark[32];
    snprintf(mark, sizeof mark, "  [%c] %d) ", dialog.CheckedButton() == id ? 'x' : ' ', id - SameBox + 1);
    const std::string indent(strlen(mark), ' ');
    std::string text = dialog.Text(id);
    size_t firstLine = text.find('\n');
    printf("%s\n", WrapForTerminal(stdout, mark + text.substr(0, firstLine), indent).c_str());
    if (firstLine != std::string::npos) PrintIndented(text.substr(firstLine + 1), indent);
  };
  printf("%s\n", dialog.Text(CompatibleHeading).c_str());
  option(SameBox);
  option(ThisOrder);
  printf("%s\n", dialog.Text(ConversionHeading).c_str());
  option(OtherOrder);
  printf("\n");
}

// Reads 1, 2 or 3 from standard input; an empty line or the end of input keeps the preselection.
void AskChoice(CConversionDialog& dialog) {
  char line[64];
  for (;;) {
    int preselected = dialog.CheckedButton() ? dialog.CheckedButton() - ConversionControl::SameBox + 1 : 0;
    printf(Tr("Choose 1, 2 or 3 [%d]: "), preselected);
    fflush(stdout);
    if (!fgets(line, sizeof line, stdin)) {
      printf("\n");
      return;
    }
    std::string answer(line);
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r' || answer.back() == ' '))
      answer.pop_back();
    if (answer.empty()) return;
    if (answer == "1" || answer == "2" || answer == "3") {
      dialog.Check(ConversionControl::SameBox + (answer[0] - '1'));
      return;
    }
    fputs(Tr("Please answer 1, 2 or 3.\n"), stdout);
  }
}

// Prints each stage of the job: the status texts on standard output, and the abort report.
class CConvertView : public ISessionView {
 public:
  void JobStatus(const std::string& text) override { printf("%s\n", text.c_str()); }
};

}  // namespace

ByteOrder ChooseConversionOnTerminal(const CXtvDrive& drive, int preset, bool yes, bool* cancelled,
                                     bool destination) {
  *cancelled = false;
  if (yes && drive.planner.dataByteOrder == ByteOrderUnknown) {
    // Guessing wrong would reverse the files that are already right: a person must choose.
    fputs(Tr("The byte order of this disk's data files is not known: run without --yes to choose and confirm.\n"), stdout);
    *cancelled = true;
    return ByteOrderUnknown;
  }
  CConversionDialog dialog(drive);
  dialog.SetPreset(preset);
  dialog.Show();
  PrintChoice(dialog);
  if (!yes) AskChoice(dialog);
  dialog.End(true);
  if (dialog.Result() == 0) {
    fputs(Tr("No conversion: the data files stay as they are.\n"), stdout);
    return ByteOrderUnknown;
  }
  ByteOrder target = static_cast<ByteOrder>(dialog.Result());
  std::string confirm = destination ? DestinationConversionConfirmText(target, drive.friendlyName)
                                    : CommandLineWording(SourceConversionConfirmText(target));
  if (yes) {
    printf("%s\n\n", WrapForTerminal(stdout, confirm).c_str());
  } else {
    CMessageBoxDialog box(PromptId::ConvertSourceConfirm, confirm, kAppTitle, Mb::OkCancel | Mb::DefButton2);
    if (box.DoModal(RunPrompt()) != IdOk) {
      fputs(Tr("Conversion cancelled: the disk was not changed.\n"), stdout);
      *cancelled = true;
      return ByteOrderUnknown;
    }
  }
  return target;
}

int CmdConvert(const DiskArgs& args) {
  const std::string& disk = args.disk;
  const bool yes = args.yes;
  const int platform = FirstPlatform();
  // --yes also answers the job's own questions by their id (finishing an unfinished conversion).
  if (CTerminalPrompt* prompt = RunPrompt(); prompt && yes) {
    AutoAnswers answers;
    answers.yes = true;
    prompt->SetPreset([answers, next = prompt->GetPreset()](const CMessageBoxDialog& box) {
      int answer = AutoAnswer(answers, box);
      return answer != 0 || !next ? answer : next(box);
    });
  }

  CConvertView view;
  CSession session(&view);
  PrepareSession(session);
  SourceScanResult result;
  if (!OpenAndScanSource(session, disk, AccessRead | AccessWrite, &result)) return ExitStatus::Failure;
  if (!result.stopped.empty()) {
    fprintf(stderr, "%s\n", result.stopped.c_str());
    return ExitStatus::Failure;
  }
  const int scan = result.planner;
  const CXtvDrive& drive = *session.Source();
  if (result.probe != 1) {
    fprintf(stderr, Tr("zarmo-cli: %s holds no valid XTVFS volume\n"), disk.c_str());
    return 1;
  }
  if (scan == 1) {
    // TRANSLATORS: the layout line, the byte order (little or big) and the number of recordings.
    printf(Tr("%s\nPlanner: %s-endian data files, %zu recordings\n\n"), LayoutLine(session, result).c_str(),
           ByteOrderWord(drive.planner.dataByteOrder), drive.planner.recordings.Size());
  } else if (drive.planner.dataByteOrder == ByteOrderUnknown) {
    printf("%s\n\n", WrapForTerminal(stdout, CommandLineScanMessage(result, platform) + "\n\n" +
                                                 Tr("The planner could not be read; the data files are taken to be "
                                                    "little-endian."))
                         .c_str());
  } else {
    // The planner's signature gave its byte order even though its layout was not recognised.
    // TRANSLATORS: the scan's message, then the byte order (little or big).
    printf(Tr("%s\n\nThe planner's data files are %s-endian.\n\n"),
           WrapForTerminal(stdout, CommandLineScanMessage(result, platform)).c_str(),
           ByteOrderWord(drive.planner.dataByteOrder));
  }
  bool cancelled = false;
  // As the format list does: the preset is the order the disk is not in now.
  int preset = drive.planner.dataByteOrder == ByteOrderBig ? ByteOrderLittle : ByteOrderBig;
  // A conversion cut short is finished (to its own target) instead of offering a new one.
  const int finish = session.OfferUnfinishedSourceConversion();
  if (finish == -2) return ExitStatus::Failure;  // an unusable journal: the disk may be half converted
  if (finish < 0) return ExitStatus::Declined;
  if (finish == 0 && ChooseConversionOnTerminal(drive, preset, yes, &cancelled) == ByteOrderUnknown) {
    // --yes refusing to guess is a failure; a person declining is not.
    if (cancelled && yes) return ExitStatus::Failure;
    return cancelled ? ExitStatus::Declined : ExitStatus::Success;
  }

  // The job and its end (the abort report, the log rotation) run on the session's worker; the first
  // Ctrl+C asks whether to abort, as the copy's does, and a second one stops after the current file.
  CCliJobRunner runner(stdout);
  std::string last;
  runner.SetProgressListener([&last](const ProgressSnapshot& s) {
    if (s.statusText == last || Globals().quiet) return;
    last = s.statusText;
    printf("%s\n", s.statusText.c_str());
    fflush(stdout);
  });
  if (runner.Run(session, [&] { return session.StartSourceConversion(); }) != 0) return ExitStatus::Failure;
  if (session.ConvertResult() == ConvertOutcome::Aborted) return ExitStatus::Declined;
  if (session.ConvertResult() != ConvertOutcome::Success) return ExitStatus::Failure;
  printf("\n%s\n%s\n", Tr(kConversionCompleteCaption), WrapForTerminal(stdout, Tr(kConversionCompleteNotes)).c_str());
  return 0;
}
