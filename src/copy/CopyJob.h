// SPDX-License-Identifier: GPL-3.0-or-later
// The copy job: builds a new XTVFS volume on the destination holding the source's files and the
// recordings marked for copy. One sequence serves a disk copy, a backup to an image file and a
// restore from one. It runs on a worker thread; the front end shows its progress and prompts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "xtvfs/RecordingList.h"

class CCopyResume;
class CJob;
class CJobBuffers;
class CXtvDrive;

// Incomplete: the job went through and the destination is kept (a new image under its name), but
// marked recordings are missing from it; the job's text names how many, the summary lines which.
enum class CopyJobResult { Succeeded, Incomplete, Failed, Aborted };

// "Backup" when the destination is an image file, else "Restore" when the source is one, else "Copy".
std::string CopyJobKind(const CXtvDrive& source, const CXtvDrive& destination);

struct CopyJobOptions {
  // The recordings of the source's list the copy leaves out (the front end's choice: the session
  // makes it from the grid's or --omit's marks). Every other recording the list holds is copied.
  RecordingSet leftOut;
  // The longest wait for the kernel to show the new partition of a block device (none for an image).
  uint32_t partitionWaitMs = 10000;
  // The thank-you dialog after a success, with its caption ("Drive Copy Complete"); none: nothing shown.
  std::function<void(const std::string& caption)> thankYou;
  // Offers the data-file conversion for the new disk after a copy or restore (not a backup): the
  // front end asks and, when the user wants it, converts the destination in this thread. None:
  // no conversion is offered (logged).
  std::function<void(CXtvDrive& destination)> offerConversion;
  // Reads the destination back after the commit and compares it with the hashes taken of the
  // source while copying ("Verify after copy"); a difference fails the job.
  bool verify = false;
  // The verification's outcome ("Verification passed: ..."), for the front end's summary.
  std::function<void(const std::string& summary)> verified;
  // Runs between the commit and the read-back checks (tests damage the destination there).
  std::function<void(CXtvDrive& destination)> beforeVerify;
  // Called after the last write of a job that went through: an image written under a temporary
  // name takes its own name here. A text (why it did not) fails the job with it; "" goes on. None:
  // nothing to do.
  std::function<std::string(CXtvDrive& destination)> keepDestination;
  // Reads the new volume's planner back after the commit: the job fails unless it lists every
  // recording copied. For a source whose planner the scan read (the session's jobs).
  bool verifyPlanner = false;
  // Filled with a line for every marked recording the job did not copy whole (not copied, copied
  // with unreadable sectors as zeros, or copied but not listed by the planner read back, which then
  // counts as not copied), for the front end's summary. None: only logged.
  std::vector<std::string>* summary = nullptr;
  // The copy's resume journal (copy/CopyResume.h): with one that continues an unfinished copy the
  // job first checks what that copy wrote (a destination written by something else since starts
  // over: an image file emptied first) and copies only the chains it did not write; every job
  // records each chain once it is on the destination. Its journal is kept (KeepForResume) when
  // the job stops while it writes, having written something; else it goes (also when the checks
  // of a whole destination fail, or its keeping does). None: no journal.
  CCopyResume* resume = nullptr;
  // The front end's job-end routine, called last after success, failure and abort alike, with
  // the job's buffers (it may release them; the job frees whatever is left when it returns).
  std::function<void(CopyJobResult result, CJobBuffers& buffers)> jobEnd;
};

// Runs the whole job on the caller's thread, both drives working for job (a drive that works for
// another job fails it at once). The destination's layout and partition end were set by the start
// checks. A job that went through with a marked recording not copied is Incomplete, never
// "Successful": it shows a box naming them (exclamation icon), and no thank-you. Failures show an
// error box (stop icon) through the job's port whose text is also returned in errorText. A job
// stopped by a fault rather than the user (a full destination, a failing sector nobody can answer
// for) fails with the fault's text (CJob::StopReason). The job's counters, clock and answers are
// read from job afterwards.
CopyJobResult RunCopyJob(CJob& job, CXtvDrive& source, CXtvDrive& destination, const CopyJobOptions& options,
                         std::string* errorText = nullptr);
