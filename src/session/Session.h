// SPDX-License-Identifier: GPL-3.0-or-later
// The session between the user and the jobs, one for both front ends: it owns the source and
// the destination drive, the platform setting, the recording list with its marks and the size
// choice; it runs the scans and the jobs on its worker thread and reports through ISessionView,
// the message boxes and the progress display it is given. The window and the command line are its
// drivers. Each piece of work runs as a job of its own (job/Job.h): its drives work for that job
// while it runs, its questions go to the session's message boxes, its progress to the session's
// display, and it starts with the session's job policy.
//
// Every method is called from one controlling thread (the window's user-interface thread, the
// command line's main thread). Start... methods return at once and run on the worker; the
// others run on the caller's thread, and the prompts they show come on that thread too. While
// the worker runs (Busy()), call only Busy, Job and JobRunning (the job's counters and clock may be
// read meanwhile), Wait, RequestAbort, Stop, RequestStop (also from a signal handler) and
// StopRequested: the work changes the drives and the list, which
// a front end reads from the view's calls (they come on the worker) or once TaskFinished has come
// and Wait has returned.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/WorkerTask.h"
#include "job/Job.h"
#include "copy/CopyJob.h"
#include "disk/DevicePermission.h"
#include "copy/CopySetup.h"
#include "copy/CopyVerify.h"
#include "session/AutoAnswers.h"
#include "session/CopyConfirmation.h"
#include "session/DriveScan.h"
#include "session/JobControl.h"
#include "session/SessionView.h"
#include "uimodel/MessageBoxDialog.h"

class CXtvDrive;
class CRecordingList;
class IRecordingView;
class CDiskDevices;

// What came of choosing a destination.
enum class DestinationCheck {
  Ok,
  OpenFailed,        // the disk could not be opened (LastOpenError())
  NotUnpartitioned,  // the disk's probe was not 2: it has partitions
  HoldsOtherData,    // another system's data on the whole disk (DestinationProblem() names it)
  InUse,             // mounted or held by another program: no exclusive hold
  HeldByJob,         // held by another Zarmo program (DestinationProblem() names it)
  BeingWritten,      // another copy to the same image file runs (DestinationProblem() names it)
  Declined,          // the user did not agree to start over on an unfinished copy, or to prepare a blank disk
  SameAsSource,      // writing it would write the source (SameDisk)
  ImageExists,       // the image file exists and overwriting was not allowed
  ImageCreateFailed,  // the image file could not be created
  NotRegularFile      // the path exists and is not a regular file: it is never replaced
};

// The copy job's settings that the front end chooses.
struct SessionCopyOptions {
  uint32_t partitionWaitMs = 10000;
  bool offerConversion = true;  // after a copy or restore, ask ISessionView::ChooseConversion
  // The job-end routine rescans the drives (on the worker), dropping the source and the
  // destination, as the window does; the command line keeps them to report on.
  bool rescanAtEnd = false;
  // Reads the destination back after the commit and compares it with the source ("Verify after copy").
  bool verify = false;
};

struct ConversionJournal;
struct UnfinishedCopy;
class CCopyResume;

// What came of an operation on one disk of its own (an image's creation, a new partition table or
// type, sectors read): error is the system's error number of a failed open or read.
enum class DiskOpResult {
  Done,
  NotImageFile,  // the image path names a block device or a folder
  ImageExists,   // the image file exists and overwriting was not allowed
  OpenFailed,    // DISK could not be opened (error)
  PastEnd,       // the partition ends past the disk (deviceSectors)
  Declined,      // the user did not agree to the change: nothing was written
  Failed,        // the change or the read failed (error for a read)
  Held           // another Zarmo program holds DISK (holder names it)
};
struct DiskOpOutcome {
  DiskOpResult result = DiskOpResult::Failed;
  int error = 0;
  uint32_t deviceSectors = 0;
  std::string holder;
};

// What came of opening and reading the disks of a verification.
enum class DiskReadCheck {
  Ok,
  OpenFailed,  // disk could not be opened (reason: the system's)
  ReadFailed,  // no volume or no planner on disk (reason)
  InUse        // another Zarmo program holds the disk (reason names it)
};
struct DiskReadProblem {
  DiskReadCheck check = DiskReadCheck::Ok;
  std::string disk, reason;
  bool Ok() const { return check == DiskReadCheck::Ok; }
};

// The end of a verification: walked is false when the copy's tree could not be walked (error,
// empty for an abort).
struct VerifyOutcome {
  bool walked = false;
  VerifyReport report;
  SaidText error;
};

struct ExtractJobResult;
struct RecordingEntry;
class CSession {
 public:
  explicit CSession(ISessionView* view = nullptr);
  ~CSession();  // stops the worker and joins it; a created image no copy started on is deleted
  CSession(const CSession&) = delete;
  CSession& operator=(const CSession&) = delete;
  void SetView(ISessionView* view) { m_view = view; }
  // Where the session's and its jobs' message boxes are shown (nullptr: each takes its default, logged).
  void SetMessageBoxUi(IMessageBoxUi* ui);
  IMessageBoxUi* MessageBoxUi() const { return m_boxUi; }
  // Where its jobs show their progress (nullptr: not shown).
  void SetProgressDisplay(IProgressDisplay* display) { m_progress = display; }
  IProgressDisplay* ProgressDisplay() const { return m_progress; }
  // What every job the session makes from now on starts with (fixed answers, retries).
  void SetJobPolicy(const JobPolicy& policy) { m_policy = policy; }
  // own: every job (not a scan) gets a run log of its own (app/RunLog.h CJobLog), which its end
  // rotates, so that jobs side by side never share or rotate each other's log; else (the window)
  // the jobs write the program's run log and their end rotates it.
  void SetOwnJobLogs(bool own) { m_ownJobLogs = own; }

  // -- Platform setting (0..7; -1 before the first SetPlatform).
  // The saved setting, or the country default when none is saved (nothing is written).
  static int LoadPlatform();
  int Platform() const { return m_platform; }
  // Applies an index for this session. save (the window's platform menu): also writes
  // "PlatformType" and logs "XTV platform type set to %i\n"; the command line's --platform does not.
  void SetPlatform(int index, bool save);
  std::string PlatformName() const;
  // Platform search (the command line without --platform): when no row of the platform matches
  // a source's planner, the recording scan tries every platform's rows (SourceScanResult).
  void SetPlatformSearch(bool search) { m_searchPlatforms = search; }
  // "Zarmo Sky+ / XTV Drive Copy Utility", with " - " and the source layout's name when known.
  std::string Title() const;

  // -- Drive scan: every disk probed; drops the source and the destination.
  DriveScanResult ScanDrives(const CDiskDevices& devices, DriveScanOptions options);
  // The same over a fresh device list, on the caller's thread.
  DriveScanResult ScanDrives(DriveScanOptions options);
  // The same on the worker over a fresh device list; view: WaitProgress, DriveListsChanged, TaskFinished.
  bool StartDriveScan(DriveScanOptions options);

  // -- Source.
  // True when text names a drive number or a block device (else it is an image file path).
  static bool IsDiskArgument(const std::string& text);
  // Opens DISK (a drive number, a block device path or an image file) into drive with access;
  // the error is drive.LastError().
  static bool OpenDisk(CXtvDrive& drive, const std::string& disk, unsigned access);
  // Why DISK (a drive number or a block device) could not be opened with error, when it was for
  // want of the user's password (None for any other failure), and the message that says so: "Not
  // allowed to open /dev/sdb: the password was not given" ("" for None).
  static DeviceRefusal PermissionRefusal(const std::string& disk, int error);
  static std::string PermissionProblem(const std::string& disk, int error);
  // How a message names the disk given: a drive number by its device and number ("/dev/sdb (drive
  // 1)"), anything else as given.
  static std::string DiskName(const std::string& disk);
  // Replaces the source by DISK (friendly name: name, or DISK itself), held shared with other readers
  // (xtvfs: CXtvDrive::Hold; a device in use is left to the job's lock, which asks). False: nothing open,
  // see LastOpenError, and LastOpenHolder when another job holds it.
  bool OpenSource(const std::string& disk, unsigned access, const std::string& name = "");
  // Replaces the source by drive number n, or by the image file path (the window's list choices),
  // opened for reading only: only a conversion of the source reopens it for writing.
  bool OpenSourceDrive(int number, const std::string& name = "");
  bool OpenSourceImage(const std::string& path);
  int LastOpenError() const { return m_openError; }
  // The job holding the disk the last open was refused for ("zarmo-cli (process 123)"), else "".
  const std::string& LastOpenHolder() const { return m_openHolder; }
  // The recording scan: probe without repair, planner read with the platform setting, the
  // recordings listed. showMessages: a failure shows its stop message (NotValidXtv or NewerEpg)
  // and drops the source, as the window does; else the caller reports ScanMessage. RequestStop from
  // another thread stops it (a failing sector is then not asked about) and it ends as stopped, with
  // no message.
  SourceScanResult ScanSource(bool showMessages);
  // The same on the worker; the planner scan stops with Stop(). view: WaitProgress, SourceChanged,
  // TitleChanged, SizeChanged, TaskFinished (false on a failure, after which the window rescans).
  bool StartSourceScan(bool showMessages);
  const SourceScanResult& LastSourceScan() const { return m_scan; }
  // The message for a planner result other than 1, as the window shows it.
  static std::string ScanMessage(int planner, int platform);
  // The message for a failed scan: what stopped it when it was stopped, else ScanMessage.
  static std::string ScanFailureMessage(const SourceScanResult& scan, int platform);
  CXtvDrive* Source() const { return m_source.get(); }
  void DropSource();

  // -- Recordings and marks (of the source; null without one). A mark change redoes the size check.
  // The grid that shows the recordings of every source opened from now on (nullptr: none).
  void SetRecordingView(IRecordingView* view);
  CRecordingList* Recordings() const;
  bool SetMark(size_t index, bool mark);
  // By recording directory (leading spaces ignored, case-insensitive); false when none has that name.
  bool SetMarkByDirectory(const std::string& directory, bool mark);
  void SetAllMarks(bool mark);

  // -- Destination.
  // True when writing b would write a: the same file or disk under any name, a partition of it, a
  // loop device backed by it, an image on one of its file systems (why says which). Drive numbers
  // are taken as the disks they name.
  static bool SameDisk(const std::string& a, const std::string& b, std::string* why = nullptr);
  // What a destination refused as HoldsOtherData holds ("a crypto_LUKS volume").
  const std::string& DestinationProblem() const { return m_destinationProblem; }
  // A disk (drive number or block device): opened for reading and writing, held exclusively and
  // probed (offerRepair lets the probe offer to initialise a blank disk, which the job then does
  // first); it must be unpartitioned, or an unfinished copy the user agrees to start over on.
  DestinationCheck OpenDestination(const std::string& disk, bool offerRepair, const std::string& name = "");
  DestinationCheck OpenDestinationDrive(int number, bool offerRepair, const std::string& name = "");
  // A new image file (a relative path is taken from the working folder). It is written under a
  // temporary name in the same folder and takes its name only when the copy succeeds, so an
  // existing image (replaced only with overwrite, and only a regular file) outlives a copy that
  // does not start, fails or is aborted.
  DestinationCheck CreateDestinationImage(const std::string& path, bool overwrite);
  // The window's stop message for a destination that was not Ok: "Error opening output image."
  // for an image, "Error getting destination drive info." for a disk.
  static std::string DestinationMessage(bool image);
  CXtvDrive* Destination() const { return m_destination.get(); }
  // The temporary file an image destination is written to until the copy succeeds.
  const std::string& ImageWorkPath() const { return m_imageWorkPath; }
  // Drops the destination; an image file created for it and not finished is deleted.
  void DropDestination();

  // -- Size and the free-space check (both drives needed; otherwise disabled).
  void UpdateSizeControls();
  bool SetSizeGb(uint32_t gb);
  const SessionSize& Size() const { return m_size; }
  // For tests: the free-space query behind an image destination.
  void SetFreeSpaceQuery(FreeSpaceQuery query);

  // -- Jobs.
  // The warnings and the confirmation before a copy; true when it may start. The confirmation's
  // words are CopyConfirmText of CopyConfirmation(), taken once the warnings are answered. An
  // unfinished copy of the same source to the destination (its journal, copy/CopyResume.h) is
  // offered first ("... Resume it?", Yes the default; PromptId::ResumeCopy): Yes resumes it with
  // nothing more asked; one that cannot be resumed is said so, with why, and the copy starts over.
  bool ConfirmCopy();
  // --restart: the unfinished copy of a destination chosen from now on is not offered but started
  // over (its journal and partial image go, and a disk's start-over question is taken as Yes).
  void SetRestart(bool restart) { m_restart = restart; }
  // What the confirmation names: the job, both disks, the recordings kept and left out, the size.
  CopyConfirmFacts CopyConfirmation() const;
  // The copy, backup or restore on the worker, ending through OnCopyJobEnd. view: ThankYou,
  // ChooseConversion, ConversionFinished, JobStatus, TaskFinished.
  bool StartCopy(const SessionCopyOptions& options);
  CopyJobResult CopyResult() const { return m_copyResult; }
  // The figures of the last copy job's end (result text, time, bytes, recordings, unread sectors).
  const JobSummary& LastJobSummary() const { return m_summary; }
  // The source's size, layout, recordings and video space (a scanned source; empty without one).
  DiskSummary SourceSummary() const;
  const std::string& CopyError() const { return m_copyError; }
  // The verification summary of the last copy ("Verification passed: ..."); empty when it did not verify.
  const std::string& VerifySummary() const { return m_verifySummary; }
  // The marked recordings the last copy did not copy whole, a line each ("Not copied: ...").
  const std::vector<std::string>& CopySummary() const { return m_copySummary; }
  // The format list's choice: asks ISessionView::ChooseConversion for the source with preset
  // target and, on a choice, shows the "You are about to convert your SOURCE disk" confirmation.
  // Returns the byte order to convert to, ByteOrderUnknown for none.
  // A journal of an unfinished conversion of the source is offered first (FinishConversion): Yes
  // returns its target and the conversion then finishes it; No returns ByteOrderUnknown.
  ByteOrder ChooseSourceConversion(ByteOrder target);
  // For a front end with a choice of its own: offers to finish the source's unfinished conversion
  // (FinishConversion). 1 accepted (StartSourceConversion then finishes it without asking again),
  // 0 none found, -1 declined, -2 a journal that cannot be used was found and kept (the disk may
  // be half converted: no conversion may start; the user was told).
  int OfferUnfinishedSourceConversion();
  // Converts the source's data files to the other byte order on the worker, ending through OnConvertJobEnd.
  // Offers to finish an unfinished conversion first unless ChooseSourceConversion did; false when declined.
  bool StartSourceConversion(bool rescanAtEnd = false);
  ConvertOutcome ConvertResult() const { return m_convertResult; }
  // Any other work on the worker (the window's update check, a front end's own job); anything
  // but a scan counts as a job, whose stop request is the job's (Job()), made before the work starts.
  bool StartTask(SessionTask kind, CWorkerTask::Callback work);
  // Saves the chosen recordings of the scanned source as video files (RunExtractJob) on the worker,
  // into *result, for the window and the command line alike; the job is running from the call
  // on, so an early abort request counts. Its stop request is the job's. view: TaskFinished.
  bool StartSourceExtraction(std::vector<const RecordingEntry*> chosen, std::string folder, ExtractJobResult* result);

  // -- One disk's own operations, on the caller's thread: each opens DISK (a drive number, a block
  // device or an image file) for itself and closes it at the end. A change first asks
  // PromptId::ChangePartitionTable, naming what the disk holds; consent (the front end's words for
  // a Yes given beforehand, "--yes") logs the question with that answer instead of asking.
  // A new empty image file; an existing one is replaced only with overwrite, never a block device or folder.
  DiskOpOutcome CreateImage(const std::string& path, bool overwrite);
  // A one-partition table: sectors start to end (the sector after it), of type.
  DiskOpOutcome PartitionDisk(const std::string& disk, uint32_t start, uint32_t end, uint8_t type,
                              const std::string& consent = "");
  DiskOpOutcome SetPartitionType(const std::string& disk, uint8_t type, const std::string& consent = "");
  // count sectors from lba, read as they are (no retry prompts) into *data (the bytes read).
  DiskOpOutcome DumpSectors(const std::string& disk, uint32_t lba, uint32_t count, std::vector<uint8_t>* data);

  // -- Verification: two disks or images (a backup and its disk) compared file by file.
  // Opens both for reading only and reads their planners with the platform setting (and the
  // platform search, when set); the first that fails is named in the problem.
  DiskReadProblem PrepareVerification(const std::string& source, const std::string& copy);
  // The comparison on the worker, a job as an extraction is. view: TaskFinished.
  bool StartVerification();
  const VerifyOutcome& VerificationResult() const { return m_verify; }

  // -- The worker.
  bool Busy() const { return m_worker && m_worker->Running(); }
  // The job of the work now running or run last (its counters, clock and answers); null before any.
  CJob* Job() const { return m_job.get(); }
  // Whether a job (anything but a scan) is running, up to its end routine.
  bool JobRunning() const { return m_job && m_job->Running(); }
  // Joins the worker: CWorkerTask::kSucceeded, kFailed or kStopped.
  int Wait();
  // "Abort Copy: Are you sure?" while a job runs; returns whether an abort is now requested.
  bool RequestAbort();
  // Stops the work without asking: a job's abort request and a scan's stop are the same flag.
  void Stop();
  // The worker's stop request (the job's stop token).
  bool StopRequested() const { return m_worker && m_worker->StopRequested(); }
  // The one stop without asking that a signal handler may call (atomic stores only): a running
  // job's abort request (nothing once the job has ended), else the scan's stop.
  void RequestStop();

 private:
  bool Launch(SessionTask kind, CWorkerTask::Callback work, bool job);
  // A job with the session's message boxes, progress display and policy.
  std::unique_ptr<CJob> NewJob(const std::string& name);
  void ReportSize();
  bool RunCopy(const SessionCopyOptions& options);
  void ConvertAfterCopy(CXtvDrive& destination);
  // 1: the user chose to finish the unfinished conversion drive's journal records (m_finish);
  // 0: there is none; -1: there is one and the user declined; -2: there is one that cannot be read
  // (or names another disk), kept, and no conversion may start.
  int OfferFinishConversion(CXtvDrive& drive);
  DestinationCheck AcceptDestination(std::unique_ptr<CXtvDrive> drive, bool offerRepair);
  SourceScanResult ScanSourceWith(bool showMessages, CWorkerTask* task, CJob& job);
  JobEndHooks Hooks(bool rescan);
  DriveScanResult ScanDrivesFor(const CDiskDevices& devices, DriveScanOptions options, CJob& job);
  // The copy's end for an image: renamed to its own name after success, removed otherwise.
  // "" when the finished image took DEST's name, else why it did not.
  std::string KeepDestinationImage(CXtvDrive& destination);
  void RemoveUnfinishedImage();
  // An unfinished copy to the destination being chosen (m_unfinished), looked for before anything
  // of DEST's is removed; and its offer: 1 resumed, 0 none (or one that cannot be resumed, the
  // user told), -1 declined.
  void FindImageCopyJournal(const std::string& imagePath);
  void FindDiskCopyJournal(CXtvDrive& drive);
  int OfferResume();
  // The unfinished copy's partial image takes the new one's place as the destination.
  bool AdoptUnfinishedImage();
  // A copy that starts over instead: the unfinished copy's partial image goes.
  void DiscardUnfinishedCopy();
  // "Unfinished Zarmo copy found on drive ...": whether the user starts over on drive.
  bool AskStartOver(CXtvDrive& drive);
  // The question before a low-level change of drive; true when it may go ahead. change is the
  // English format of what is done (with %02x for type when it names one), shown translated.
  bool ConfirmDiskChange(CXtvDrive& drive, const std::string& disk, const char* change, unsigned type,
                         const std::string& consent);
  // The verification's own drives.
  struct ReadJob;
  template <typename F>
  void Tell(F&& call) {
    if (m_view) call(*m_view);
  }

  ISessionView* m_view;
  IMessageBoxUi* m_boxUi = nullptr;
  CMessageBoxPrompts m_prompts;  // the jobs' questions, shown as m_boxUi's message boxes
  IProgressDisplay* m_progress = nullptr;
  JobPolicy m_policy;
  bool m_ownJobLogs = false;
  // The job of the work now running or run last; m_current the same for a signal handler.
  std::unique_ptr<CJob> m_job;
  std::atomic<CJob*> m_current{nullptr};
  std::unique_ptr<CJob> m_scanJob;  // the last ScanSource's
  std::atomic<bool> m_jobWork{false};  // the work now running is a job, not a scan (RequestStop)
  IRecordingView* m_recordingView = nullptr;
  int m_platform = -1;  // -1 until the first SetPlatform
  std::unique_ptr<CXtvDrive> m_source, m_destination;
  std::string m_imagePath, m_imageWorkPath;
  bool m_imageCreated = false, m_imageUsed = false, m_imageOverwrite = false;
  int m_openError = 0;
  std::string m_openHolder;  // the job holding an image the last open could not lock
  std::string m_destinationProblem;
  SourceScanResult m_scan;
  std::unique_ptr<CCopySetup> m_setup;
  FreeSpaceQuery m_query;
  SessionSize m_size;
  std::unique_ptr<CWorkerTask> m_worker;
  SessionTask m_task = SessionTask::None;
  CopyJobResult m_copyResult = CopyJobResult::Failed;
  std::string m_copyError, m_verifySummary;
  std::vector<std::string> m_copySummary;
  ConvertOutcome m_convertResult = ConvertOutcome::Failed;
  bool m_searchPlatforms = false;
  JobSummary m_summary;
  std::shared_ptr<ConversionJournal> m_finish;
  bool m_finishOffered = false;  // ChooseSourceConversion asked already
  std::unique_ptr<ReadJob> m_read;
  VerifyOutcome m_verify;
  std::unique_ptr<UnfinishedCopy> m_unfinished;
  std::unique_ptr<CCopyResume> m_copyResume;  // the last copy's journal
  bool m_restart = false;

};
