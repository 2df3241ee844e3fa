// SPDX-License-Identifier: GPL-3.0-or-later
// --bad-sectors for every command that reads a disk, and the bounded retries of an unattended run:
// the job policy every session of the command gets, with the terminal's prompts.
#include "app/Language.h"
#include "cli/Commands.h"
#include "cli/TerminalPrompt.h"
#include "session/AutoAnswers.h"
#include "session/Session.h"

#include <unistd.h>

namespace {
constexpr int kUnattendedRetries = 3;
// The running command's: one command runs per RunCli.
JobPolicy g_policy;
CTerminalPrompt* g_prompt = nullptr;
}  // namespace

void ApplyBadSectorsOption(const std::string& value) {
  g_policy = JobPolicy();
  g_policy.badSectors = value == "skip" ? BadSectorAnswer::Skip : value == "abort" ? BadSectorAnswer::Abort
                                                                                   : BadSectorAnswer::Ask;
  // Nobody can answer a retry prompt without a terminal: a failing sector is retried a few times, then the job ends.
  if (g_policy.badSectors == BadSectorAnswer::Ask && !isatty(STDIN_FILENO)) {
    g_policy.badSectorRetries = kUnattendedRetries;
    // English here, for the run log; the job's message shows it translated.
    g_policy.retryAdvice = N_("Give --bad-sectors skip to go past unreadable sectors.");
  }
}

void ClearJobPolicy() { g_policy = JobPolicy(); }

void SetRunPrompt(CTerminalPrompt* prompt) { g_prompt = prompt; }
CTerminalPrompt* RunPrompt() { return g_prompt; }

void PrepareSession(CSession& session) {
  session.SetMessageBoxUi(g_prompt);
  session.SetJobPolicy(g_policy);
}
