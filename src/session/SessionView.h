// SPDX-License-Identifier: GPL-3.0-or-later
// What a front end shows of a session: the drive lists, the chosen drives, the size controls,
// the title, the wait window's text and the ends of scans and jobs.
//
// Threads. A call comes on the thread that runs the session's work: the session's worker for
// everything started with a Start... method, else the thread that called the session. A window
// marshals each call to its user-interface thread with a blocking queued call (and runs it
// directly when it already is on that thread); the command line handles it where it comes. The
// same holds for the session's other outputs: message boxes (uimodel/MessageBoxDialog.h
// IMessageBoxUi), the progress display (app/Progress.h IProgressDisplay) and the recording view
// (xtvfs/RecordingList.h IRecordingView). No call is made with a session lock held, so a
// handler may read the session's state, but it must not start work or wait for the session.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/DriveConversion.h"
#include "copy/CopyJob.h"
#include "planner/PlannerFormat.h"
#include "session/DriveScan.h"

class CXtvDrive;
struct XtvLayout;

// The work a session runs on its worker.
enum class SessionTask { None, DriveScan, SourceScan, Copy, Conversion, Extraction, Verification, Custom };

// The size controls after a change: the spin's range and position in decimal GB, whether they
// are enabled, the status line and the Start button's state (0 not ready, 1 ready).
struct SessionSize {
  bool enabled = false;
  uint32_t low = 0, high = 0, gb = 0;
  std::string status;
  int startState = 0;
  bool image = false;  // the destination is an image file: its size follows from what it holds
  // When the space check failed: what the copy needs and what the destination offers, in bytes
  // (a disk: the smallest partition that holds the copy and the partition at the chosen size; an
  // image: its size and its folder's free space), and a disk's smallest size in GB that holds the
  // copy (-1 when even the whole disk does not).
  uint64_t neededBytes = 0, availableBytes = 0;
  int64_t smallestGb = -1;
  uint64_t destinationBytes = 0;  // the destination disk's whole size
};

// What the recording scan of a source found.
struct SourceScanResult {
  int probe = 0;    // ProbeDrive's result (1 a valid XTVFS volume)
  int planner = 0;  // ReadPlannerRecordings' result (1 read, 0 none usable, -1 the newer EPG); 0 without a volume
  // With the platform search on and no row of the platform matching: the layout was found by
  // trying every platform (the session's platform is now the found row's), or the matching rows
  // disagree on the disk layout and candidates lists them (planner 0).
  bool platformFound = false;
  std::vector<const XtvLayout*> candidates;
  // Set when the scan was stopped rather than finding no volume: the user's abort ("Scan aborted.")
  // or a fault (a failing sector nobody can answer for), named.
  std::string stopped;
  bool Ok() const { return probe == 1 && planner == 1 && stopped.empty(); }
};

// The figures of a job's end, for the front end's summary.
struct JobSummary {
  std::string result;          // "Drive Copy Successful.", "Copy aborted.", the error text
  double elapsedSeconds = 0;  // the job's time, without the time spent waiting for the user
  uint64_t bytesCopied = 0;    // video and file bytes read from the source and written
  uint64_t bytesTotal = 0;     // the bytes the job had to move
  uint32_t recordingsCopied = 0, recordingsLeftOut = 0;  // left out: unmarked or not copied
  uint64_t unreadableSectors = 0;  // source sectors skipped (their LBAs are in the run log)
  std::string kind;         // "Backup", "Restore" or "Copy"
  std::string destination;  // the image file's name, or the disk as DescribeDisk names it
  std::string runLog;       // the job's log as the job end rotated it ("" when it could not)
  // A resumed copy: where it resumed (per cent of the job's bytes; -1 for a copy that did not
  // resume) and the bytes its unfinished run had written, not read again.
  int resumedPercent = -1;
  uint64_t resumedBytes = 0;
  std::string notResumed;    // why an unfinished copy found was not resumed ("" when none was)
  bool keptForResume = false;  // the job stopped and kept its journal for the same copy to resume
  std::string keptImage;     // the unfinished image so kept
  // Average decimal megabytes per second over the elapsed time (0 for no time).
  double MegabytesPerSecond() const {
    return elapsedSeconds > 0 ? static_cast<double>(bytesCopied) / 1e6 / elapsedSeconds : 0;
  }
};

// What a front end shows about a source disk in a line or two.
struct DiskSummary {
  std::string path;
  uint64_t diskBytes = 0;  // whole disk (or image's virtual disk)
  uint32_t partitionStart = 0, partitionEnd = 0;
  std::string layout;  // the matched row's name ("" without one)
  int platform = -1;   // the matched row's platform type
  std::string byteOrder;  // "little", "big" or "unknown"
  size_t recordings = 0;
  uint64_t videoBytesUsed = 0, videoBytesFree = 0;  // of the video area
  // What the disk is when it is no recorder disk: an image file (with or without the .xtv
  // signature, and its size in bytes), another system's data, or an unfinished copy.
  bool image = false, imageSignature = false;
  uint64_t fileBytes = 0;
  std::string holds;
  bool unfinishedCopy = false;
  // An image named as a copy's partial file: the DEST it was written for and its writer's pid.
  std::string partialOf;
  long partialWriter = 0;
  bool partialResumable = false;  // a journal beside it lets the same copy resume it
};

class ISessionView {
 public:
  virtual ~ISessionView() = default;
  // A drive scan ended: the lists to show; the source and destination were dropped.
  virtual void DriveListsChanged(const DriveScanResult&) {}
  // The source was opened, scanned or dropped (Source() may be null); its recording list is new.
  virtual void SourceChanged() {}
  // The destination was opened, created or dropped (Destination() may be null).
  virtual void DestinationChanged() {}
  // The size controls, the status line or the Start button's state changed.
  virtual void SizeChanged(const SessionSize&) {}
  // The window title ("Zarmo Sky+ / XTV Drive Copy Utility - <layout>").
  virtual void TitleChanged(const std::string&) {}
  // The wait window's text and progress (0..100) during a scan.
  virtual void WaitProgress(const std::string&, int) {}
  // A status text of a job's end ("Copy aborted.").
  virtual void JobStatus(const std::string&) {}
  // The thank-you dialog after a successful copy, with its caption.
  virtual void ThankYou(const std::string&) {}
  // The conversion choice for drive (the destination after a copy or restore; the source from
  // the format list): show the choice with preset (a byte order, or 0 for "same box") and let the
  // user pick; for the destination also confirm (the session confirms a source's conversion
  // itself). Returns the byte order to convert to, or ByteOrderUnknown for none; *declined is set
  // when the user cancelled. The default offers nothing.
  virtual ByteOrder ChooseConversion(const CXtvDrive& drive, int preset, bool* declined) {
    (void)drive, (void)preset;
    *declined = false;
    return ByteOrderUnknown;
  }
  // The conversion of a drive ended (after the job's own messages).
  virtual void ConversionFinished(ConvertOutcome) {}
  // Work started with a Start... method ended; this is the worker's last call.
  virtual void TaskFinished(SessionTask, bool) {}
};
