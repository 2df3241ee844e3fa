// SPDX-License-Identifier: GPL-3.0-or-later
// Answers for unattended runs. The front end's: Yes/OK to the copy's warnings, its confirmation
// and the disk initialisation, chosen by the prompt's id. The jobs': what every job of a session
// starts with, fixed answers to the failing-sector problems in its prompt port and the retries of
// a run nobody can answer for.
#pragma once

#include <string>

class CJob;
class CMessageBoxDialog;
enum class PromptId;

enum class BadSectorAnswer { Ask, Skip, Abort };

struct AutoAnswers {
  bool yes = false;
};

// The button to press for box, or 0 to ask as usual.
int AutoAnswer(const AutoAnswers& answers, const CMessageBoxDialog& box);
// Whether --yes answers the prompt (the warnings, the confirmations, preparing a disk, starting over,
// a new table, finishing a conversion, resuming a copy); going on with a volume in use is not.
bool YesAnswers(PromptId id);

// What each job a session makes starts with.
struct JobPolicy {
  // Skip: a failing source sector is passed over (zeros written, counted); Abort: it ends the job.
  BadSectorAnswer badSectors = BadSectorAnswer::Ask;
  // With Ask: a failing sector is retried this many times without a question, then the job stops
  // naming it, with advice added (0: the question is asked).
  int badSectorRetries = 0;
  std::string retryAdvice;
};
// Sets job's fixed answers and retries from policy.
void ApplyJobPolicy(const JobPolicy& policy, CJob& job);

// Whether Yes (or OK) to the prompt leads to a write on a disk: the initialisation, the boot
// record repair, starting over on an unfinished copy, a new partition table or type, the copy's
// warnings and confirmation, a conversion, and going on with a disk in use.
bool PromptWrites(PromptId id);
// The answer when nobody can be asked (no terminal, no --yes): No or Cancel for a prompt that
// writes, whatever its default; else 0 (the box's default applies).
int UnattendedAnswer(const CMessageBoxDialog& box);
