// --bad-sectors for every command that reads a disk, and the bounded retries of an unattended run.
#include "app/JobState.h"
#include "cli/Commands.h"
#include "cli/TerminalPrompt.h"
#include "session/AutoAnswers.h"
#include "widgets/MessageBox.h"

#include <cstdio>

#include <unistd.h>

namespace {
constexpr int kUnattendedRetries = 3;
}

bool TakeBadSectorsOption(const std::string& command, Args& args) {
  std::string value = "retry";
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--bad-sectors") continue;
    if (i + 1 >= args.size() || (args[i + 1] != "retry" && args[i + 1] != "skip" && args[i + 1] != "abort")) {
      if (command == "copy") break;  // its own parser prints its usage
      fprintf(stderr, "zarmo-cli: --bad-sectors takes retry, skip or abort\n");
      return false;
    }
    value = args[i + 1];
    // copy parses the option itself (its preset also answers its other prompts).
    if (command != "copy") {
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      --i;
    }
  }
  AutoAnswers answers;
  answers.badSectors = value == "skip" ? BadSectorAnswer::Skip : value == "abort" ? BadSectorAnswer::Abort
                                                                                  : BadSectorAnswer::Ask;
  if (command != "copy" && answers.badSectors != BadSectorAnswer::Ask)
    if (auto* prompt = dynamic_cast<CTerminalPrompt*>(GetMessageBoxUi()))
      prompt->SetPreset([answers](const CMessageBoxDialog& box) { return AutoAnswer(answers, box); });
  // Nobody can answer a retry prompt without a terminal: a failing sector is retried a few times, then the job ends.
  if (answers.badSectors == BadSectorAnswer::Ask && !isatty(STDIN_FILENO))
    SetBadSectorRetries(kUnattendedRetries, "Give --bad-sectors skip to go past unreadable sectors.");
  return true;
}
