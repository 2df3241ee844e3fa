// SPDX-License-Identifier: GPL-3.0-or-later
// zarmo-faultfs: a tiny FUSE file system for tests. It exposes a backing file
// as MOUNTPOINT/disk and makes chosen 512-byte sectors fail with EIO, so a loop
// device over MOUNTPOINT/disk behaves like a block device with bad sectors.
//
//   zarmo-faultfs BACKING MOUNTPOINT [--bad LBA[,LBA...]] [--bad-write LBA[,...]]
//                 [--no-direct] [fuse options, e.g. -f]
//
// --no-direct refuses opens with O_DIRECT (EINVAL), as file systems without direct I/O do.
//
// MOUNTPOINT/ctl accepts lines at run time, each replacing one set:
//   "bad 1 2 3"   sectors whose reads fail
//   "badwrite 7"  sectors whose writes fail
//   "hold 9"      sectors whose reads wait until the set no longer holds them (a job caught
//                 at a known point, whatever the machine's speed)
//   "clear"       empty all three
// Reading ctl reports the current sets in the same format, "waiting N": the reads held now, and
// "read N": the bytes read from MOUNTPOINT/disk so far (what a program read of the disk, counted
// below every cache: the file is served with direct I/O).

#include "FuseServe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kSectorSize = 512;
constexpr const char* kDiskPath = "/disk";
constexpr const char* kCtlPath = "/ctl";

struct State {
  int backingFd = -1;
  std::mutex mutex;
  std::set<uint64_t> badRead;
  std::set<uint64_t> badWrite;
  std::set<uint64_t> hold;
  std::condition_variable holdChanged;
  int waiting = 0;
  uint64_t bytesRead = 0;
  bool refuseDirect = false;
};

State g_state;

// True if any sector touched by [off, off+size) is in the set.
bool overlaps(const std::set<uint64_t>& bad, off_t off, size_t size) {
  if (size == 0 || off < 0) return false;
  uint64_t first = static_cast<uint64_t>(off) / kSectorSize;
  uint64_t last = (static_cast<uint64_t>(off) + size - 1) / kSectorSize;
  auto it = bad.lower_bound(first);
  return it != bad.end() && *it <= last;
}

bool parseSector(const std::string& text, uint64_t& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || text[0] == '-') return false;
  out = v;
  return true;
}

// Parses "1,2,3" (as given on the command line).
bool parseList(const std::string& text, std::set<uint64_t>& out) {
  std::stringstream ss(text);
  std::string item;
  while (std::getline(ss, item, ',')) {
    uint64_t v;
    if (!parseSector(item, v)) return false;
    out.insert(v);
  }
  return true;
}

std::string describeSets() {
  std::lock_guard<std::mutex> lock(g_state.mutex);
  std::string s = "bad";
  for (uint64_t v : g_state.badRead) s += " " + std::to_string(v);
  s += "\nbadwrite";
  for (uint64_t v : g_state.badWrite) s += " " + std::to_string(v);
  s += "\nhold";
  for (uint64_t v : g_state.hold) s += " " + std::to_string(v);
  s += "\nwaiting " + std::to_string(g_state.waiting) + "\n";
  s += "read " + std::to_string(g_state.bytesRead) + "\n";
  return s;
}

// Applies one ctl line; returns false if it is malformed. The whole line is
// validated before anything changes, so a bad line leaves the sets untouched.
bool applyCommand(const std::string& line) {
  std::istringstream in(line);
  std::string cmd;
  if (!(in >> cmd)) return true;  // blank line
  std::set<uint64_t> values;
  std::string word;
  while (in >> word) {
    uint64_t v;
    if (!parseSector(word, v)) return false;
    values.insert(v);
  }
  std::lock_guard<std::mutex> lock(g_state.mutex);
  if (cmd == "bad") {
    g_state.badRead = std::move(values);
  } else if (cmd == "badwrite") {
    g_state.badWrite = std::move(values);
  } else if (cmd == "hold") {
    g_state.hold = std::move(values);
  } else if (cmd == "clear" && values.empty()) {
    g_state.badRead.clear();
    g_state.badWrite.clear();
    g_state.hold.clear();
  } else {
    return false;
  }
  g_state.holdChanged.notify_all();
  return true;
}

void* ffsInit(struct fuse_conn_info*, struct fuse_config* cfg) {
  // No kernel-side caching: every read must reach us so faults are exact.
  cfg->kernel_cache = 0;
  cfg->direct_io = 1;
  cfg->attr_timeout = 0;
  cfg->entry_timeout = 0;
  return nullptr;
}

int ffsGetattr(const char* path, struct stat* st, struct fuse_file_info*) {
  std::memset(st, 0, sizeof(*st));
  st->st_uid = getuid();
  st->st_gid = getgid();
  if (std::strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
    return 0;
  }
  if (std::strcmp(path, kDiskPath) == 0) {
    struct stat backing;
    if (fstat(g_state.backingFd, &backing) != 0) return -errno;
    st->st_mode = S_IFREG | 0644;
    st->st_nlink = 1;
    st->st_size = backing.st_size;
    st->st_blocks = backing.st_blocks;
    st->st_mtim = backing.st_mtim;
    st->st_ctim = backing.st_ctim;
    st->st_atim = backing.st_atim;
    return 0;
  }
  if (std::strcmp(path, kCtlPath) == 0) {
    st->st_mode = S_IFREG | 0644;
    st->st_nlink = 1;
    return 0;
  }
  return -ENOENT;
}

int ffsReaddir(const char* path, void* buf, fuse_fill_dir_t filler, off_t, struct fuse_file_info*,
               enum fuse_readdir_flags) {
  if (std::strcmp(path, "/") != 0) return -ENOENT;
  filler(buf, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  filler(buf, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  filler(buf, kDiskPath + 1, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  filler(buf, kCtlPath + 1, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
  return 0;
}

int ffsOpen(const char* path, struct fuse_file_info* fi) {
  if (std::strcmp(path, kDiskPath) != 0 && std::strcmp(path, kCtlPath) != 0) {
    return -ENOENT;
  }
  if (g_state.refuseDirect && (fi->flags & O_DIRECT)) return -EINVAL;
  // The kernel leaves O_TRUNC to the open (atomic truncation on open).
  if ((fi->flags & O_TRUNC) && std::strcmp(path, kDiskPath) == 0 && ftruncate(g_state.backingFd, 0) != 0) return -errno;
  fi->direct_io = 1;
  fi->keep_cache = 0;
  return 0;
}

int ffsRead(const char* path, char* buf, size_t size, off_t off, struct fuse_file_info*) {
  if (std::strcmp(path, kCtlPath) == 0) {
    std::string s = describeSets();
    if (off < 0 || static_cast<size_t>(off) >= s.size()) return 0;
    size_t n = std::min(size, s.size() - static_cast<size_t>(off));
    std::memcpy(buf, s.data() + off, n);
    return static_cast<int>(n);
  }
  if (std::strcmp(path, kDiskPath) != 0) return -ENOENT;
  {
    std::unique_lock<std::mutex> lock(g_state.mutex);
    if (overlaps(g_state.hold, off, size)) {
      ++g_state.waiting;
      g_state.holdChanged.wait(lock, [&] { return !overlaps(g_state.hold, off, size); });
      --g_state.waiting;
    }
    if (overlaps(g_state.badRead, off, size)) return -EIO;
  }
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(g_state.backingFd, buf + done, size - done, off + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    if (n == 0) break;  // end of file
    done += static_cast<size_t>(n);
  }
  std::lock_guard<std::mutex> lock(g_state.mutex);
  g_state.bytesRead += done;
  return static_cast<int>(done);
}

int ffsWrite(const char* path, const char* buf, size_t size, off_t off, struct fuse_file_info*) {
  if (std::strcmp(path, kCtlPath) == 0) {
    // Each write is taken as whole lines; a trailing line without '\n' counts too.
    std::istringstream in(std::string(buf, size));
    std::string line;
    while (std::getline(in, line)) {
      if (!applyCommand(line)) return -EINVAL;
    }
    return static_cast<int>(size);
  }
  if (std::strcmp(path, kDiskPath) != 0) return -ENOENT;
  {
    std::lock_guard<std::mutex> lock(g_state.mutex);
    if (overlaps(g_state.badWrite, off, size)) return -EIO;
  }
  size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(g_state.backingFd, buf + done, size - done, off + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -errno;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<int>(done);
}

int ffsTruncate(const char* path, off_t size, struct fuse_file_info*) {
  // Shells open ctl with O_TRUNC; that is harmless and must succeed.
  if (std::strcmp(path, kCtlPath) == 0) return 0;
  if (std::strcmp(path, kDiskPath) != 0) return -ENOENT;
  return ftruncate(g_state.backingFd, size) == 0 ? 0 : -errno;
}

int ffsFsync(const char* path, int, struct fuse_file_info*) {
  if (std::strcmp(path, kDiskPath) != 0) return 0;
  return fdatasync(g_state.backingFd) == 0 ? 0 : -errno;
}

int ffsFallocate(const char* path, int mode, off_t off, off_t len, struct fuse_file_info*) {
  // Lets discard on a loop device punch holes in the sparse backing file.
  if (std::strcmp(path, kDiskPath) != 0) return -EOPNOTSUPP;
  return fallocate(g_state.backingFd, mode, off, len) == 0 ? 0 : -errno;
}

int ffsStatfs(const char*, struct statvfs* out) {
  // The backing file's file system: its free space is what an image created here can use.
  return fstatvfs(g_state.backingFd, out) == 0 ? 0 : -errno;
}

void usage(const char* prog) {
  std::fprintf(stderr,
               "usage: %s BACKING MOUNTPOINT [--bad LBA[,LBA...]] [--bad-write LBA[,LBA...]] "
               "[fuse options]\n",
               prog);
}

}  // namespace

int main(int argc, char* argv[]) {
  // Pull out BACKING and our own options; everything else goes to libfuse,
  // which picks up MOUNTPOINT and its own flags (-f, -d, -o ...).
  std::string backing;
  std::vector<char*> fuseArgs{argv[0]};
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string value;
    if (a == "--no-direct") {
      g_state.refuseDirect = true;
      continue;
    }
    bool isBad = a == "--bad" || a.rfind("--bad=", 0) == 0;
    bool isBadWrite = a == "--bad-write" || a.rfind("--bad-write=", 0) == 0;
    if (isBad || isBadWrite) {
      auto eq = a.find('=');
      if (eq != std::string::npos) {
        value = a.substr(eq + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        usage(argv[0]);
        return 2;
      }
      if (!parseList(value, isBad ? g_state.badRead : g_state.badWrite)) {
        std::fprintf(stderr, "%s: bad sector list '%s'\n", argv[0], value.c_str());
        return 2;
      }
      continue;
    }
    if (a == "-o" && i + 1 < argc) {  // -o takes a separate argument
      fuseArgs.push_back(argv[i]);
      fuseArgs.push_back(argv[++i]);
      continue;
    }
    if (backing.empty() && !a.empty() && a[0] != '-') {
      backing = a;
      continue;
    }
    fuseArgs.push_back(argv[i]);
  }
  if (backing.empty()) {
    usage(argv[0]);
    return 2;
  }

  g_state.backingFd = open(backing.c_str(), O_RDWR | O_CLOEXEC);
  if (g_state.backingFd < 0) {
    std::fprintf(stderr, "%s: cannot open %s: %s\n", argv[0], backing.c_str(), std::strerror(errno));
    return 1;
  }

  struct fuse_operations ops {};
  ops.init = ffsInit;
  ops.getattr = ffsGetattr;
  ops.readdir = ffsReaddir;
  ops.open = ffsOpen;
  ops.statfs = ffsStatfs;
  ops.read = ffsRead;
  ops.write = ffsWrite;
  ops.truncate = ffsTruncate;
  ops.fsync = ffsFsync;
  ops.fallocate = ffsFallocate;

  int rc = ServeFuse(static_cast<int>(fuseArgs.size()), fuseArgs.data(), ops, usage);
  close(g_state.backingFd);
  return rc;
}
