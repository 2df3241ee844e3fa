// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/DiskHold.h"

#include "app/Language.h"
#include "app/RunLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The folders every user may make lock files in, the first that is one: root's, sticky and writable by all.
const char* const kSharedLockFolders[] = {"/run/lock/", "/dev/shm/"};

// How the kernel names a file in its lock lists: "MAJ:MIN:INODE" of the file system and the inode.
std::string LockKey(const struct stat& st) {
  char key[64];
  snprintf(key, sizeof key, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev), static_cast<unsigned long>(st.st_ino));
  return key;
}

// The process named in a lock line ("1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF") when its file is key.
pid_t LockLinePid(const std::string& line, const std::string& key) {
  std::istringstream in(line);
  std::string number, kind, mode, access, file;
  long pid = 0;
  if (!(in >> number >> kind)) return 0;
  if (kind == "->") in >> kind;  // a waiting request
  if (!(in >> mode >> access >> pid >> file) || file != key) return 0;
  return static_cast<pid_t>(pid);
}

bool Alive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// Whether process pid has a descriptor whose lock lines name key; *unknown when its descriptors cannot be
// looked at (another user's process).
bool HoldsLock(pid_t pid, const std::string& key, bool* unknown = nullptr) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fdinfo";
  DIR* dir = opendir(folder.c_str());
  if (unknown) *unknown = !dir && (errno == EACCES || errno == EPERM);
  if (!dir) return false;
  bool found = false;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream info(folder + "/" + e->d_name);
    std::string line;
    while (!found && std::getline(info, line))
      if (line.rfind("lock:", 0) == 0 && LockLinePid(line.substr(5), key) != 0) found = true;
    if (found) break;
  }
  closedir(dir);
  return found;
}

// Opens a disk's lock file for locking only, making it when there is none. Whoever made it, it is only
// read (never written, never given away), never through a link, never waiting on a fifo; it must be a
// plain file of one link. -1 with *error set otherwise.
int OpenSharedLockFile(const std::string& path, int* error) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
      fd = open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
      // Every user's programs open it to lock the disk, whatever the maker's umask.
      if (fd >= 0) fchmod(fd, 0644);
      else if (errno == EEXIST) continue;  // made meanwhile by another program
    }
    if (fd < 0) {
      *error = errno == ELOOP ? EPERM : errno;
      if (*error == EPERM) LogPrintf("%s is not a lock file; it is not used\n", path.c_str());
      return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
      LogPrintf("%s is not a lock file; it is not used\n", path.c_str());
      close(fd);
      *error = EPERM;
      return -1;
    }
    return fd;
  }
  *error = EAGAIN;
  return -1;
}

}  // namespace

DiskHolder DescribeProcess(pid_t pid) {
  DiskHolder holder;
  holder.pid = pid;
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::getline(comm, holder.name);
  return holder;
}

std::string DiskHolder::Text() const {
  // TRANSLATORS: what holds a disk, after "is in use by".
  if (!Known()) return Tr("another program");
  // TRANSLATORS: a program's name (or "a process"), then its process number: "is in use by gparted (process 812)".
  return Format(Tr("%s (process %lld)"), name.empty() ? Tr("a process") : name.c_str(), static_cast<long long>(pid));
}

std::string BlockDeviceLockFile(dev_t device) {
  // A partition is held as its whole disk.
  const std::string sys = "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
  unsigned whole[2] = {major(device), minor(device)};
  if (access((sys + "/partition").c_str(), F_OK) == 0) {
    std::ifstream in(sys + "/../dev");
    char colon = 0;
    if (!(in >> whole[0] >> colon >> whole[1]) || colon != ':') return "";
  }
  const std::string folder = SharedLockFolder();
  if (folder.empty()) return "";
  return folder + "zarmo-block-" + std::to_string(whole[0]) + "-" + std::to_string(whole[1]) + ".lock";
}

std::string SharedLockFolder() {
  for (const char* folder : kSharedLockFolders) {
    struct stat st {};
    if (lstat(folder, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & 01777) == 01777)
      return folder;
  }
  return "";
}

DiskHolder FindLockHolder(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return {};
  const std::string key = LockKey(st);
  const pid_t self = getpid();
  // The process that took the lock, when it still runs and still has it.
  std::ifstream locks("/proc/locks");
  std::string line;
  std::set<pid_t> named;
  while (std::getline(locks, line)) {
    const pid_t pid = LockLinePid(line, key);
    if (pid > 0 && pid != self) named.insert(pid);
  }
  for (pid_t pid : named) {
    bool unknown = false;
    // A process of another user that runs is taken at the kernel's word.
    if (Alive(pid) && (HoldsLock(pid, key, &unknown) || unknown)) return DescribeProcess(pid);
  }
  // Else the process that has it now: a lock passes to the children that share its descriptor.
  DIR* proc = opendir("/proc");
  if (!proc) return {};
  DiskHolder holder;
  while (dirent* e = readdir(proc)) {
    char* end = nullptr;
    const long pid = strtol(e->d_name, &end, 10);
    if (*end || pid <= 0 || pid == self) continue;
    if (HoldsLock(static_cast<pid_t>(pid), key)) {
      holder = DescribeProcess(static_cast<pid_t>(pid));
      break;
    }
  }
  closedir(proc);
  return holder;
}

std::unique_ptr<CDiskHold> CDiskHold::Take(int fd, HoldMode mode, DiskHolder* holder, int* error) {
  *holder = DiskHolder();
  *error = 0;
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    *error = fd < 0 ? EBADF : errno;
    return nullptr;
  }
  int lockFd = -1;
  std::string lockFile;
  if (S_ISBLK(st.st_mode)) {
    // Every program of every user, root's too, locks the one file named after the disk. Not the device
    // node: udev takes a shared lock on the node whenever it probes the disk, and holds on it for a whole
    // job would keep udev (and the disk service's re-read of the partition table) waiting that long.
    if (SharedLockFolder().empty()) {
      LogPrintf("No folder for the lock files of disks (%s or %s, sticky and open to all)\n", kSharedLockFolders[0],
                kSharedLockFolders[1]);
      *error = ENOLCK;
      return nullptr;
    }
    lockFile = BlockDeviceLockFile(st.st_rdev);
    if (lockFile.empty()) {
      *error = ENODEV;
      return nullptr;
    }
    lockFd = OpenSharedLockFile(lockFile, error);
    if (lockFd < 0) return nullptr;
  } else {
    // The file's own lock; a descriptor of our own keeps it when the handle is reopened.
    lockFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  }
  if (lockFd < 0) {
    *error = errno;
    return nullptr;
  }
  if (flock(lockFd, (mode == HoldMode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    *error = errno == EWOULDBLOCK ? EBUSY : errno;
    if (*error == EBUSY) *holder = FindLockHolder(lockFd);
    close(lockFd);
    return nullptr;
  }
  return std::unique_ptr<CDiskHold>(new CDiskHold(lockFd, mode, lockFile));
}

CDiskHold::~CDiskHold() {
  if (m_fd >= 0) close(m_fd);
}

bool CDiskHold::MakeExclusive(DiskHolder* holder, int* error) {
  *holder = DiskHolder();
  *error = 0;
  if (m_mode == HoldMode::Exclusive && m_held) return true;
  if (flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
    m_mode = HoldMode::Exclusive;
    m_held = true;
    return true;
  }
  *error = errno == EWOULDBLOCK ? EBUSY : errno;
  if (*error == EBUSY) *holder = FindLockHolder(m_fd);
  m_held = flock(m_fd, LOCK_SH | LOCK_NB) == 0;
  m_mode = HoldMode::Shared;
  return false;
}
