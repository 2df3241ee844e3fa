// SPDX-License-Identifier: GPL-3.0-or-later
// The session's operations on disks of their own: an image's creation, the partition table and
// type, sectors read as they are, the extraction of recordings and the comparison of two disks.
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>

#include "app/DesktopUser.h"
#include "app/JobState.h"
#include "app/RunLog.h"
#include "copy/CopyVerify.h"
#include "copy/RecordingExtract.h"
#include "session/Session.h"
#include "session/SessionReadJob.h"
#include "widgets/MessageBox.h"
#include "xtvfs/XtvDrive.h"

namespace {

// What the disk holds, in the words of the question before it is changed.
std::string DescribeHoldings(CXtvDrive& drive) {
  const int probe = drive.ProbeDrive(false);
  if (probe == 1) return "an XTVFS volume (a recorder disk)";
  if (probe == 2) return "no partitions";
  if (!drive.foreignContents.empty()) return drive.foreignContents;
  if (drive.unfinishedCopy) return "an unfinished Zarmo copy";
  return "partitions or data that Zarmo does not recognise";
}

DiskOpOutcome OpenFailure(const CXtvDrive& drive) {
  DiskOpOutcome outcome;
  outcome.result = DiskOpResult::OpenFailed;
  outcome.error = drive.LastError();
  return outcome;
}

DiskOpOutcome Outcome(DiskOpResult result) {
  DiskOpOutcome outcome;
  outcome.result = result;
  return outcome;
}

// Opens disk for reading only and reads its recordings with platform into drive and *recordings.
DiskReadProblem OpenForReading(CXtvDrive& drive, const std::string& disk, int platform,
                               std::vector<DiskRecording>* recordings) {
  DiskReadProblem problem;
  problem.disk = disk;
  if (!OpenDiskForReading(drive, disk, &problem.reason)) {
    problem.check = DiskReadCheck::OpenFailed;
    LogPrintf("Cannot open %s: %s\n", disk.c_str(), problem.reason.c_str());
  } else if (!ReadDiskRecordings(drive, platform, recordings, &problem.reason)) {
    problem.check = DiskReadCheck::ReadFailed;
    LogPrintf("%s: %s\n", disk.c_str(), problem.reason.c_str());
  } else {
    problem.reason.clear();
  }
  return problem;
}

}  // namespace

// ---- One disk's own operations

bool CSession::ConfirmDiskChange(CXtvDrive& drive, const std::string& disk, const std::string& change,
                                 const std::string& consent) {
  const std::string holds = DescribeHoldings(drive);
  char text[1024];
  snprintf(text, sizeof text, "%s %s (%u GB)?\n\nThe disk holds %s. What it holds may be lost.", change.c_str(),
           disk.c_str(), std::max(drive.diskSize, drive.DeviceSectors()) / 1953125, holds.c_str());
  if (!consent.empty()) {
    LogPrintf("%s\n-> Yes (%s)\n", text, consent.c_str());
    return true;
  }
  CMessageBoxDialog box(PromptId::ChangePartitionTable, text, kAppTitle, Mb::YesNo | Mb::IconExclamation | Mb::DefButton2);
  return box.DoModal() == IdYes;
}

DiskOpOutcome CSession::CreateImage(const std::string& path, bool overwrite) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    // An existing image is replaced only on request, and a disk node or folder never.
    if (S_ISBLK(st.st_mode) || S_ISDIR(st.st_mode)) return Outcome(DiskOpResult::NotImageFile);
    if (!overwrite) return Outcome(DiskOpResult::ImageExists);
  }
  if (overwrite) {
    // The new image is made new, in place of the old name (a link there goes, not what it leads to).
    CUserFileAccess asUser;
    if (!asUser.Ok() || (unlink(path.c_str()) != 0 && errno != ENOENT)) {
      DiskOpOutcome outcome = Outcome(DiskOpResult::Failed);
      outcome.error = asUser.Ok() ? errno : EPERM;
      return outcome;
    }
  }
  CXtvDrive drive;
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
  if (!OpenDisk(drive, disk, AccessRead | AccessWrite)) return OpenFailure(drive);
  if (!drive.IsImage() && end > drive.DeviceSectors()) {
    DiskOpOutcome outcome = Outcome(DiskOpResult::PastEnd);
    outcome.deviceSectors = drive.DeviceSectors();
    return outcome;
  }
  if (!ConfirmDiskChange(drive, disk, "Write a new partition table to", consent)) return Outcome(DiskOpResult::Declined);
  drive.partitionStart = start;
  drive.partitionEnd = end;
  if (!drive.LockDriveVolumes(false) || !drive.CreatePartition(type)) return Outcome(DiskOpResult::Failed);
  return Outcome(DiskOpResult::Done);
}

DiskOpOutcome CSession::SetPartitionType(const std::string& disk, uint8_t type, const std::string& consent) {
  CXtvDrive drive;
  if (!OpenDisk(drive, disk, AccessRead | AccessWrite)) return OpenFailure(drive);
  char change[64];
  snprintf(change, sizeof change, "Change the type of partition 1 to %02x on", type);
  if (!ConfirmDiskChange(drive, disk, change, consent)) return Outcome(DiskOpResult::Declined);
  if (!drive.LockDriveVolumes(false) || !drive.SetPartitionType(type)) return Outcome(DiskOpResult::Failed);
  return Outcome(DiskOpResult::Done);
}

DiskOpOutcome CSession::DumpSectors(const std::string& disk, uint32_t lba, uint32_t count, std::vector<uint8_t>* data) {
  data->clear();
  CXtvDrive drive;
  if (!OpenDisk(drive, disk, AccessRead)) return OpenFailure(drive);
  data->resize(static_cast<size_t>(count) * kSectorSize);
  const uint32_t got = drive.R_LBA(lba, count, data->data());
  data->resize(got);
  if (got == 0) {
    DiskOpOutcome outcome = Outcome(DiskOpResult::Failed);
    outcome.error = drive.LastError();
    return outcome;
  }
  return Outcome(DiskOpResult::Done);
}

// ---- Extraction

DiskReadProblem CSession::PrepareExtraction(const std::string& disk, const std::vector<std::string>& directories,
                                            bool all) {
  m_read = std::make_unique<ReadJob>();
  m_read->drives[0] = std::make_unique<CXtvDrive>();
  std::vector<DiskRecording> recordings;
  DiskReadProblem problem = OpenForReading(*m_read->drives[0], disk, m_platform, &recordings);
  if (!problem.Ok()) {
    m_read.reset();
    return problem;
  }
  for (const std::string& dir : directories) {
    std::string wanted = dir;
    wanted.resize(11, ' ');
    const DiskRecording* found = nullptr;
    for (const DiskRecording& r : recordings)
      if (strncasecmp(r.directory.c_str(), wanted.c_str(), 11) == 0) found = &r;
    if (!found) {
      problem.check = DiskReadCheck::NoSuchRecording;
      problem.reason = dir;
      m_read.reset();
      return problem;
    }
    m_read->chosen.push_back(*found);
  }
  if (all) m_read->chosen = recordings;
  return problem;
}

bool CSession::StartExtraction(const std::string& folder) {
  if (!m_read || !m_read->drives[0] || Busy()) return false;
  m_extract = ExtractOutcome();
  // The job is running from here, so that an abort asked for before the worker gets going counts.
  BeginJobState(false);
  const bool started = Launch(SessionTask::Extraction, [this, folder](CWorkerTask&) {
    m_extract.failed = ExtractRecordings(*m_read->drives[0], m_read->chosen, folder, ChainReadMode::Prompted,
                                         &m_extract.written, &m_extract.failures);
    m_extract.aborted = AbortRequested;
    if (m_extract.aborted) LogPrintf("Extraction aborted\n");
    EndJobState();
    return m_extract.failed == 0 && !m_extract.aborted;
  }, true);
  if (!started) EndJobState();
  return started;
}

// ---- Verification

DiskReadProblem CSession::PrepareVerification(const std::string& source, const std::string& copy) {
  m_read = std::make_unique<ReadJob>();
  const std::string disks[2] = {source, copy};
  for (int i = 0; i < 2; ++i) {
    m_read->drives[i] = std::make_unique<CXtvDrive>();
    std::vector<DiskRecording> recordings;
    DiskReadProblem problem = OpenForReading(*m_read->drives[i], disks[i], m_platform, &recordings);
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
  BeginJobState(false);
  const bool started = Launch(SessionTask::Verification, [this](CWorkerTask&) {
    m_verify.walked = CompareVolumes(*m_read->drives[0], *m_read->drives[1], &m_verify.report, &m_verify.error);
    EndJobState();
    return m_verify.walked && m_verify.report.Equal();
  }, true);
  if (!started) EndJobState();
  return started;
}
