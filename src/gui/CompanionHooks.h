// SPDX-License-Identifier: GPL-3.0-or-later
// The window's hooks filled with the program's own companions: about box, tip of the day, disk
// tool, help, thank-you dialog, conversion choice and update check.
#pragma once

#include "gui/WindowHooks.h"

// *helpParent is read when help is asked for, so it may be set after the window is made.
WindowHooks MakeCompanionHooks(QWidget* const* helpParent);
