// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/PartialImage.h"

#include "app/DesktopUser.h"
#include "app/RunLog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <csignal>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const char kPartialMark[] = ".zarmo-partial-";

// The own partial file for RemoveOwnPartialImageNow: a fixed buffer, read from a signal handler.
char g_ownPath[4096];
volatile sig_atomic_t g_ownNoted = 0;
uid_t g_ownUid = 0;
gid_t g_ownGid = 0;
bool g_ownAsUser = false;

void SplitPath(const std::string& dest, std::string* folder, std::string* name) {
  const size_t slash = dest.find_last_of('/');
  *folder = slash == std::string::npos ? "." : slash == 0 ? "/" : dest.substr(0, slash);
  *name = slash == std::string::npos ? dest : dest.substr(slash + 1);
}

// The writer's pid from an entry name "NAME.zarmo-partial-PID" or "...-PID-N"; 0 when it is no such name.
pid_t PartialPid(const std::string& entry, const std::string& name) {
  const std::string prefix = name + kPartialMark;
  if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) return 0;
  const char* text = entry.c_str() + prefix.size();
  char* end = nullptr;
  const long pid = strtol(text, &end, 10);
  if (end == text || pid <= 0 || text[0] == '-' || text[0] == '+') return 0;
  if (*end == '-') {
    const char* n = end + 1;
    strtol(n, &end, 10);
    if (end == n || n[0] == '-' || n[0] == '+') return 0;
  }
  return *end ? 0 : static_cast<pid_t>(pid);
}

bool Runs(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// Whether someone holds the file: a shared lock of our own cannot be had beside an exclusive one.
bool Held(int fd) {
  if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
    flock(fd, LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
}

}  // namespace

std::string PartialImagePath(const std::string& dest, pid_t pid, int n) {
  return dest + kPartialMark + std::to_string(pid) + (n > 0 ? "-" + std::to_string(n) : "");
}

std::string PartialImageDestination(const std::string& path, pid_t* pid) {
  std::string folder, entry;
  SplitPath(path, &folder, &entry);
  const size_t mark = entry.rfind(kPartialMark);
  if (mark == std::string::npos || mark == 0) return "";
  const pid_t writer = PartialPid(entry, entry.substr(0, mark));
  if (writer == 0) return "";
  if (pid) *pid = writer;
  return path.substr(0, path.size() - (entry.size() - mark));
}

bool PartialImageOwnerAlive(const std::string& path, pid_t pid) {
  if (Runs(pid)) return true;
  CUserFileAccess asUser;
  const int fd = asUser.Ok() ? open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
  if (fd < 0) return errno != ENOENT && errno != ELOOP;  // when it cannot be looked at, it is left alone
  const bool held = Held(fd);
  close(fd);
  return held;
}

std::vector<PartialImage> FindPartialImages(const std::string& dest) {
  std::vector<PartialImage> found;
  std::string folder, name;
  SplitPath(dest, &folder, &name);
  CUserFileAccess asUser;
  DIR* dir = asUser.Ok() ? opendir(folder.c_str()) : nullptr;
  if (!dir) return found;
  while (dirent* e = readdir(dir)) {
    const pid_t pid = PartialPid(e->d_name, name);
    if (pid == 0) continue;
    PartialImage partial;
    partial.path = (folder == "/" ? "/" : folder + "/") + e->d_name;
    partial.pid = pid;
    found.push_back(partial);
  }
  closedir(dir);
  for (PartialImage& partial : found) partial.ownerAlive = PartialImageOwnerAlive(partial.path, partial.pid);
  return found;
}

std::vector<std::string> RemoveAbandonedPartialImages(const std::string& dest) {
  std::vector<std::string> removed;
  for (const PartialImage& partial : FindPartialImages(dest)) {
    if (partial.ownerAlive) continue;
    CUserFileAccess asUser;
    if (!asUser.Ok()) break;
    // Only a regular file, and only while nobody holds it: the lock is kept until it is gone.
    const int fd = open(partial.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        unlink(partial.path.c_str()) == 0) {
      LogPrintf("Removed %s, left by a copy (process %d) that no longer runs\n", partial.path.c_str(),
                static_cast<int>(partial.pid));
      removed.push_back(partial.path);
    }
    close(fd);
  }
  return removed;
}

void NoteOwnPartialImage(const std::string& path) {
  g_ownNoted = 0;
  if (path.empty() || path.size() >= sizeof g_ownPath) return;
  const DesktopUser user = FindDesktopUser();
  g_ownAsUser = user.ForAnother();
  g_ownUid = user.uid;
  g_ownGid = user.gid;
  memcpy(g_ownPath, path.c_str(), path.size() + 1);
  g_ownNoted = 1;
}

void RemoveOwnPartialImageNow() {
  if (!g_ownNoted) return;
  g_ownNoted = 0;
  // Only system calls here. The user's folder is changed with the user's rights, as everywhere else.
  if (g_ownAsUser) {
    syscall(SYS_setfsgid, g_ownGid);
    syscall(SYS_setfsuid, g_ownUid);
  }
  unlink(g_ownPath);
  if (g_ownAsUser) {
    syscall(SYS_setfsuid, 0);
    syscall(SYS_setfsgid, 0);
  }
}
