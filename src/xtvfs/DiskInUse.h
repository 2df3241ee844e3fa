// SPDX-License-Identifier: GPL-3.0-or-later
// Telling other Zarmo programs that a job works on a disk: a job holds a shared advisory lock on
// its disks' handles, and the read-only mount takes the lock exclusively, so that it refuses a
// disk a job is writing or reading. Block devices are also held with O_EXCL by the jobs.
#pragma once

class CXtvDrive;

// Holds a shared lock on the drive's handle while it lives (nothing for a handle without a
// descriptor). Never blocks and never fails the job: a disk already mounted is only logged.
class CDiskInUseMark {
 public:
  explicit CDiskInUseMark(CXtvDrive& drive);
  ~CDiskInUseMark();
  CDiskInUseMark(const CDiskInUseMark&) = delete;
  CDiskInUseMark& operator=(const CDiskInUseMark&) = delete;

 private:
  int m_fd = -1;
};

// Takes the lock exclusively for a reader that must not share the disk with a job: false when a
// job holds the disk (or the lock cannot be taken), true also for a handle without a descriptor.
bool LockDiskAgainstJobs(CXtvDrive& drive);
