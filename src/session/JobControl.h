// SPDX-License-Identifier: GPL-3.0-or-later
// Asking to abort a running job, and the end routines shared by the copy and conversion jobs.
#pragma once

#include <functional>
#include <string>

class CJob;
class CJobBuffers;
class IMessageBoxUi;

// "Abort Copy: Are you sure?" (Yes/No, No default) through ui. Yes while job runs stops it.
// Returns whether the job is now asked to stop (false without a job).
bool ConfirmAbort(IMessageBoxUi* ui, CJob* job);

// What a front end does at a job's end besides the common steps: where its messages go, show a
// status text, and refill its drive lists.
struct JobEndHooks {
  IMessageBoxUi* ui = nullptr;
  std::function<void(const std::string& text)> status;
  std::function<void()> rescanDrives;
};

// The conversion job's end: the abort report, the rescan, the log rotation ("Convert terminated
// at ...") and the job marked as no longer running.
void OnConvertJobEnd(CJob& job, const JobEndHooks& hooks);
// The copy job's end: abort report, source-errors warning, rescan, the job's disk buffer and
// block copier released, log rotation ("Copy terminated at ..."), the job no longer running.
void OnCopyJobEnd(CJob& job, const JobEndHooks& hooks, CJobBuffers& buffers);
// The steps both job ends share; kind "Copy" or "Convert". releaseJobResources runs between the
// rescan and the log rotation; sourceErrorsWarning shows the source-errors warning when the job
// found errors on its source.
void FinishJob(CJob& job, const std::string& kind, const JobEndHooks& hooks, bool sourceErrorsWarning,
               const std::function<void()>& releaseJobResources);
