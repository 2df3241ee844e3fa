// SPDX-License-Identifier: GPL-3.0-or-later
// Answers for unattended runs, chosen by the prompt's id: Yes/OK to the copy's warnings, its
// confirmation and the disk initialisation, and a fixed answer to the failing-sector prompts.
#pragma once

class CMessageBoxDialog;

enum class BadSectorAnswer { Ask, Skip, Abort };

struct AutoAnswers {
  bool yes = false;
  BadSectorAnswer badSectors = BadSectorAnswer::Ask;
};

// The button to press for box, or 0 to ask as usual. Aborting a video transfer also sets
// AbortRequested (the video prompts have no Abort button).
int AutoAnswer(const AutoAnswers& answers, const CMessageBoxDialog& box);

enum class PromptId;

// Whether Yes (or OK) to the prompt leads to a write on a disk: the initialisation, the boot
// record repair, starting over on an unfinished copy, a new partition table or type, the copy's
// warnings and confirmation, a conversion, and going on with a disk in use.
bool PromptWrites(PromptId id);
// The answer when nobody can be asked (no terminal, no --yes): No or Cancel for a prompt that
// writes, whatever its default; else 0 (the box's default applies).
int UnattendedAnswer(const CMessageBoxDialog& box);
