// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/JobControl.h"

#include "app/Language.h"
#include "app/RunLog.h"
#include "job/Job.h"
#include "uimodel/MessageBoxDialog.h"
#include "xtvfs/JobBuffers.h"

// Asks the user whether to stop a running job, and carries out the closing steps when a copy or
// conversion ends. The two meet in the job's own flags: a confirmed abort only requests a stop,
// and the end routine later reads that request to choose what to report. Both end routines pass
// through one shared sequence, differing in the source warning and in what they release.
bool ConfirmAbort(IMessageBoxUi* ui, CJob* job) {
  CMessageBoxDialog box(PromptId::AbortConfirm, Tr("Abort Copy: Are you sure?"), kAppTitle, Mb::YesNo | Mb::IconQuestion | Mb::DefButton2);
  // Running is read after the box closes, since the job may end while the question is open; a Yes
  // then requests nothing.
  if (box.DoModal(ui) == IdYes && job && job->Running()) {
    job->RequestStop();
    return true;
  }
  // A No still returns true if a stop had already been requested.
  return job && job->StopRequested();
}

void FinishJob(CJob& job, const std::string& kind, const JobEndHooks& hooks, bool sourceErrorsWarning,
               const std::function<void()>& releaseJobResources) {
  if (job.StopRequested() && !job.StopReason().empty()) {
    // A fault stopped the job, not the user: the job's result names it, once.
    LogPrintf("%s stopped by a fault\n", kind.c_str());
  } else if (job.StopRequested()) {
    LogPrintf("%s aborted\n", kind.c_str());
    if (hooks.status) hooks.status(kind == "Convert" ? Tr("Convert aborted.") : kind == "Copy" ? Tr("Copy aborted.") : kind + " aborted.");
  }
  if (sourceErrorsWarning && job.SourceErrors()) {
    CMessageBoxDialog box(
        PromptId::SourceErrorsWarning,
        Tr("Serious errors were detected on your source disk.  Zarmo has attempted to correct these errors on the "
        "destination ONLY.  We strongly recommended that the source disk should NOT be used in your satellite box "
        "until these errors are corrected.  Doing so risks possible loss of recordings or further recording "
        "corruptions.\n\nIf you wish to continue using the source disk, please test your destination disk to check "
        "all recordings have been transferred successfully.  You can then reverse the copy process to correct the "
        "errors on the source disk.  Alternatively if the source disk is no longer to be used, then no further "
        "action is necessary."),
        kAppTitle, Mb::Ok | Mb::IconExclamation);
    // The time the warning waits for its OK is not the job's.
    job.Prompts().Timed([&] { return box.DoModal(hooks.ui); });
  }
  if (hooks.rescanDrives) hooks.rescanDrives();
  // Calling an empty std::function throws, hence the test: the conversion passes nullptr here.
  if (releaseJobResources) releaseJobResources();
  // A job with a log of its own ends that one; the window's jobs rotate the program's run log.
  if (CJobLog* log = job.Log())
    log->End();
  else
    RotateRunLog(kind);
  // Comes last, so the job counts as running through the warning, the rescan and the log's end;
  // ConfirmAbort goes by this flag.
  job.SetRunning(false);
}

void OnConvertJobEnd(CJob& job, const JobEndHooks& hooks) { FinishJob(job, "Convert", hooks, false, nullptr); }

void OnCopyJobEnd(CJob& job, const JobEndHooks& hooks, CJobBuffers& buffers) {
  // Capturing by reference is enough, as FinishJob calls the lambda before it returns.
  FinishJob(job, "Copy", hooks, true, [&buffers] { buffers.Release(); });
}
