// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SingleInstance.h"

#include "app/DesktopUser.h"
#include "app/Paths.h"
#include "app/RunLog.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
int g_lockFd = -1;

// Whether folder is root's own: a real folder of root's that nobody else can write.
bool RootsOwnFolder(const std::string& folder) {
  struct stat st {};
  return !folder.empty() && lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 &&
         !(st.st_mode & 022);
}

// The folder and the name's suffix. As root: its own runtime folder when it is root's alone and root
// works for itself, else root's shared runtime folder with the desktop user's uid in the name; otherwise
// the user's own runtime folder.
bool InstanceFolder(std::string* folder, std::string* suffix) {
  if (geteuid() == 0) {
    const DesktopUser user = FindDesktopUser();
    if (!user.ForAnother() && RootsOwnFolder(user.runtimeFolder)) {
      *folder = user.runtimeFolder;
      suffix->clear();
      return true;
    }
    *folder = GetRootRuntimeFolder();
    *suffix = "-" + std::to_string(user.ForAnother() ? user.uid : 0);
    return !folder->empty();
  }
  *folder = GetUserRuntimeFolder();
  // Without a runtime folder of the user's own the lock sits in the shared /tmp: one per user, so
  // another user's lock (which this user cannot open) is never taken for a running window.
  *suffix = *folder == "/tmp/" ? "-" + std::to_string(geteuid()) : "";
  return true;
}
}  // namespace

std::string SingleInstanceLockPath() {
  std::string folder, suffix;
  return InstanceFolder(&folder, &suffix) ? folder + "ZarmoMutex" + suffix + ".lock" : "";
}

std::string SingleInstanceSocketPath() {
  std::string folder, suffix;
  return InstanceFolder(&folder, &suffix) ? folder + "ZarmoWindow" + suffix + ".socket" : "";
}

bool AcquireSingleInstance(const std::string& lockPath) {
  if (g_lockFd >= 0) return true;
  const std::string path = lockPath.empty() ? SingleInstanceLockPath() : lockPath;
  if (path.empty()) return false;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    LogPrintf("Cannot open the instance lock %s (%s)\n", path.c_str(), FormatSystemError(errno).c_str());
    return false;
  }
  // Only our own plain file counts: never a device, a fifo or a hard link to someone else's file.
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid()) {
    LogPrintf("The instance lock %s is not a file of this user's own; it is not used\n", path.c_str());
    close(fd);
    return false;
  }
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
