// SPDX-License-Identifier: GPL-3.0-or-later
// zarmo-nodirectfs: a FUSE file system for tests that passes a whole backing folder through,
// writable, and refuses every open with O_DIRECT (EINVAL) as tmpfs-like file systems without
// direct I/O do. Tests run with their work folder in it to take the buffered paths.
//
//   zarmo-nodirectfs BACKING_FOLDER MOUNTPOINT [--sparse-writes] [fuse options, e.g. -f]
//
// --sparse-writes leaves every whole 4 KB block of zeros a write brings as a hole in the backing
// file, so that a test can write a file of gigabytes that is mostly zeros at little disk cost.
//
// Run as root it mounts with allow_other, and files and folders made through it belong to the
// user who made them, so tests that drop to another user work in it as on a local disk. The
// kernel checks permissions (default_permissions); locks are the kernel's own.

#include "FuseServe.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

int g_root = -1;  // the backing folder; every path is taken relative to it
bool g_sparseWrites = false;
std::mutex g_sparseMutex;  // sparse writes one at a time: each may extend the file after its last block
constexpr size_t kBlock = 4096;

// "/a/b" -> "a/b"; "/" -> ".".
const char* Rel(const char* path) { return path[1] == '\0' ? "." : path + 1; }

// Files made through the mount belong to the user who asked, when we may give them away.
void GiveToCaller(const char* path, int fd) {
  if (geteuid() != 0) return;
  const struct fuse_context* who = fuse_get_context();
  if (fd >= 0) {
    if (fchown(fd, who->uid, who->gid) != 0) std::perror("fchown");
  } else if (fchownat(g_root, Rel(path), who->uid, who->gid, AT_SYMLINK_NOFOLLOW) != 0) {
    std::perror("fchownat");
  }
}

int Result(int rc) { return rc == 0 ? 0 : -errno; }

void* OnInit(struct fuse_conn_info*, struct fuse_config* cfg) {
  cfg->use_ino = 1;
  // Unlinked open files go at once (no .fuse_hidden files that keep a folder from being
  // removed); their handles still work, with no path.
  cfg->hard_remove = 1;
  cfg->nullpath_ok = 1;
  return nullptr;
}

int OnGetattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  if (fi) return Result(fstat(static_cast<int>(fi->fh), st));
  return Result(fstatat(g_root, Rel(path), st, AT_SYMLINK_NOFOLLOW));
}

int OnReadlink(const char* path, char* buf, size_t size) {
  ssize_t n = readlinkat(g_root, Rel(path), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = '\0';
  return 0;
}

int OnMknod(const char* path, mode_t mode, dev_t rdev) {
  if (mknodat(g_root, Rel(path), mode, rdev) != 0) return -errno;
  GiveToCaller(path, -1);
  return 0;
}

int OnMkdir(const char* path, mode_t mode) {
  if (mkdirat(g_root, Rel(path), mode) != 0) return -errno;
  GiveToCaller(path, -1);
  return 0;
}

int OnUnlink(const char* path) { return Result(unlinkat(g_root, Rel(path), 0)); }
int OnRmdir(const char* path) { return Result(unlinkat(g_root, Rel(path), AT_REMOVEDIR)); }

int OnSymlink(const char* target, const char* path) {
  if (symlinkat(target, g_root, Rel(path)) != 0) return -errno;
  GiveToCaller(path, -1);
  return 0;
}

int OnRename(const char* from, const char* to, unsigned int flags) {
  return Result(renameat2(g_root, Rel(from), g_root, Rel(to), flags));
}

int OnLink(const char* from, const char* to) { return Result(linkat(g_root, Rel(from), g_root, Rel(to), 0)); }

int OnChmod(const char* path, mode_t mode, struct fuse_file_info* fi) {
  if (fi) return Result(fchmod(static_cast<int>(fi->fh), mode));
  return Result(fchmodat(g_root, Rel(path), mode, 0));
}

int OnChown(const char* path, uid_t uid, gid_t gid, struct fuse_file_info* fi) {
  if (fi) return Result(fchown(static_cast<int>(fi->fh), uid, gid));
  return Result(fchownat(g_root, Rel(path), uid, gid, AT_SYMLINK_NOFOLLOW));
}

int OnTruncate(const char* path, off_t size, struct fuse_file_info* fi) {
  if (fi) return Result(ftruncate(static_cast<int>(fi->fh), size));
  int fd = openat(g_root, Rel(path), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  int rc = Result(ftruncate(fd, size));
  close(fd);
  return rc;
}

int OnUtimens(const char* path, const struct timespec tv[2], struct fuse_file_info* fi) {
  if (fi) return Result(futimens(static_cast<int>(fi->fh), tv));
  return Result(utimensat(g_root, Rel(path), tv, AT_SYMLINK_NOFOLLOW));
}

int OnOpen(const char* path, struct fuse_file_info* fi) {
  if (fi->flags & O_DIRECT) return -EINVAL;
  int fd = openat(g_root, Rel(path), fi->flags | O_CLOEXEC);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int OnCreate(const char* path, mode_t mode, struct fuse_file_info* fi) {
  if (fi->flags & O_DIRECT) return -EINVAL;
  int fd = openat(g_root, Rel(path), fi->flags | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return -errno;
  GiveToCaller(path, fd);
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int OnRead(const char*, char* buf, size_t size, off_t off, struct fuse_file_info* fi) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = pread(static_cast<int>(fi->fh), buf + done, size - done, off + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done ? static_cast<int>(done) : -errno;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int>(done);
}

// Writes all of [buf, buf + size) at off; the bytes written, or -errno when none were.
int WriteAll(int fd, const char* buf, size_t size, off_t off) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(fd, buf + done, size - done, off + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return done ? static_cast<int>(done) : -errno;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<int>(done);
}

bool WholeZeroBlock(const char* buf, size_t size, off_t off, size_t at) {
  static const char zeros[kBlock] = {};
  return (off + static_cast<off_t>(at)) % kBlock == 0 && size - at >= kBlock && memcmp(buf + at, zeros, kBlock) == 0;
}

// The write with its whole zero blocks punched out as holes instead (--sparse-writes).
int WriteSparse(int fd, const char* buf, size_t size, off_t off) {
  std::lock_guard<std::mutex> lock(g_sparseMutex);
  struct stat st {};
  if (fstat(fd, &st) != 0) return -errno;
  size_t at = 0;
  while (at < size) {
    const bool zero = WholeZeroBlock(buf, size, off, at);
    // The run of blocks (whole or not) of the same kind.
    size_t end = at;
    do {
      end = std::min(size, end + kBlock - static_cast<size_t>((off + static_cast<off_t>(end)) % kBlock));
    } while (end < size && WholeZeroBlock(buf, size, off, end) == zero);
    const off_t from = off + static_cast<off_t>(at);
    if (!zero) {
      const int n = WriteAll(fd, buf + at, end - at, from);
      if (n < 0) return at ? static_cast<int>(at) : n;
      if (static_cast<size_t>(n) < end - at) return static_cast<int>(at) + n;
    } else if (from < st.st_size &&  // past the end there is nothing to punch
               fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, from,
                         std::min<off_t>(static_cast<off_t>(end - at), st.st_size - from)) != 0) {
      return at ? static_cast<int>(at) : -errno;
    }
    at = end;
  }
  // A hole at the end still makes the file that long.
  if (fstat(fd, &st) != 0) return -errno;
  if (st.st_size < off + static_cast<off_t>(size) && ftruncate(fd, off + static_cast<off_t>(size)) != 0) return -errno;
  return static_cast<int>(size);
}

int OnWrite(const char*, const char* buf, size_t size, off_t off, struct fuse_file_info* fi) {
  const int fd = static_cast<int>(fi->fh);
  return g_sparseWrites ? WriteSparse(fd, buf, size, off) : WriteAll(fd, buf, size, off);
}

int OnStatfs(const char*, struct statvfs* out) { return Result(fstatvfs(g_root, out)); }

int OnRelease(const char*, struct fuse_file_info* fi) {
  close(static_cast<int>(fi->fh));
  return 0;
}

int OnFsync(const char*, int datasync, struct fuse_file_info* fi) {
  int fd = static_cast<int>(fi->fh);
  return Result(datasync ? fdatasync(fd) : fsync(fd));
}

int OnFallocate(const char*, int mode, off_t off, off_t len, struct fuse_file_info* fi) {
  return Result(fallocate(static_cast<int>(fi->fh), mode, off, len));
}

off_t OnLseek(const char*, off_t off, int whence, struct fuse_file_info* fi) {
  off_t at = lseek(static_cast<int>(fi->fh), off, whence);
  return at < 0 ? -errno : at;
}

int OnOpendir(const char* path, struct fuse_file_info* fi) {
  int fd = openat(g_root, Rel(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    int error = errno;
    close(fd);
    return -error;
  }
  fi->fh = reinterpret_cast<uint64_t>(dir);
  return 0;
}

// The whole folder in one go (offsets 0): libfuse keeps it for the reads that follow.
int OnReaddir(const char*, void* buf, fuse_fill_dir_t filler, off_t, struct fuse_file_info* fi,
              enum fuse_readdir_flags) {
  DIR* dir = reinterpret_cast<DIR*>(fi->fh);
  rewinddir(dir);
  errno = 0;
  while (struct dirent* e = readdir(dir)) {
    struct stat st {};
    st.st_ino = e->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(e->d_type));
    if (filler(buf, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) return -ENOMEM;
  }
  return -errno;
}

int OnReleasedir(const char*, struct fuse_file_info* fi) {
  closedir(reinterpret_cast<DIR*>(fi->fh));
  return 0;
}

int OnFsyncdir(const char*, int datasync, struct fuse_file_info* fi) {
  int fd = dirfd(reinterpret_cast<DIR*>(fi->fh));
  return Result(datasync ? fdatasync(fd) : fsync(fd));
}

void Usage(const char* prog) {
  std::fprintf(stderr, "usage: %s BACKING_FOLDER MOUNTPOINT [--sparse-writes] [fuse options]\n", prog);
}

}  // namespace

int main(int argc, char* argv[]) {
  std::string backing;
  std::vector<char*> fuseArgs{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {  // -o takes a separate argument
      fuseArgs.push_back(argv[i]);
      fuseArgs.push_back(argv[++i]);
    } else if (std::strcmp(argv[i], "--sparse-writes") == 0) {
      g_sparseWrites = true;
    } else if (backing.empty() && argv[i][0] != '-') {
      backing = argv[i];
    } else {
      fuseArgs.push_back(argv[i]);
    }
  }
  if (backing.empty()) {
    Usage(argv[0]);
    return 2;
  }
  g_root = open(backing.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (g_root < 0) {
    std::fprintf(stderr, "%s: cannot open %s: %s\n", argv[0], backing.c_str(), std::strerror(errno));
    return 1;
  }
  // The modes asked for reach us with the caller's umask applied already.
  umask(0);
  std::string options = "-odefault_permissions,fsname=zarmo-nodirectfs";
  if (geteuid() == 0) options += ",allow_other";
  fuseArgs.push_back(options.data());

  struct fuse_operations ops {};
  ops.init = OnInit;
  ops.getattr = OnGetattr;
  ops.readlink = OnReadlink;
  ops.mknod = OnMknod;
  ops.mkdir = OnMkdir;
  ops.unlink = OnUnlink;
  ops.rmdir = OnRmdir;
  ops.symlink = OnSymlink;
  ops.rename = OnRename;
  ops.link = OnLink;
  ops.chmod = OnChmod;
  ops.chown = OnChown;
  ops.truncate = OnTruncate;
  ops.utimens = OnUtimens;
  ops.open = OnOpen;
  ops.create = OnCreate;
  ops.read = OnRead;
  ops.write = OnWrite;
  ops.statfs = OnStatfs;
  ops.release = OnRelease;
  ops.fsync = OnFsync;
  ops.fallocate = OnFallocate;
  ops.lseek = OnLseek;
  ops.opendir = OnOpendir;
  ops.readdir = OnReaddir;
  ops.releasedir = OnReleasedir;
  ops.fsyncdir = OnFsyncdir;

  int rc = ServeFuse(static_cast<int>(fuseArgs.size()), fuseArgs.data(), ops, Usage);
  close(g_root);
  return rc;
}
