// SPDX-License-Identifier: GPL-3.0-or-later
// Asking to abort a running job, and the end routines shared by the copy and conversion jobs.
#pragma once

#include <functional>
#include <string>

class CJobBuffers;

// "Abort Copy: Are you sure?" (Yes/No, No default). Yes while a job runs sets AbortRequested.
// Returns whether an abort is now requested.
bool ConfirmAbort();

// What a front end does at a job's end besides the common steps: show a status text, and
// refill its drive lists.
struct JobEndHooks {
  std::function<void(const std::string& text)> status;
  std::function<void()> rescanDrives;
};

// The conversion job's end: the abort report, the rescan, the log rotation ("Convert terminated
// at ...") and the cleared job flags.
void OnConvertJobEnd(const JobEndHooks& hooks);
// The copy job's end: abort report, source-errors warning, rescan, the job's disk buffer and
// block copier released, log rotation ("Copy terminated at ..."), job flags cleared.
void OnCopyJobEnd(const JobEndHooks& hooks, CJobBuffers& buffers);
// The steps both job ends share; kind "Copy" or "Convert". releaseJobResources runs between the
// rescan and the log rotation; sourceErrorsWarning shows the source-errors warning when set.
void FinishJob(const std::string& kind, const JobEndHooks& hooks, bool sourceErrorsWarning,
               const std::function<void()>& releaseJobResources);
