// SPDX-License-Identifier: GPL-3.0-or-later
#include "xtvfs/DiskInUse.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "app/RunLog.h"
#include "xtvfs/XtvDrive.h"

CDiskInUseMark::CDiskInUseMark(CXtvDrive& drive) {
  int fd = drive.Io() ? drive.Io()->Fd() : -1;
  if (fd < 0) return;
  // A descriptor of our own, so that the lock does not go when the drive reopens its handle.
  m_fd = dup(fd);
  if (m_fd >= 0 && flock(m_fd, LOCK_SH | LOCK_NB) != 0)
    LogPrintf("%s is held by another Zarmo program (%s)\n", drive.path.c_str(), FormatSystemError(errno).c_str());
}

CDiskInUseMark::~CDiskInUseMark() {
  if (m_fd >= 0) close(m_fd);
}

bool LockDiskAgainstJobs(CXtvDrive& drive) {
  int fd = drive.Io() ? drive.Io()->Fd() : -1;
  if (fd < 0) return true;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  LogPrintf("%s is in use by a Zarmo job (%s)\n", drive.path.c_str(), FormatSystemError(errno).c_str());
  return false;
}
