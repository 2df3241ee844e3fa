// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/Session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/DesktopUser.h"
#include "app/Paths.h"
#include "disk/PartialImage.h"
#include "app/PlatformSetting.h"
#include "app/RunLog.h"
#include "app/Settings.h"
#include "convert/ConversionDialog.h"
#include "convert/ConversionJournal.h"
#include "convert/DriveConversion.h"
#include "copy/CopyResume.h"
#include "devices/DiskDevices.h"
#include "disk/SameDisk.h"
#include "planner/DriveVolume.h"
#include "planner/PlannerReader.h"
#include "session/CopyConfirmation.h"
#include "session/ExtractJob.h"
#include "app/Language.h"
#include "session/SessionReadJob.h"
#include "session/UnfinishedCopy.h"
#include "uimodel/MessageBoxDialog.h"
#include "xtvfs/PartitionList.h"
#include "xtvfs/XtvDrive.h"

namespace {

constexpr char kWindowTitle[] = N_("Zarmo Sky+ / XTV Drive Copy Utility");

// Tells a drive number from a path: "12" is true, while "", "-1" and "/dev/sdb" are false.
bool IsAllDigits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

// Puts the working directory in front without tidying the result: "../a.img" in /home/x becomes
// "/home/x/../a.img". The file need not exist yet. If getcwd fails the path comes back unchanged.
std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

// What the log and the job call the work.
const char* TaskJobName(SessionTask kind) {
  switch (kind) {
    case SessionTask::DriveScan:
    case SessionTask::SourceScan: return "Scan";
    case SessionTask::Copy: return "Copy";
    case SessionTask::Conversion: return "Convert";
    case SessionTask::Extraction: return "Extract";
    case SessionTask::Verification: return "Verify";
    default: return "Job";
  }
}

// The planner scan's progress as the wait window's, and the worker's stop as the scan's.
class CWorkerScanTask : public IPlannerScanTask {
 public:
  CWorkerScanTask(CWorkerTask* task, ISessionView* view) : m_task(task), m_view(view) {}
  void SetProgress(int percent) override {
    if (m_view && !StopRequested()) m_view->WaitProgress(Tr("Scanning recordings..."), percent);
  }
  bool StopRequested() const override { return m_task && m_task->StopRequested(); }

 private:
  CWorkerTask* m_task;
  ISessionView* m_view;
};

}  // namespace

CSession::CSession(ISessionView* view) : m_view(view) {}

void CSession::SetMessageBoxUi(IMessageBoxUi* ui) {
  m_boxUi = ui;
  m_prompts.SetUi(ui);
}

std::unique_ptr<CJob> CSession::NewJob(const std::string& name) {
  auto job = std::make_unique<CJob>(name, &m_prompts, m_progress);
  ApplyJobPolicy(m_policy, *job);
  return job;
}

// The worker's callback uses this object, so it is stopped and waited for before what it works on
// is freed. m_setup goes before the disks it was built on, and DropDestination also removes an
// image that no copy finished.
CSession::~CSession() {
  if (m_worker) {
    if (m_worker->Running()) m_worker->RequestStop();
    m_worker->Wait();
  }
  m_setup.reset();
  DropDestination();
  m_read.reset();
}

int CSession::LoadPlatform() { return LoadPlatformSetting(); }

// With save false the platform changes for this session alone. With save true the setting is
// written only when the index differs from the current one, though the choice is logged either
// way.
void CSession::SetPlatform(int index, bool save) {
  if (index != m_platform && save) WriteSettingInt("", "PlatformType", index);
  m_platform = index;
  if (save) LogPrintf("XTV platform type set to %i\n", m_platform);
}

std::string CSession::PlatformName() const { return PlatformDisplayName(m_platform); }

std::string CSession::Title() const {
  if (m_source && m_source->planner.layout) return std::string(Tr(kWindowTitle)) + " - " + m_source->planner.layout->name;
  return Tr(kWindowTitle);
}

// ---- Drive scan

DriveScanResult CSession::ScanDrives(const CDiskDevices& devices, DriveScanOptions options) {
  std::unique_ptr<CJob> job = NewJob("Scan");
  return ScanDrivesFor(devices, std::move(options), *job);
}

DriveScanResult CSession::ScanDrivesFor(const CDiskDevices& devices, DriveScanOptions options, CJob& job) {
  DropSource();
  DropDestination();
  if (!options.report && m_view)
    options.report = [this](const std::string& text, int percent) { m_view->WaitProgress(text, percent); };
  options.job = &job;
  options.ui = m_boxUi;
  // The disks are shown as listed before the password is asked for, then again as read.
  if (!options.listed && m_view)
    options.listed = [this](const DriveScanResult& listed) { m_view->DriveListsChanged(listed); };
  DriveScanResult result = ::ScanDrives(devices, options);
  Tell([&](ISessionView& v) { v.DriveListsChanged(result); });
  UpdateSizeControls();
  return result;
}

DriveScanResult CSession::ScanDrives(DriveScanOptions options) {
  CDiskDevices devices;
  return ScanDrives(devices, std::move(options));
}

bool CSession::StartDriveScan(DriveScanOptions options) {
  return Launch(SessionTask::DriveScan, [this, options](CWorkerTask&) {
    CDiskDevices devices;
    ScanDrivesFor(devices, options, *m_job);
    return true;
  }, false);
}

// ---- Source

bool CSession::IsDiskArgument(const std::string& text) { return IsAllDigits(text) || IsTrustedDevicePath(text); }

bool CSession::OpenDisk(CXtvDrive& drive, const std::string& disk, unsigned access) {
  if (IsAllDigits(disk)) return drive.OpenPhysicalDrive(atoi(disk.c_str()), access);
  if (IsTrustedDevicePath(disk)) {
    int number = -1;
    CDiskDevices devices;
    for (size_t i = 0; i < devices.GetCount(); ++i)
      if (devices[i].DevicePath == disk) number = devices[i].ListPosition;
    return drive.OpenDevicePath(disk, number, access);
  }
  return drive.OpenDiskFile(disk, access);
}

bool CSession::OpenSource(const std::string& disk, unsigned access, const std::string& name) {
  DropSource();
  m_openHolder.clear();
  auto drive = std::make_unique<CXtvDrive>();
  if (!OpenDisk(*drive, disk, access)) {
    m_openError = drive->LastError();
    return false;
  }
  m_openError = 0;
  drive->friendlyName = name.empty() ? disk : name;
  // A disk another job writes is not opened under it. The source is only read until a conversion (or a
  // repair) makes the hold exclusive (EnsureWritable).
  if (!drive->Hold(HoldMode::Shared)) {
    m_openError = drive->LastError();
    m_openHolder = drive->Holder();
    return false;
  }
  drive->planner.recordings.SetView(m_recordingView);
  m_source = std::move(drive);
  Tell([](ISessionView& v) { v.SourceChanged(); });
  return true;
}

bool CSession::OpenSourceDrive(int number, const std::string& name) {
  DropSource();
  m_openHolder.clear();
  auto drive = std::make_unique<CXtvDrive>();
  if (!drive->OpenPhysicalDrive(number, AccessRead)) {
    m_openError = drive->LastError();
    return false;
  }
  m_openError = 0;
  if (!name.empty()) drive->friendlyName = name;
  if (!drive->Hold(HoldMode::Shared)) {
    m_openError = drive->LastError();
    m_openHolder = drive->Holder();
    return false;
  }
  drive->planner.recordings.SetView(m_recordingView);
  m_source = std::move(drive);
  Tell([](ISessionView& v) { v.SourceChanged(); });
  return true;
}

bool CSession::OpenSourceImage(const std::string& path) { return OpenSource(path, AccessRead); }

SourceScanResult CSession::ScanSource(bool showMessages) {
  // The scan's job lives until the next scan: RequestStop (the window's Cancel, on another thread)
  // reaches it while the scan runs, and never a job that is gone.
  m_current = nullptr;
  m_scanJob = NewJob("Scan");
  m_jobWork = false;
  m_current = m_scanJob.get();
  SourceScanResult result = ScanSourceWith(showMessages, nullptr, *m_scanJob);
  m_current = nullptr;
  return result;
}

bool CSession::StartSourceScan(bool showMessages) {
  return Launch(SessionTask::SourceScan, [this, showMessages](CWorkerTask& task) {
    return ScanSourceWith(showMessages, &task, *m_job).Ok();
  }, false);
}

SourceScanResult CSession::ScanSourceWith(bool showMessages, CWorkerTask* task, CJob& job) {
  m_scan = SourceScanResult();
  if (!m_source) return m_scan;
  // The source works for the scan's job until the scan ends (before a failed scan drops it).
  std::optional<CJobBinding> bound(std::in_place, *m_source, job);
  if (!bound->Ok()) {
    m_scan.stopped = Tr("The disk is in use by another job.");
    return m_scan;
  }
  Tell([](ISessionView& v) { v.WaitProgress(Tr("Scanning recordings..."), 0); });
  m_scan.probe = m_source->ProbeDrive(false);
  if (m_scan.probe == 1) {
    CDriveVolume volume(*m_source);
    CWorkerScanTask scanTask(task, m_view);
    PlatformSearch search;
    m_scan.planner =
        ReadPlannerRecordings(volume, m_platform, task ? &scanTask : nullptr, m_searchPlatforms ? &search : nullptr);
    if (m_scan.planner == 1 && search.chosen) {
      // The copy's platform check then compares with the platform the disk was found to be.
      m_scan.platformFound = true;
      m_platform = static_cast<int>(search.chosen->PlatformType);
      LogPrintf("XTV platform %i found by trying every platform\n", m_platform);
    } else if (m_scan.planner == 0 && search.matches.size() > 1) {
      m_scan.candidates = search.matches;
    }
  }
  // A stopped scan is reported as stopped, not as a disk without a volume.
  const std::string fault = job.StopReason();
  std::string stoppedForLog;
  if (!fault.empty()) {
    m_scan.stopped = fault;
    stoppedForLog = job.StopReasonForLog();
  } else if (job.StopRequested() || (task && task->StopRequested())) {
    m_scan.stopped = Tr("Scan aborted.");
    stoppedForLog = "Scan aborted.";
  }
  if (!m_scan.stopped.empty()) LogPrintf("Recording scan stopped: %s\n", stoppedForLog.c_str());
  SourceScanResult result = m_scan;
  // A stop the user asked for (Cancel, Abort at a failing sector) is no failure to report.
  const bool userStopped = (task && task->StopRequested()) || (job.StopRequested() && fault.empty());
  if (!result.Ok() && showMessages && !userStopped) {
    CMessageBoxDialog box(result.planner == -1 ? PromptId::NewerEpg : PromptId::NotValidXtv,
                          ScanFailureMessage(result, m_platform), kAppTitle, Mb::Ok | Mb::IconStop);
    box.DoModal(m_boxUi);
    bound.reset();
    DropSource();
    m_scan = result;
  } else {
    Tell([](ISessionView& v) { v.SourceChanged(); });
  }
  Tell([&](ISessionView& v) { v.TitleChanged(Title()); });
  UpdateSizeControls();
  Tell([](ISessionView& v) { v.WaitProgress(Tr("Recording scan complete."), 100); });
  return result;
}

// A stopped scan's own text wins over the planner code, which says little when the reading was cut
// short.
std::string CSession::ScanFailureMessage(const SourceScanResult& scan, int platform) {
  return scan.stopped.empty() ? ScanMessage(scan.planner, platform) : scan.stopped;
}

std::string CSession::ScanMessage(int planner, int platform) {
  if (planner == -1)
    return Tr("Sorry, but this version of Zarmo is not compatible with the new 'Darwin' EPG on HD boxes.\n\n"
              "Please check back regularly at the Zarmo website for a compatible version.");
  // TRANSLATORS: %s is the platform's name (Sky+ UK, MySky Italia).
  return Format(Tr("Not a valid XTV file system for %s!\n\nHave you checked your XTV Platform setting by clicking the "
                   "top left Zarmo icon in the main window?\n\nIf you are still having problems, please contact us "
                   "for support."),
                PlatformDisplayName(platform).c_str());
}

void CSession::DropSource() {
  if (!m_source) return;
  m_setup.reset();
  // The grid is told about every entry before the list goes.
  m_source->planner.recordings.Clear();
  m_source.reset();
  m_scan = SourceScanResult();
  Tell([](ISessionView& v) { v.SourceChanged(); });
}

// ---- Recordings and marks

void CSession::SetRecordingView(IRecordingView* view) {
  m_recordingView = view;
  if (m_source) m_source->planner.recordings.SetView(view);
}

CRecordingList* CSession::Recordings() const { return m_source ? &m_source->planner.recordings : nullptr; }

bool CSession::SetMark(size_t index, bool mark) {
  if (!m_source || index >= m_source->planner.recordings.Size()) return false;
  m_source->planner.recordings[index].copyMark = mark;
  if (m_setup) UpdateSizeControls();
  return true;
}

bool CSession::SetMarkByDirectory(const std::string& directory, bool mark) {
  RecordingEntry* entry = m_source ? m_source->planner.recordings.Find(directory) : nullptr;
  if (!entry) return false;
  entry->copyMark = mark;
  if (m_setup) UpdateSizeControls();
  return true;
}

void CSession::SetAllMarks(bool mark) {
  if (!m_source) return;
  for (size_t i = 0; i < m_source->planner.recordings.Size(); ++i) m_source->planner.recordings[i].copyMark = mark;
  if (m_setup) UpdateSizeControls();
}

// ---- Destination

namespace {

// The device a drive number names; other text as it is.
std::string PathOfDisk(const std::string& text) {
  if (!IsAllDigits(text)) return text;
  CDiskDevices devices;
  const CDiskDevice* device = devices.AtPosition(atoi(text.c_str()));
  return device ? device->DevicePath : text;
}

}  // namespace

bool CSession::SameDisk(const std::string& a, const std::string& b, std::string* why) {
  return SharesStorage(PathOfDisk(a), PathOfDisk(b), why);
}

std::string CSession::DiskName(const std::string& disk) {
  const std::string path = PathOfDisk(disk);
  // TRANSLATORS: a disk given by its number in the drive list: its device, and that number.
  return path == disk ? disk : Format(Tr("%s (drive %s)"), path.c_str(), disk.c_str());
}

DeviceRefusal CSession::PermissionRefusal(const std::string& disk, int error) {
  if (error != EACCES && error != EPERM) return DeviceRefusal::None;
  return LastDeviceRefusal(PathOfDisk(disk));
}

std::string CSession::PermissionProblem(const std::string& disk, int error) {
  return DeviceRefusalText(PathOfDisk(disk), PermissionRefusal(disk, error));
}

// The earlier destination is dropped before the new disk is opened, so a failure leaves none
// selected. The open asks for writing at once; the remaining checks are in AcceptDestination.
DestinationCheck CSession::OpenDestination(const std::string& disk, bool offerRepair, const std::string& name) {
  DropDestination();
  auto drive = std::make_unique<CXtvDrive>();
  if (!OpenDisk(*drive, disk, AccessRead | AccessWrite)) {
    m_openError = drive->LastError();
    return DestinationCheck::OpenFailed;
  }
  m_openError = 0;
  drive->friendlyName = name.empty() ? disk : name;
  return AcceptDestination(std::move(drive), offerRepair);
}

DestinationCheck CSession::OpenDestinationDrive(int number, bool offerRepair, const std::string& name) {
  DropDestination();
  auto drive = std::make_unique<CXtvDrive>();
  if (!drive->OpenPhysicalDrive(number)) {
    m_openError = drive->LastError();
    return DestinationCheck::OpenFailed;
  }
  m_openError = 0;
  if (!name.empty()) drive->friendlyName = name;
  return AcceptDestination(std::move(drive), offerRepair);
}

DestinationCheck CSession::AcceptDestination(std::unique_ptr<CXtvDrive> drive, bool offerRepair) {
  m_destinationProblem.clear();
  if (m_source && SameDisk(m_source->path, drive->path)) return DestinationCheck::SameAsSource;
  // Ours for the whole job from here: nobody mounts it, reads it or writes it while we ask and copy.
  m_openHolder.clear();
  if (!drive->Hold(HoldMode::Exclusive, true)) {
    m_openError = drive->LastError();
    m_openHolder = m_destinationProblem = drive->Holder();
    return m_openHolder.empty() ? DestinationCheck::InUse : DestinationCheck::HeldByJob;
  }
  // The probe's offer to initialise a blank disk is asked here, through a job of this step.
  std::unique_ptr<CJob> job = NewJob("Destination");
  CJobBinding bound(*drive, *job);
  const int probe = drive->ProbeDrive(offerRepair);
  // An unfinished copy to it is offered when the copy is started.
  if (probe == 2 || drive->probe.unfinishedCopy) FindDiskCopyJournal(*drive);
  if (probe != 2) {
    if (!drive->probe.foreignContents.empty()) {
      m_destinationProblem = drive->probe.foreignContents;
      return DestinationCheck::HoldsOtherData;
    }
    if (!drive->probe.unfinishedCopy) {
      // A blank disk whose preparing the user declined is not one with partitions to delete.
      uint8_t sector[512];
      if (offerRepair && drive->R_LBA(0, 1, sector) != 0 && ParsePartitionSector(sector).count == 0)
        return DestinationCheck::Declined;
      return DestinationCheck::NotUnpartitioned;
    }
    // With a journal, whether to start over is asked only when its resume is not taken; --restart
    // has said so.
    if (m_unfinished)
      m_unfinished->startOverPending = true;
    else if (!m_restart && !AskStartOver(*drive))
      return DestinationCheck::Declined;
  }
  m_destination = std::move(drive);
  Tell([](ISessionView& v) { v.DestinationChanged(); });
  UpdateSizeControls();
  return DestinationCheck::Ok;
}

DestinationCheck CSession::CreateDestinationImage(const std::string& path, bool overwrite) {
  DropDestination();
  m_openHolder.clear();
  m_destinationProblem.clear();
  std::string imagePath = AbsolutePath(path);
  if (m_source && SameDisk(m_source->path, imagePath)) return DestinationCheck::SameAsSource;
  // DEST and its partial files are the user's: they are looked at and made with the user's rights.
  CUserFileAccess asUser;
  if (!asUser.Ok()) {
    m_openError = EPERM;
    return DestinationCheck::ImageCreateFailed;
  }
  // An unfinished copy to DEST (its journal and the partial file it names) is looked for first: a
  // journal whose partial file is gone goes, also when DEST is refused below.
  FindImageCopyJournal(imagePath);
  struct stat st {};
  // lstat: a link named as DEST is not a regular file, and renaming over it would not write its target.
  if (lstat(imagePath.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      LogPrintf("%s exists and is not a regular file; it is not replaced\n", imagePath.c_str());
      return DestinationCheck::NotRegularFile;
    }
    if (!overwrite) return DestinationCheck::ImageExists;
  }
  // What a killed copy to DEST left behind goes first, but for the unfinished copy found above.
  RemoveAbandonedPartialImages(imagePath);
  // The new image is written beside DEST under a name of its own; DEST is not touched until the copy succeeds.
  std::string workPath;
  for (int n = 0; n < 100 && workPath.empty(); ++n) {
    std::string candidate = PartialImagePath(imagePath, getpid(), n);
    if (lstat(candidate.c_str(), &st) != 0 && errno == ENOENT) workPath = candidate;
  }
  if (workPath.empty()) return DestinationCheck::ImageCreateFailed;
  auto drive = std::make_unique<CXtvDrive>();
  std::unique_ptr<CJob> job = NewJob("Destination");
  CJobBinding bound(*drive, *job);
  if (!drive->CreateImageFile(workPath) || !drive->Hold(HoldMode::Exclusive)) {
    m_openError = drive->LastError();
    if (drive->IsOpen()) unlink(workPath.c_str());
    return DestinationCheck::ImageCreateFailed;
  }
  // A copy to the same DEST that still runs keeps it: this one gives way (DEST would be replaced twice).
  for (const PartialImage& other : FindPartialImages(imagePath)) {
    if (other.path == workPath || !other.ownerAlive || (m_unfinished && other.path == m_unfinished->partialPath))
      continue;
    const DiskHolder writer = DescribeProcess(other.pid);
    m_destinationProblem = writer.Text();
    LogPrintf("%s is being written by %s (%s)\n", imagePath.c_str(), InEnglish([&] { return writer.Text(); }).c_str(),
              other.path.c_str());
    drive->Close();
    unlink(workPath.c_str());
    m_unfinished.reset();
    return DestinationCheck::BeingWritten;
  }
  drive->friendlyName = imagePath;
  m_openError = 0;
  m_destination = std::move(drive);
  m_imagePath = imagePath;
  m_imageWorkPath = workPath;
  NoteOwnPartialImage(workPath);
  m_imageCreated = true;
  m_imageUsed = false;
  m_imageOverwrite = overwrite;
  Tell([](ISessionView& v) { v.DestinationChanged(); });
  UpdateSizeControls();
  return DestinationCheck::Ok;
}

std::string CSession::KeepDestinationImage(CXtvDrive& destination) {
  if (!m_imageCreated || m_imageWorkPath.empty()) return "";
  CUserFileAccess asUser;
  // Without --overwrite nothing that appeared at DEST while the copy ran is replaced.
  int renamed = -1;
  if (asUser.Ok()) {
    renamed = m_imageOverwrite ? rename(m_imageWorkPath.c_str(), m_imagePath.c_str())
                               : renameat2(AT_FDCWD, m_imageWorkPath.c_str(), AT_FDCWD, m_imagePath.c_str(),
                                           RENAME_NOREPLACE);
    if (renamed != 0 && !m_imageOverwrite && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without no-replace renames: a new link fails just as surely when DEST exists.
      renamed = link(m_imageWorkPath.c_str(), m_imagePath.c_str());
      if (renamed == 0) unlink(m_imageWorkPath.c_str());
    }
  } else {
    errno = EPERM;
  }
  if (renamed != 0) {
    const int error = errno;
    LogPrintf("Could not rename %s to %s (%s)\n", m_imageWorkPath.c_str(), m_imagePath.c_str(),
              FormatSystemError(error).c_str());
    if (error == EEXIST)
      // TRANSLATORS: %s is the image file's path.
      return Format(Tr("%s appeared while the copy ran and was not replaced; the new image was not kept."),
                    m_imagePath.c_str());
    return Tr("Error saving the image file.");
  }
  // The new name is on the disk only once its folder is.
  const size_t slash = m_imagePath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : m_imagePath.substr(0, slash);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) {
    LogPrintf("Could not make the rename to %s durable (%s)\n", m_imagePath.c_str(), FormatSystemError(errno).c_str());
    if (fd >= 0) close(fd);
    return Tr("Error saving the image file.");
  }
  close(fd);
  LogPrintf("Image saved as %s\n", m_imagePath.c_str());
  destination.path = m_imagePath;
  m_imageWorkPath.clear();
  NoteOwnPartialImage("");
  return "";
}

void CSession::RemoveUnfinishedImage() {
  if (!m_imageCreated || m_imageWorkPath.empty()) return;
  CUserFileAccess asUser;
  NoteOwnPartialImage("");
  if (asUser.Ok() && unlink(m_imageWorkPath.c_str()) == 0)
    LogPrintf("Removed the unfinished image %s\n", m_imageWorkPath.c_str());
  m_imageWorkPath.clear();
}

std::string CSession::DestinationMessage(bool image) {
  return image ? Tr("Error opening output image.") : Tr("Error getting destination drive info.");
}

void CSession::DropDestination() {
  m_setup.reset();
  m_unfinished.reset();
  if (m_destination && m_imageCreated) {
    // An image file that no copy finished is not left behind.
    m_destination->Close();
    RemoveUnfinishedImage();
  }
  bool had = m_destination != nullptr;
  m_destination.reset();
  m_imagePath.clear();
  m_imageWorkPath.clear();
  m_imageCreated = m_imageUsed = m_imageOverwrite = false;
  if (had) Tell([](ISessionView& v) { v.DestinationChanged(); });
}

// ---- Size

void CSession::SetFreeSpaceQuery(FreeSpaceQuery query) {
  // Kept in the session too, because m_setup is discarded and rebuilt as disks change and each new
  // one must be given the query.
  m_query = std::move(query);
  if (m_setup && m_query) m_setup->SetFreeSpaceQuery(m_query);
}

void CSession::UpdateSizeControls() {
  if (m_source && m_destination && m_source->planner.layout && m_scan.Ok()) {
    if (!m_setup) {
      m_setup = std::make_unique<CCopySetup>(*m_source, *m_destination, m_imagePath);
      if (m_query) m_setup->SetFreeSpaceQuery(m_query);
    }
    // The marks are the session's: the sizing and the copy get the recordings they leave out.
    m_setup->SetLeftOut(m_source->planner.recordings.Unmarked());
    m_setup->UpdateSizeControls();
  } else {
    m_setup.reset();
  }
  ReportSize();
}

bool CSession::SetSizeGb(uint32_t gb) {
  if (!m_setup) return false;
  bool passed = m_setup->SetSizeGb(gb);
  // Reported even when the size was refused, so the view shows what the setup holds and not what
  // was typed.
  ReportSize();
  return passed;
}

void CSession::ReportSize() {
  SessionSize size;
  if (m_setup) {
    size.enabled = true;
    size.low = m_setup->SizeLow();
    size.high = m_setup->SizeHigh();
    size.gb = m_setup->SizeGb();
    size.status = m_setup->StatusText();
    size.startState = m_setup->StartState();
    size.image = m_destination && m_destination->IsImage();
    size.destinationBytes = m_destination ? uint64_t(m_destination->volume.diskSize) * 512 : 0;
    if (size.startState != 1) {
      size.neededBytes = m_setup->NeededBytes();
      size.availableBytes = m_setup->AvailableBytes();
    }
    if (!size.image) size.smallestGb = m_setup->SmallestHoldingGb();
  }
  m_size = size;
  Tell([&](ISessionView& v) { v.SizeChanged(m_size); });
}

// ---- Jobs

CopyConfirmFacts CSession::CopyConfirmation() const {
  CopyConfirmFacts f;
  if (!m_source || !m_destination) return f;
  f.kind = CopyJobKind(*m_source, *m_destination);
  f.source = DescribeDisk(*m_source);
  if (m_imageCreated) {
    f.destination = f.destinationPath = m_imagePath;
    struct stat st {};
    f.replacesFile = lstat(m_imagePath.c_str(), &st) == 0;
  } else {
    f.destination = DescribeDisk(*m_destination);
    f.destinationPath = m_destination->path;
  }
  const CRecordingList& list = m_source->planner.recordings;
  for (size_t i = 0; i < list.Size(); ++i) (list[i].copyMark ? f.kept : f.leftOut)++;
  if (m_source->planner.layout)
    f.keptBytes = list.KeptVideoClusters(list.Unmarked()) * m_source->planner.layout->VideoClusterSectors * 512ull;
  const CXtvDrive::Volume& volume = m_destination->volume;
  f.partitionBytes = uint64_t(volume.partitionEnd - volume.partitionStart) * 512;
  return f;
}

bool CSession::ConfirmCopy() {
  if (!m_setup || m_setup->StartState() != 1) return false;
  // The same copy started again: the warnings and the confirmation were answered when it began.
  if (OfferResume() > 0) {
    ReportSize();
    return true;
  }
  if (m_unfinished && m_unfinished->startOverPending && !AskStartOver(*m_destination)) return false;
  std::unique_ptr<CJob> job = NewJob("Confirm");
  bool confirmed =
      m_setup->ConfirmStart(m_platform, job->Prompts(), [this] { return CopyConfirmText(CopyConfirmation()); });
  ReportSize();
  return confirmed;
}

// Does not ask for confirmation or look at the start state; a front end that wants the question
// calls ConfirmCopy first.
bool CSession::StartCopy(const SessionCopyOptions& options) {
  if (!m_setup || !m_source || !m_destination || Busy()) return false;
  m_imageUsed = true;
  return Launch(SessionTask::Copy, [this, options](CWorkerTask&) { return RunCopy(options); }, true);
}

bool CSession::RunCopy(const SessionCopyOptions& settings) {
  CopyJobOptions options;
  // The recordings the grid or --omit unmarked.
  options.leftOut = m_source->planner.recordings.Unmarked();
  options.partitionWaitMs = settings.partitionWaitMs;
  options.verify = settings.verify;
  m_verifySummary.clear();
  options.verified = [this](const std::string& summary) { m_verifySummary = summary; };
  options.thankYou = [this](const std::string& caption) { Tell([&](ISessionView& v) { v.ThankYou(caption); }); };
  // Always set, so that the job does not log a conversion as not offered when the front end declines it.
  options.offerConversion = [this, offer = settings.offerConversion](CXtvDrive& drive) {
    if (offer) ConvertAfterCopy(drive);
  };
  options.keepDestination = [this](CXtvDrive& destination) { return KeepDestinationImage(destination); };
  // The copy's journal: the unfinished copy's when the user resumes it, else a new one (an
  // unfinished copy not resumed starts over: its partial image goes now).
  std::shared_ptr<const CopyJournal> from;
  std::string notResumed;
  if (m_unfinished && m_unfinished->accepted) {
    from = m_unfinished->journal;
  } else if (m_unfinished) {
    notResumed = m_unfinished->refusal;
    DiscardUnfinishedCopy();
  }
  const std::string journalPath = m_imageCreated ? ImageCopyJournalPath(m_imagePath)
                                  : DiskCopyKey(*m_destination).empty()
                                      ? ""
                                      : DiskCopyJournalPath(DiskCopyKey(*m_destination));
  m_copyResume.reset();
  if (!journalPath.empty())
    m_copyResume = std::make_unique<CCopyResume>(journalPath, CopyFactsOf(*m_source, *m_destination, options.leftOut),
                                                 from);
  options.resume = m_copyResume.get();
  std::string keptImage;
  options.jobEnd = [this, rescan = settings.rescanAtEnd, &keptImage](CopyJobResult result, CJobBuffers& buffers) {
    if (result == CopyJobResult::Failed || result == CopyJobResult::Aborted) {
      if (m_copyResume && m_copyResume->Kept() && m_imageCreated && !m_imageWorkPath.empty()) {
        // Kept with its journal for the same copy to resume; no longer this session's to remove.
        keptImage = m_imageWorkPath;
        LogPrintf("The unfinished image %s is kept for a resume\n", keptImage.c_str());
        NoteOwnPartialImage("");
        m_imageWorkPath.clear();
      } else {
        RemoveUnfinishedImage();
      }
    }
    OnCopyJobEnd(*m_job, Hooks(rescan), buffers);
  };
  m_copyError.clear();
  m_summary = JobSummary();
  m_summary.kind = CopyJobKind(*m_source, *m_destination);
  m_summary.destination = m_imageCreated ? m_imagePath : DescribeDisk(*m_destination);
  const auto started = std::chrono::steady_clock::now();
  m_copySummary.clear();
  options.summary = &m_copySummary;
  options.verifyPlanner = true;
  CJob& job = *m_job;
  m_copyResult = RunCopyJob(job, *m_source, *m_destination, options, &m_copyError);
  // The clock and the counters are read before anything else starts a job.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  m_summary.elapsedSeconds = std::max(0.0, seconds - static_cast<double>(job.PausedSeconds()));
  m_summary.bytesCopied = job.BytesDone();
  m_summary.bytesTotal = job.BytesTotal();
  m_summary.unreadableSectors = job.UnreadableSectors();
  m_summary.runLog = job.Log() ? job.Log()->Path() : LastRotatedRunLog();
  const CRecordingList& list = m_source->planner.recordings;
  for (size_t i = 0; i < list.Size(); ++i) {
    if (list[i].copyMark && list[i].copyState == CopyDone)
      ++m_summary.recordingsCopied;
    else
      ++m_summary.recordingsLeftOut;
  }
  if (m_copyResume) {
    m_summary.resumedPercent = m_copyResume->ResumedPercent();
    m_summary.resumedBytes = m_copyResume->SkippedBytes();
    if (notResumed.empty() && from) notResumed = m_copyResume->Refusal();
    m_summary.keptForResume = m_copyResume->Kept();
  }
  m_summary.notResumed = notResumed;
  m_summary.keptImage = keptImage;
  const std::string kind = CopyJobKind(*m_source, *m_destination);
  m_summary.result = m_copyResult == CopyJobResult::Succeeded ? "Drive " + kind + " Successful."
                     : m_copyResult == CopyJobResult::Aborted ? "Copy aborted."
                     : m_copyError.empty()                    ? "Copy failed."
                                                              : m_copyError;
  return m_copyResult == CopyJobResult::Succeeded;
}

namespace {

// The journal a conversion of drive keeps; none when the drive cannot be identified.
ConvertJournalOptions JournalFor(const CXtvDrive& drive, const ConversionJournal* finish) {
  ConvertJournalOptions options;
  options.identity = DiskIdentity(drive);
  if (!options.identity.empty()) options.path = ConversionJournalPath(options.identity);
  // A plain pointer, so the caller must keep the journal alive until the conversion ends;
  // StartSourceConversion does so with the shared pointer its callback holds.
  options.finish = finish;
  return options;
}

}  // namespace

void CSession::ConvertAfterCopy(CXtvDrive& destination) {
  bool declined = false;
  // After a copy "no conversion" comes preselected: the new disk works in the box the source came
  // from unless the user chooses otherwise.
  const int preset = 0;
  // The choice is one of the copy job's questions: its time is paused time.
  ByteOrder target = ByteOrderUnknown;
  if (m_view)
    m_job->Prompts().Timed([&] {
      target = m_view->ChooseConversion(destination, preset, &declined);
      return 0;
    });
  if (declined) LogPrintf("Conversion of the destination declined\n");
  if (target == ByteOrderUnknown) return;
  CDriveVolume volume(destination);
  // The copy has just written every file: a journal left from an earlier conversion of this disk is
  // out of date, and the new one replaces it.
  m_convertResult = ConvertDrive(*m_job, volume, JournalFor(destination, nullptr));
  Tell([&](ISessionView& v) { v.ConversionFinished(m_convertResult); });
}

DiskSummary CSession::SourceSummary() const {
  DiskSummary summary;
  if (!m_source) return summary;
  CXtvDrive& d = *m_source;
  summary.image = d.IsImage();
  if (summary.image) {
    summary.imageSignature = d.HasImageSignature();
    summary.fileBytes = uint64_t(d.DeviceSectors()) * 512;
  }
  summary.holds = d.probe.foreignContents;
  summary.unfinishedCopy = d.probe.unfinishedCopy;
  if (summary.image) {
    pid_t writer = 0;
    summary.partialOf = PartialImageDestination(d.path, &writer);
    summary.partialWriter = writer;
    summary.partialResumable =
        !summary.partialOf.empty() && access(ImageCopyJournalPath(summary.partialOf).c_str(), F_OK) == 0;
  }
  summary.path = d.friendlyName;
  summary.diskBytes = static_cast<uint64_t>(d.volume.diskSize) * 512;
  summary.partitionStart = d.volume.partitionStart;
  summary.partitionEnd = d.volume.partitionEnd;
  summary.byteOrder = d.planner.dataByteOrder == ByteOrderLittle ? "little" : d.planner.dataByteOrder == ByteOrderBig ? "big" : "unknown";
  if (m_scan.Ok() && d.planner.layout) {
    summary.layout = d.planner.layout->name;
    summary.platform = static_cast<int>(d.planner.layout->PlatformType);
    summary.recordings = d.planner.recordings.Size();
    const uint64_t clusterBytes = static_cast<uint64_t>(d.planner.layout->VideoClusterSectors) * 512;
    uint64_t used = 0;
    for (size_t i = 0; i < d.planner.recordings.Size(); ++i) used += d.planner.recordings[i].videoClusterCount;
    // The table's first two entries are reserved.
    const uint64_t all = d.volume.vfatClusters > 2 ? d.volume.vfatClusters - 2 : 0;
    summary.videoBytesUsed = used * clusterBytes;
    summary.videoBytesFree = (all > used ? all - used : 0) * clusterBytes;
  }
  return summary;
}

namespace {

// A journal an earlier version left under the block device's old name is taken up under the new
// one (renamed, with its saved chain) when it names the disk as that version did and its files are
// this disk's: the old name was the same for disks alike in serial and partition bounds.
bool TakeUpEarlierJournal(CXtvDrive& drive, const std::string& legacy, const std::string& path) {
  const std::string old = ConversionJournalPath(legacy);
  struct stat st {};
  if (legacy.empty() || old == path || lstat(old.c_str(), &st) != 0) return false;
  ConversionJournal journal;
  bool headerWhole = false;
  CDriveVolume volume(drive);
  const char* why = !ReadConversionJournal(old, &journal, &headerWhole) ? "cannot be read"
                    : journal.identity != legacy                        ? "names another disk"
                    : journal.files.empty()                             ? "records no converted file"
                    : !JournalFilesAreOnVolume(volume, journal)         ? "records files this disk does not hold"
                                                                        : nullptr;
  if (why) {
    LogPrintf("The conversion journal %s of an earlier version %s; it is left alone\n", old.c_str(), why);
    return false;
  }
  CUserFileAccess asUser;
  if (!asUser.Ok() || rename(old.c_str(), path.c_str()) != 0) {
    LogPrintf("The conversion journal %s cannot be renamed %s: %s\n", old.c_str(), path.c_str(), strerror(errno));
    return false;
  }
  if (rename((old + ".chain").c_str(), (path + ".chain").c_str()) != 0 && errno != ENOENT)
    LogPrintf("The saved chain of %s cannot be renamed: %s\n", old.c_str(), strerror(errno));
  LogPrintf("The conversion journal %s of an earlier version is this disk's; it is now %s\n", old.c_str(), path.c_str());
  return true;
}

}  // namespace

int CSession::OfferFinishConversion(CXtvDrive& drive) {
  m_finish.reset();
  const std::string identity = DiskIdentity(drive);
  if (identity.empty()) return 0;
  const std::string path = ConversionJournalPath(identity);
  const std::string legacy = LegacyDiskIdentity(drive);
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 && !TakeUpEarlierJournal(drive, legacy, path)) return 0;
  auto journal = std::make_shared<ConversionJournal>();
  bool headerWhole = false;
  const bool read = ReadConversionJournal(path, journal.get(), &headerWhole);
  if (!headerWhole) {
    // Its header is flushed before the first file is converted: without one, nothing was.
    LogPrintf("The conversion journal %s has no whole header: nothing was converted; it is removed\n", path.c_str());
    CUserFileAccess asUser;
    if (asUser.Ok()) {
      unlink(path.c_str());
      unlink((path + ".chain").c_str());
    }
    return 0;
  }
  // A journal taken up from an earlier version keeps the name that version wrote into it.
  if (!read || (journal->identity != identity && (legacy.empty() || journal->identity != legacy))) {
    // Files may have been converted: a fresh conversion would turn them back, and without the
    // journal nothing tells which they were. It is kept for the user (or support) to judge.
    const std::string why = read ? "names another disk (" + journal->identity + ")" : "is damaged";
    LogPrintf("The conversion journal %s %s; it is kept and the disk is not converted\n", path.c_str(), why.c_str());
    // TRANSLATORS: the journal's path, then the name of the disk it was written for.
    const std::string problem = read ? Format(Tr("This disk's conversion journal %s names another disk (%s)."),
                                              path.c_str(), journal->identity.c_str())
                                     // TRANSLATORS: the journal's path.
                                     : Format(Tr("This disk's conversion journal %s is damaged."), path.c_str());
    const std::string text =
        problem + "\n\n" +
        Tr("The disk may be half converted: converting it afresh could turn converted files back. It is not "
           "converted. Remove the journal only once you know the disk's data files are all in one byte order.");
    CMessageBoxDialog box(text, kAppTitle, Mb::Ok | Mb::IconStop);
    box.DoModal(m_boxUi);
    return -2;
  }
  size_t done = 0;
  for (const auto& file : journal->files)
    if (file.second.done) ++done;
  // TRANSLATORS: the byte order the files were being converted to, and how many are done.
  const std::string text = Format(
      journal->target == ByteOrderBig
          ? TrN("An unfinished conversion of this disk's data files to big-endian was found (%zu file converted).\n\n"
                "Converting the disk afresh would turn the converted files back. Finish the conversion now, "
                "converting only the files that are left?",
                "An unfinished conversion of this disk's data files to big-endian was found (%zu files converted).\n\n"
                "Converting the disk afresh would turn the converted files back. Finish the conversion now, "
                "converting only the files that are left?",
                done)
          : TrN("An unfinished conversion of this disk's data files to little-endian was found (%zu file "
                "converted).\n\nConverting the disk afresh would turn the converted files back. Finish the "
                "conversion now, converting only the files that are left?",
                "An unfinished conversion of this disk's data files to little-endian was found (%zu files "
                "converted).\n\nConverting the disk afresh would turn the converted files back. Finish the "
                "conversion now, converting only the files that are left?",
                done),
      done);
  LogPrintf("Unfinished conversion journal %s: %zu files done, target %s endian\n", path.c_str(), done,
            JournalOrderName(journal->target));
  CMessageBoxDialog box(PromptId::FinishConversion, text, kAppTitle, Mb::YesNo | Mb::IconQuestion);
  if (box.DoModal(m_boxUi) != IdYes) {
    LogPrintf("Finishing the conversion declined\n");
    return -1;
  }
  m_finish = journal;
  return 1;
}

int CSession::OfferUnfinishedSourceConversion() {
  m_finishOffered = false;
  if (!m_source) return 0;
  int finish = OfferFinishConversion(*m_source);
  // Remembered so that StartSourceConversion does not put the same question again.
  m_finishOffered = finish > 0;
  return finish;
}

ByteOrder CSession::ChooseSourceConversion(ByteOrder target) {
  m_finishOffered = false;
  if (!m_source || !m_view) return ByteOrderUnknown;
  int finish = OfferFinishConversion(*m_source);
  if (finish < 0) return ByteOrderUnknown;
  if (finish > 0) {
    m_finishOffered = true;
    return m_finish->target;
  }
  bool declined = false;
  ByteOrder chosen = m_view->ChooseConversion(*m_source, target, &declined);
  if (chosen != ByteOrderUnknown && !declined) {
    // Converting the source changes the box's own disk: nothing starts without this OK.
    CMessageBoxDialog box(PromptId::ConvertSourceConfirm, SourceConversionConfirmText(chosen), kAppTitle,
                          Mb::OkCancel | Mb::IconExclamation | Mb::DefButton2);
    if (box.DoModal(m_boxUi) != IdOk) declined = true;
  }
  if (declined) {
    LogPrintf("Conversion of the source declined\n");
    Tell([](ISessionView& v) { v.JobStatus(Tr("Conversion cancelled: the disk was not changed.")); });
    chosen = ByteOrderUnknown;
  }
  m_finishOffered = chosen != ByteOrderUnknown;
  return chosen;
}

bool CSession::StartSourceConversion(bool rescanAtEnd) {
  if (!m_source || Busy()) return false;
  // The source was opened for reading only; the conversion is the one job that writes it.
  if (!m_source->EnsureWritable()) {
    // Another job reading or writing the disk keeps it: the conversion does not start under it.
    // TRANSLATORS: the disk, and the job that holds it (or the system's reason).
    const std::string text =
        !m_source->Holder().empty()
            ? Format(Tr("The disk %s is in use by %s.\n\nIt was not converted."), m_source->path.c_str(),
                     m_source->Holder().c_str())
            : Format(Tr("The disk %s cannot be opened for writing: %s\n\nIt was not converted."),
                     m_source->path.c_str(), FormatSystemError(m_source->LastError()).c_str());
    CMessageBoxDialog box(text, kAppTitle, Mb::Ok | Mb::IconStop);
    box.DoModal(m_boxUi);
    return false;
  }
  const bool offered = m_finishOffered;
  m_finishOffered = false;
  if (!offered && OfferFinishConversion(*m_source) < 0) {
    Tell([](ISessionView& v) { v.JobStatus(Tr("Conversion cancelled: the disk was not changed.")); });
    return false;
  }
  std::shared_ptr<ConversionJournal> finish = std::move(m_finish);
  return Launch(SessionTask::Conversion, [this, rescanAtEnd, finish](CWorkerTask&) {
    CDriveVolume volume(*m_source);
    m_convertResult = ConvertDrive(*m_job, volume, JournalFor(*m_source, finish.get()));
    Tell([&](ISessionView& v) { v.ConversionFinished(m_convertResult); });
    OnConvertJobEnd(*m_job, Hooks(rescanAtEnd));
    return m_convertResult == ConvertOutcome::Success;
  }, true);
}

JobEndHooks CSession::Hooks(bool rescan) {
  JobEndHooks hooks;
  hooks.ui = m_boxUi;
  hooks.status = [this](const std::string& text) { Tell([&](ISessionView& v) { v.JobStatus(text); }); };
  if (rescan)
    hooks.rescanDrives = [this] {
      CDiskDevices devices;
      ScanDrives(devices, DriveScanOptions());
    };
  return hooks;
}

bool CSession::StartTask(SessionTask kind, CWorkerTask::Callback work) {
  bool scan = kind == SessionTask::DriveScan || kind == SessionTask::SourceScan;
  return Launch(kind, std::move(work), !scan);
}

bool CSession::StartSourceExtraction(std::vector<const RecordingEntry*> chosen, std::string folder,
                                     ExtractJobResult* result) {
  CXtvDrive* source = Source();
  if (!source || Busy()) return false;
  // The job is made (and running) before the worker starts, so an abort asked for at once counts.
  return Launch(SessionTask::Extraction, [this, source, chosen, folder, result](CWorkerTask&) {
    *result = RunExtractJob(*m_job, *source, chosen, folder);
    return result->Ok();
  }, true);
}

// ---- The worker

bool CSession::Launch(SessionTask kind, CWorkerTask::Callback work, bool job) {
  if (Busy()) {
    LogPrintf("The session is busy; work not started\n");
    return false;
  }
  if (m_worker) m_worker->Wait();
  m_task = kind;
  // The work's own job, made before the worker starts: a stop asked for at once counts.
  m_current = nullptr;
  m_job = NewJob(TaskJobName(kind));
  if (job) m_job->SetRunning(true);
  if (job && m_ownJobLogs) m_job->SetLog(std::make_unique<CJobLog>(TaskJobName(kind)));
  m_worker = std::make_unique<CWorkerTask>([this, kind, work = std::move(work)](CWorkerTask& task) {
    // The work's lines, and those of the threads it starts, go to its job's log when it has one.
    CLogRoute route(m_job->Log());
    bool ok = work(task);
    Tell([&](ISessionView& v) { v.TaskFinished(kind, ok); });
    return ok;
  });
  // Jobs without an end routine of their own end here, also one stopped before its work began.
  m_worker->SetOnEnd([job = m_job.get()] {
    job->SetRunning(false);
    if (CJobLog* log = job->Log()) log->End();
  });
  // The job's stop token is the worker's stop request, so that RequestStop reaches it without
  // touching the worker.
  m_worker->ShareStopFlag(m_job->StopFlag());
  m_current = m_job.get();
  m_jobWork = job;
  if (m_worker->Start()) return true;
  m_job->SetRunning(false);
  return false;
}

int CSession::Wait() { return m_worker ? m_worker->Wait() : CWorkerTask::kFailed; }

bool CSession::RequestAbort() {
  if (m_task != SessionTask::DriveScan && m_task != SessionTask::SourceScan) return ConfirmAbort(m_boxUi, m_job.get());
  if (Busy()) m_worker->RequestStop();
  return StopRequested();
}

// Called from a signal handler: only lock-free atomics are read and written.
static_assert(std::atomic<bool>::is_always_lock_free, "RequestStop must be async-signal-safe");

void CSession::RequestStop() {
  // A job that has ended is not stopped after the fact; a scan is.
  CJob* job = m_current.load();
  if (job && (job->Running() || !m_jobWork.load())) job->RequestStop();
}

// Asks the worker to stop and returns at once; a caller that needs it finished calls Wait
// afterwards. It goes through m_worker, so signal handlers use RequestStop instead.
void CSession::Stop() {
  if (m_worker && m_worker->Running()) m_worker->RequestStop();
}
