// SPDX-License-Identifier: GPL-3.0-or-later
// --bad-sectors for every command that reads a disk, and the bounded retries of an unattended run.
#include "app/JobState.h"
#include "cli/Commands.h"
#include "cli/TerminalPrompt.h"
#include "session/AutoAnswers.h"
#include "uimodel/MessageBoxDialog.h"

#include <unistd.h>

namespace {
constexpr int kUnattendedRetries = 3;
}

void ApplyBadSectorsOption(const std::string& value, bool preset) {
  AutoAnswers answers;
  answers.badSectors = value == "skip" ? BadSectorAnswer::Skip : value == "abort" ? BadSectorAnswer::Abort
                                                                                  : BadSectorAnswer::Ask;
  if (preset && answers.badSectors != BadSectorAnswer::Ask)
    if (auto* prompt = dynamic_cast<CTerminalPrompt*>(GetMessageBoxUi()))
      prompt->SetPreset([answers](const CMessageBoxDialog& box) { return AutoAnswer(answers, box); });
  // Nobody can answer a retry prompt without a terminal: a failing sector is retried a few times, then the job ends.
  if (answers.badSectors == BadSectorAnswer::Ask && !isatty(STDIN_FILENO))
    SetBadSectorRetries(kUnattendedRetries, "Give --bad-sectors skip to go past unreadable sectors.");
}
