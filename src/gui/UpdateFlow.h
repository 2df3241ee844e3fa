// SPDX-License-Identifier: GPL-3.0-or-later
// The window's update check: at start-up after the terms prompt, and from "Check for updates...".
#pragma once

#include <functional>

class CWorkerTask;
class QWidget;

// Runs a callback on a worker behind the modal wait dialog ("Please Wait..", Cancel allowed) and tells
// whether it ended with success. The window passes its wait dialog here.
using RunBehindWaitDialog = std::function<bool(std::function<bool(CWorkerTask&)>)>;

// At start-up: nothing without a server setting; the first time with one, the user is asked whether to
// check at every start (the answer is kept); then the check as the answer says. From the menu
// (atStartup false) the check always runs when a server is set. A failed check shows its message.
// Never runs while a job runs. True when the installer was started: the caller then ends the program.
bool RunUpdateCheck(QWidget* parent, bool atStartup, const RunBehindWaitDialog& runBehindWaitDialog);
