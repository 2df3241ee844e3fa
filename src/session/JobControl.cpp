// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/JobControl.h"

#include "app/JobState.h"
#include "app/RunLog.h"
#include "uimodel/MessageBoxDialog.h"
#include "uimodel/TimedPrompt.h"
#include "xtvfs/JobBuffers.h"

bool ConfirmAbort() {
  CMessageBoxDialog box(PromptId::AbortConfirm, "Abort Copy: Are you sure?", kAppTitle, Mb::YesNo | Mb::IconQuestion | Mb::DefButton2);
  if (box.DoModal() == IdYes && JobRunning) {
    AbortRequested = true;
    return true;
  }
  return AbortRequested;
}

void FinishJob(const std::string& kind, const JobEndHooks& hooks, bool sourceErrorsWarning,
               const std::function<void()>& releaseJobResources) {
  if (AbortRequested && !JobStopReason().empty()) {
    // A fault stopped the job, not the user: the job's result names it, once.
    LogPrintf("%s stopped by a fault\n", kind.c_str());
  } else if (AbortRequested) {
    LogPrintf("%s aborted\n", kind.c_str());
    if (hooks.status) hooks.status(kind + " aborted.");
  }
  if (sourceErrorsWarning && SourceErrorsDetected) {
    CMessageBoxDialog box(
        PromptId::SourceErrorsWarning,
        "Serious errors were detected on your source disk.  Zarmo has attempted to correct these errors on the "
        "destination ONLY.  We strongly recommended that the source disk should NOT be used in your satellite box "
        "until these errors are corrected.  Doing so risks possible loss of recordings or further recording "
        "corruptions.\n\nIf you wish to continue using the source disk, please test your destination disk to check "
        "all recordings have been transferred successfully.  You can then reverse the copy process to correct the "
        "errors on the source disk.  Alternatively if the source disk is no longer to be used, then no further "
        "action is necessary.",
        kAppTitle, Mb::Ok | Mb::IconExclamation);
    // The time the warning waits for its OK is not the job's.
    TimedModal([&] { return box.DoModal(); });
  }
  if (hooks.rescanDrives) hooks.rescanDrives();
  if (releaseJobResources) releaseJobResources();
  RotateRunLog(kind);
  EndJobState();
}

void OnConvertJobEnd(const JobEndHooks& hooks) { FinishJob("Convert", hooks, false, nullptr); }

void OnCopyJobEnd(const JobEndHooks& hooks, CJobBuffers& buffers) {
  FinishJob("Copy", hooks, true, [&buffers] { buffers.Release(); });
}
