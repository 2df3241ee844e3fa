// SPDX-License-Identifier: GPL-3.0-or-later
// zarmo-cli extract: write recordings' video streams out of a disk or image as .ts files, without
// restoring the disk.
#include <sys/stat.h>

#include <cstdio>

#include "cli/Commands.h"
#include "cli/JobRunner.h"
#include "cli/TerminalPrompt.h"
#include "session/AutoAnswers.h"
#include "session/Session.h"
#include "uimodel/MessageBoxDialog.h"

void PrintReadProblem(const DiskReadProblem& problem) {
  if (problem.check == DiskReadCheck::OpenFailed)
    fprintf(stderr, "zarmo-cli: cannot open %s: %s\n", problem.disk.c_str(), problem.reason.c_str());
  else
    fprintf(stderr, "zarmo-cli: %s: %s\n", problem.disk.c_str(), problem.reason.c_str());
}

int CmdExtract(const ExtractArgs& args) {
  const std::string& folder = args.folder;
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    fprintf(stderr, "zarmo-cli: %s is not a folder\n", folder.c_str());
    return 1;
  }
  // --bad-sectors skip or abort answers the failing-sector prompts (by their id) for the whole run.
  if (auto* prompt = dynamic_cast<CTerminalPrompt*>(GetMessageBoxUi())) {
    AutoAnswers answers;
    answers.badSectors = args.badSectors == "skip"    ? BadSectorAnswer::Skip
                         : args.badSectors == "abort" ? BadSectorAnswer::Abort
                                                      : BadSectorAnswer::Ask;
    prompt->SetPreset([answers](const CMessageBoxDialog& box) { return AutoAnswer(answers, box); });
  }

  CSession session;
  session.SetPlatform(FirstPlatform(), false);
  const DiskReadProblem problem = session.PrepareExtraction(args.disk, args.dirs, args.all);
  if (problem.check == DiskReadCheck::NoSuchRecording) {
    fprintf(stderr, "zarmo-cli: no recording with a video stream in directory %s\n", problem.reason.c_str());
    return 2;
  }
  if (!problem.Ok()) {
    PrintReadProblem(problem);
    return 1;
  }

  CCliJobRunner runner;
  if (runner.Run(session, [&] { return session.StartExtraction(folder); }) != 0) return 1;
  const ExtractOutcome& result = session.ExtractionResult();
  for (const std::string& path : result.written) printf("%s\n", path.c_str());
  for (const std::string& f : result.failures) fprintf(stderr, "zarmo-cli: could not extract %s\n", f.c_str());
  if (result.aborted) fprintf(stderr, "Extraction aborted.\n");
  return result.failed || result.aborted ? 1 : 0;
}
