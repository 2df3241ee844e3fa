// SPDX-License-Identifier: GPL-3.0-or-later
// The words a front end shows at a copy job's end, from its figures (JobSummary).
#pragma once

#include <string>
#include <vector>

#include "session/SessionView.h"

// The summary's result in the user's language.
std::string ShownResult(const std::string& result);

// The result; where a resumed copy resumed ("Resumed at 62 %: 1.20 TB not read again"), or why an
// unfinished copy was not resumed; what was written where (or what became of an unfinished destination); the bytes,
// time and average speed; the recordings copied and left out, with a line for each marked one not
// copied whole (recordingLines); the source sectors that could not be read and where their list
// is; and the verification's outcome when there was one.
std::string JobSummaryText(const JobSummary& summary, const std::vector<std::string>& recordingLines,
                           const std::string& verified);
