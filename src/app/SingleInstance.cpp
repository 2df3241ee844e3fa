// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SingleInstance.h"

#include "app/Paths.h"

#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace {
int g_lockFd = -1;
}

bool AcquireSingleInstance(const std::string& lockPath) {
  if (g_lockFd >= 0) return true;
  std::string path = lockPath;
  if (path.empty()) {
    const std::string folder = GetUserRuntimeFolder();
    // Without a runtime folder of the user's own the lock sits in the shared /tmp: one per user, so
    // another user's lock (which this user cannot open) is never taken for a running job.
    path = folder == "/tmp/" ? folder + "ZarmoMutex-" + std::to_string(getuid()) + ".lock" : folder + "ZarmoMutex.lock";
  }
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  GiveToPkexecUser(fd);
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  g_lockFd = fd;
  return true;
}

void ReleaseSingleInstance() {
  if (g_lockFd >= 0) close(g_lockFd);
  g_lockFd = -1;
}
