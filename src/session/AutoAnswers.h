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
