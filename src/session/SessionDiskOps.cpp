// SPDX-License-Identifier: GPL-3.0-or-later
// The session's operations on disks of their own: an image's creation, the partition table and
// type, sectors read as they are and the comparison of two disks.
#include <strings.h>

#include "app/Language.h"
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>

#include "app/DesktopUser.h"
#include "app/RunLog.h"
#include "app/SizeText.h"
#include "copy/CopyVerify.h"
#include "planner/DriveVolume.h"
#include "planner/PlannerReader.h"
#include "session/Session.h"
#include "session/SessionReadJob.h"
#include "uimodel/MessageBoxDialog.h"
#include "xtvfs/XtvDrive.h"

namespace {

// What the disk holds, in the words of the question before it is changed (English: the question
// translates what it can).
std::string DescribeHoldings(CXtvDrive& drive) {
  const int probe = drive.ProbeDrive(false);
  // TRANSLATORS: what a disk holds, in "The disk holds %s."
  if (probe == 1) return N_("an XTVFS volume (a recorder disk)");
  if (probe == 2) return N_("no partitions");
  if (!drive.probe.foreignContents.empty()) return drive.probe.foreignContents;
  if (drive.probe.unfinishedCopy) return N_("an unfinished Zarmo copy");
  return N_("partitions or data that Zarmo does not recognise");
}

DiskOpOutcome OpenFailure(const CXtvDrive& drive) {
  DiskOpOutcome outcome;
  outcome.result = drive.Holder().empty() ? DiskOpResult::OpenFailed : DiskOpResult::Held;
  outcome.error = drive.LastError();
  outcome.holder = drive.Holder();
  return outcome;
}

DiskOpOutcome Outcome(DiskOpResult result) {
  DiskOpOutcome outcome;
  outcome.result = result;
  return outcome;
}

// Opens disk for reading only and reads its planner with platform (trying every platform when
// search) into drive, the drive working for job meanwhile.
DiskReadProblem OpenForReading(CJob& job, CXtvDrive& drive, const std::string& disk, int platform, bool search) {
  CJobBinding bound(drive, job);
  DiskReadProblem problem;
  problem.disk = disk;
  PlatformSearch found;
  if (!CSession::OpenDisk(drive, disk, AccessRead)) {
    problem.check = DiskReadCheck::OpenFailed;
    problem.reason = CSession::PermissionProblem(disk, drive.LastError());
    if (problem.reason.empty()) problem.reason = FormatSystemError(drive.LastError());
    LogPrintf("Cannot open %s: %s\n", disk.c_str(), problem.reason.c_str());
    return problem;
  }
  // Read while no job writes it, and no job writes it meanwhile.
  if (!drive.Hold(HoldMode::Shared)) {
    problem.check = drive.Holder().empty() ? DiskReadCheck::OpenFailed : DiskReadCheck::InUse;
    problem.reason = drive.Holder().empty() ? FormatSystemError(drive.LastError()) : drive.Holder();
    return problem;
  }
  drive.friendlyName = disk;
  const char* why = nullptr;  // English, for the log
  if (drive.ProbeDrive(false) != 1) {
    why = N_("not a valid XTV file system");
  } else {
    CDriveVolume volume(drive);
    const int read = ReadPlannerRecordings(volume, platform, nullptr, search ? &found : nullptr);
    if (read == -1) why = N_("the planner of this EPG cannot be read");
    if (read == 0) why = N_("no planner for this XTV platform");
    if (read == 1 && found.chosen)
      LogPrintf("%s: XTV platform %u found by trying every platform\n", disk.c_str(), found.chosen->PlatformType);
  }
  if (why) {
    problem.check = DiskReadCheck::ReadFailed;
    problem.reason = Tr(why);
    LogPrintf("%s: %s\n", disk.c_str(), why);
  }
  return problem;
}

}  // namespace

// ---- One disk's own operations

bool CSession::ConfirmDiskChange(CXtvDrive& drive, const std::string& disk, const char* change, unsigned type,
                                 const std::string& consent) {
  const std::string holds = DescribeHoldings(drive);
  const uint64_t bytes = uint64_t(std::max(drive.volume.diskSize, drive.DeviceSectors())) * 512;
  // The question in the user's language, and in English for the log.
  auto question = [&] {
    // TRANSLATORS: what is done ("Write a new partition table to"), the disk, its size, and what it holds.
    return Format(Tr("%s %s (%s)?\n\nThe disk holds %s. What it holds may be lost."), Format(Tr(change), type).c_str(),
                  disk.c_str(), FormatBytes(bytes).c_str(), Tr(holds.c_str()));
  };
  if (!consent.empty()) {
    LogPrintf("%s\n-> Yes (%s)\n", InEnglish(question).c_str(), consent.c_str());
    return true;
  }
  CMessageBoxDialog box(PromptId::ChangePartitionTable, question(), kAppTitle, Mb::YesNo | Mb::IconExclamation | Mb::DefButton2);
  return box.DoModal(m_boxUi) == IdYes;
}

DiskOpOutcome CSession::CreateImage(const std::string& path, bool overwrite) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    // An existing image is replaced only on request, and a disk node or folder never.
    if (S_ISBLK(st.st_mode) || S_ISDIR(st.st_mode)) return Outcome(DiskOpResult::NotImageFile);
    if (!overwrite) return Outcome(DiskOpResult::ImageExists);
  }
  if (overwrite) {
    // An image a job uses is not taken from under it.
    CXtvDrive held;
    if (S_ISREG(st.st_mode) && held.OpenDiskFile(path, AccessRead) && !held.Hold(HoldMode::Exclusive))
      return OpenFailure(held);
    // The new image is made new, in place of the old name (a link there goes, not what it leads to).
    CUserFileAccess asUser;
    if (!asUser.Ok() || (unlink(path.c_str()) != 0 && errno != ENOENT)) {
      DiskOpOutcome outcome = Outcome(DiskOpResult::Failed);
      outcome.error = asUser.Ok() ? errno : EPERM;
      return outcome;
    }
  }
  CXtvDrive drive;
  std::unique_ptr<CJob> job = NewJob("Image");
  CJobBinding bound(drive, *job);
  if (!drive.CreateImageFile(path)) {
    DiskOpOutcome outcome = Outcome(DiskOpResult::Failed);
    outcome.error = drive.LastError();
    return outcome;
  }
  return Outcome(DiskOpResult::Done);
}

DiskOpOutcome CSession::PartitionDisk(const std::string& disk, uint32_t start, uint32_t end, uint8_t type,
                                      const std::string& consent) {
  CXtvDrive drive;
  std::unique_ptr<CJob> job = NewJob("Partition");
  CJobBinding bound(drive, *job);
  if (!OpenDisk(drive, disk, AccessRead | AccessWrite) || !drive.Hold(HoldMode::Exclusive)) return OpenFailure(drive);
  if (!drive.IsImage() && end > drive.DeviceSectors()) {
    DiskOpOutcome outcome = Outcome(DiskOpResult::PastEnd);
    outcome.deviceSectors = drive.DeviceSectors();
    return outcome;
  }
  if (!ConfirmDiskChange(drive, disk, N_("Write a new partition table to"), 0, consent))
    return Outcome(DiskOpResult::Declined);
  drive.volume.partitionStart = start;
  drive.volume.partitionEnd = end;
  if (!drive.LockDriveVolumes(false) || !drive.CreatePartition(type)) return Outcome(DiskOpResult::Failed);
  return Outcome(DiskOpResult::Done);
}

DiskOpOutcome CSession::SetPartitionType(const std::string& disk, uint8_t type, const std::string& consent) {
  CXtvDrive drive;
  std::unique_ptr<CJob> job = NewJob("Partition");
  CJobBinding bound(drive, *job);
  if (!OpenDisk(drive, disk, AccessRead | AccessWrite) || !drive.Hold(HoldMode::Exclusive)) return OpenFailure(drive);
  // TRANSLATORS: %02x is the partition type in hexadecimal.
  if (!ConfirmDiskChange(drive, disk, N_("Change the type of partition 1 to %02x on"), type, consent))
    return Outcome(DiskOpResult::Declined);
  if (!drive.LockDriveVolumes(false) || !drive.SetPartitionType(type)) return Outcome(DiskOpResult::Failed);
  return Outcome(DiskOpResult::Done);
}

DiskOpOutcome CSession::DumpSectors(const std::string& disk, uint32_t lba, uint32_t count, std::vector<uint8_t>* data) {
  // Emptied before the open, so a failed open cannot leave an earlier call's bytes behind.
  data->clear();
  CXtvDrive drive;
  if (!OpenDisk(drive, disk, AccessRead)) return OpenFailure(drive);
  // Widened before multiplying, so that a large count does not wrap in 32 bits where size_t is
  // wider.
  data->resize(static_cast<size_t>(count) * kSectorSize);
  const uint32_t got = drive.R_LBA(lba, count, data->data());
  // A short read is still Done, with data cut to the bytes that arrived; only a read that returns
  // nothing is Failed.
  data->resize(got);
  if (got == 0) {
    DiskOpOutcome outcome = Outcome(DiskOpResult::Failed);
    outcome.error = drive.LastError();
    return outcome;
  }
  return Outcome(DiskOpResult::Done);
}

// ---- Verification

DiskReadProblem CSession::PrepareVerification(const std::string& source, const std::string& copy) {
  m_read = std::make_unique<ReadJob>();
  const std::string disks[2] = {source, copy};
  for (int i = 0; i < 2; ++i) {
    m_read->drives[i] = std::make_unique<CXtvDrive>();
    std::unique_ptr<CJob> job = NewJob("Scan");
    DiskReadProblem problem = OpenForReading(*job, *m_read->drives[i], disks[i], m_platform, m_searchPlatforms);
    if (!problem.Ok()) {
      m_read.reset();
      return problem;
    }
  }
  return DiskReadProblem();
}

bool CSession::StartVerification() {
  if (!m_read || !m_read->drives[0] || !m_read->drives[1] || Busy()) return false;
  m_verify = VerifyOutcome();
  return Launch(SessionTask::Verification, [this](CWorkerTask&) {
    m_verify.walked =
        CompareVolumes(*m_job, *m_read->drives[0], *m_read->drives[1], &m_verify.report, &m_verify.error);
    return m_verify.walked && m_verify.report.Equal();
  }, true);
}
