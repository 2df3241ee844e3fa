// SPDX-License-Identifier: GPL-3.0-or-later
// Prompts shown during a job: the time they stay open is added to PausedSeconds, so that the
// time-remaining estimate ignores time spent waiting for the user.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "uimodel/PromptId.h"

class CMessageBoxDialog;

// A plain message box (Mb:: style word) with the program's title; time open is paused time.
int TimedMessageBox(const std::string& text, uint32_t style);
// The same for a named prompt.
int TimedMessageBox(PromptId id, const std::string& text, uint32_t style);
// Runs a modal prompt; the seconds it takes are added to PausedSeconds.
int TimedModal(const std::function<int()>& run);
// Arms a 10-second countdown (buttons enabled) and runs the box as TimedModal does.
int TimedModalWithCountdown(CMessageBoxDialog& box);
