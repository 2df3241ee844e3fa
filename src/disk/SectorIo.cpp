// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/SectorIo.h"

#include "app/DesktopUser.h"
#include "app/Paths.h"
#include "app/RunLog.h"
#include "disk/DevicePermission.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <thread>

namespace {

// Reads and writes disks and image files at byte offsets, by direct I/O where that is possible,
// with a memory-backed and a fault-injecting variant of the same calls. Open and Adopt check what
// a descriptor leads to and pass it to Wrap, which for a regular file tries to add a direct
// descriptor beside the buffered one. ReadAt and WriteAt then choose a route by size, alignment
// and write pattern; an image goes back to buffered I/O for good once direct I/O is refused with
// EINVAL. Flush applies a length that Extend put off before it syncs.
constexpr size_t kDirectAlign = 4096;

// Bounce buffer for O_DIRECT transfers whose caller buffer is not aligned.
struct AlignedBuffer {
  void* data = nullptr;
  size_t size = 0;
  ~AlignedBuffer() { free(data); }
  // Grows only, and does not carry the old contents over. The old block is freed after the new one
  // is had, so a failed allocation leaves the buffer as it was.
  bool Reserve(size_t bytes) {
    if (bytes <= size) return true;
    void* p = nullptr;
    if (posix_memalign(&p, kDirectAlign, bytes) != 0) return false;
    free(data);
    data = p;
    size = bytes;
    return true;
  }
};

// One for each thread, so transfers running at the same time need no lock around it; it keeps the
// largest size its thread has needed.
thread_local AlignedBuffer t_bounce;

std::atomic<size_t> g_imageDirectMinBytes{CFileSectorIo::kDefaultImageDirectMinBytes};

std::mutex g_patternMutex;
CFileSectorIo::ImageWritePattern g_imageWritePattern;

bool Aligned(const void* p, size_t alignment = kDirectAlign) {
  return reinterpret_cast<uintptr_t>(p) % alignment == 0;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// pread/pwrite that go on after an interrupted or partial transfer.
ssize_t FullTransfer(int fd, void* buffer, size_t bytes, uint64_t offset, bool write, int* error) {
  size_t done = 0;
  while (done < bytes) {
    ssize_t n = write ? pwrite(fd, static_cast<const char*>(buffer) + done, bytes - done, static_cast<off_t>(offset + done))
                      : pread(fd, static_cast<char*>(buffer) + done, bytes - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (done) break;  // report what was transferred; the next call meets the error again
      *error = errno;
      return -1;
    }
    // For a read, zero means the end of the file. The count so far is returned, so callers must
    // expect a short or zero result.
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// Writes all the bytes, or fails with *error.
bool WriteWhole(int fd, const char* buffer, size_t bytes, uint64_t offset, int* error) {
  size_t done = 0;
  while (done < bytes) {
    const ssize_t n = FullTransfer(fd, const_cast<char*>(buffer) + done, bytes - done, offset + done, true, error);
    if (n < 0) return false;
    // Trying again after a write that moved nothing could loop forever, so it is taken as a full
    // destination.
    if (n == 0) {
      *error = ENOSPC;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Direct reads of at least this many bytes go as two halves at once.
constexpr size_t kSplitReadBytes = 4u << 20;

// A large direct read as two reads in flight: the disk has the second half queued while it serves
// the first (a cold image reads markedly faster so than with one read at a time). Either half
// failing fails the whole read; a file that ends in the first half gives what came before its end.
ssize_t SplitRead(int fd, void* buffer, size_t bytes, uint64_t offset, size_t alignment, int* error) {
  // Rounded down to the alignment so that the second half starts where direct I/O accepts it. With
  // 4198400 bytes and an alignment of 4096, half is 2099200, or 512.5 units; first becomes 2097152
  // and the helper reads the other 2101248.
  const size_t first = bytes / 2 / alignment * alignment;
  ssize_t second = 0;
  int secondError = 0;
  std::thread helper;
  try {
    helper = std::thread([&, log = CurrentJobLog()] {
      CLogRoute route(log);  // the helper logs where its caller does
      second = FullTransfer(fd, static_cast<char*>(buffer) + first, bytes - first, offset + first, false, &secondError);
    });
  } catch (const std::system_error&) {
    // No thread could be had, so the whole range is read here in one piece.
    return FullTransfer(fd, buffer, bytes, offset, false, error);
  }
  const ssize_t n = FullTransfer(fd, buffer, first, offset, false, error);
  // The helper writes into this frame's variables and the caller's buffer, so it is joined before
  // any return, failed or not.
  helper.join();
  if (n < 0) return -1;
  // After a short first half, the bytes of the second would not follow on from it, so its result,
  // even an error, is dropped.
  if (static_cast<size_t>(n) < first) return n;
  if (second < 0) {
    *error = secondError;
    return -1;
  }
  return n + second;
}

}  // namespace

std::unique_ptr<CFileSectorIo> CFileSectorIo::Open(const std::string& path, const FileOpenOptions& options,
                                                   int* error) {
  int flags = O_CLOEXEC;
  flags |= (options.access & AccessWrite) ? ((options.access & AccessRead) ? O_RDWR : O_WRONLY) : O_RDONLY;
  struct stat st {};
  bool exists = stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    *error = EISDIR;
    return nullptr;
  }
  bool block = exists && S_ISBLK(st.st_mode);
  if (block && !IsTrustedDevicePath(path)) {
    LogPrintf("%s leads to a disk through a link that is not root's; it is not opened for the user\n", path.c_str());
    *error = EPERM;
    return nullptr;
  }
  // A new image never takes the place of something there, nor goes through a link.
  if (options.create && !block) flags |= O_CREAT | O_NOFOLLOW | (options.replace ? O_TRUNC : O_EXCL);
  if (block) {
    flags |= O_DIRECT;
    // Without O_CREAT, O_EXCL on a block device makes the open fail with EBUSY while the system
    // uses the device, for instance when it is mounted.
    if (options.exclusive) flags |= O_EXCL;
  }
  int openError = 0;
  auto openPath = [&] {
    if (block) return OpenBlockDevice(path, flags, options.askPassword, &openError);
    // An image file is the user's: as root on someone's behalf it is opened (and made) with the user's
    // rights, so a link in the user's folders reaches nothing of root's. Devices need root's.
    CUserFileAccess asUser;
    if (!asUser.Ok()) {
      openError = EPERM;
      return -1;
    }
    const int opened = open(path.c_str(), flags, 0644);
    if (opened < 0) openError = errno;
    return opened;
  };
  int fd = openPath();
  if (fd < 0 && block && openError == EINVAL) {
    // A device that refuses direct I/O is still usable, with page-sized fault isolation only.
    flags &= ~O_DIRECT;
    // Wrap gets the same reduced flags, so this handle is not marked direct and its transfers need
    // no bounce buffer.
    fd = openPath();
  }
  if (fd < 0) {
    *error = openError;
    return nullptr;
  }
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    *error = EISDIR;
    return nullptr;
  }
  if (S_ISBLK(st.st_mode) != block) {
    // The name changed between the look and the open: what was opened is not what was looked at.
    close(fd);
    *error = ESTALE;
    return nullptr;
  }
  return Wrap(fd, st, path, flags, options.create);
}

// Takes over an open descriptor, and closes it when it cannot be used. A negative fd is reported
// with the errno of the call that failed to give one, so nothing may change errno in between. Only
// a regular file is accepted, and it counts as newly created: its folder is synced by the first
// successful flush too.
std::unique_ptr<CFileSectorIo> CFileSectorIo::Adopt(int fd, const std::string& path, int* error) {
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  struct stat st {};
  const int flags = fcntl(fd, F_GETFL);
  const int failure = flags < 0 || fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (failure != 0) {
    *error = failure;
    close(fd);
    return nullptr;
  }
  return Wrap(fd, st, path, (flags & O_ACCMODE) | O_CLOEXEC, true);
}

std::unique_ptr<CFileSectorIo> CFileSectorIo::Wrap(int fd, const struct stat& st, const std::string& path, int flags,
                                                   bool created) {
  std::unique_ptr<CFileSectorIo> io(new CFileSectorIo(fd, S_ISBLK(st.st_mode), (flags & O_DIRECT) != 0));
  io->m_path = path;
  {
    std::lock_guard<std::mutex> lock(g_patternMutex);
    io->m_pattern = g_imageWritePattern;
  }
  io->m_image = !io->m_block && S_ISREG(st.st_mode);
  if (io->m_image) {
    if (created) io->m_createdFolder = FolderOf(path);
    // The reopen goes through a link under /proc to a file that is already there: O_NOFOLLOW or
    // O_CREAT with O_EXCL would make it fail, and O_TRUNC would empty the file.
    io->OpenImageDirect(path, flags & ~(O_CREAT | O_EXCL | O_TRUNC | O_NOFOLLOW));
  }
  return io;
}

// Each early return leaves the image without a direct descriptor; ImageTransferDirect then answers
// false and the buffered descriptor serves the transfers.
void CFileSectorIo::OpenImageDirect(const std::string& path, int flags) {
  // The alignment direct I/O needs on this file, from the kernel where it tells (0: none at all),
  // else the file system's block size.
  struct statx sx {};
  size_t offsetAlign = 0, memAlign = 0;
  if (statx(m_fd, "", AT_EMPTY_PATH, STATX_DIOALIGN | STATX_BASIC_STATS, &sx) == 0 && (sx.stx_mask & STATX_DIOALIGN)) {
    offsetAlign = sx.stx_dio_offset_align;
    memAlign = sx.stx_dio_mem_align;
    if (offsetAlign == 0) {
      LogPrintf("%s does not take direct I/O: buffered I/O is used\n", path.c_str());
      return;
    }
  } else {
    struct stat st {};
    offsetAlign = memAlign = fstat(m_fd, &st) == 0 && st.st_blksize > 0 ? static_cast<size_t>(st.st_blksize) : 4096;
  }
  offsetAlign = std::max<size_t>(offsetAlign, kSectorSize);
  memAlign = std::max<size_t>(memAlign, 1);
  // n & (n - 1) is 0 for a power of two, as in 4096 & 4095, and not for others: 1536 & 1535 is
  // 1024. The memory alignment may not exceed kDirectAlign, because the bounce buffer promises no
  // more than that.
  if ((offsetAlign & (offsetAlign - 1)) || offsetAlign > kDefaultImageDirectMinBytes || memAlign > kDirectAlign) {
    LogPrintf("%s wants direct I/O aligned to %zu bytes: buffered I/O is used\n", path.c_str(), offsetAlign);
    return;
  }
  // The same file as the buffered descriptor, whatever its name now leads to.
  const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
  // This makes an open file description of its own, so O_DIRECT holds for the new descriptor only
  // and m_fd stays buffered; a dup would share the flag between both.
  int fd = open(self.c_str(), flags | O_DIRECT, 0644);
  if (fd < 0) {
    LogPrintf("%s does not take direct I/O (%s): buffered I/O is used\n", path.c_str(),
              FormatSystemError(errno).c_str());
    return;
  }
  m_imageDirectFd = fd;
  m_offsetAlign = offsetAlign;
  m_memAlign = memAlign;
}

void CFileSectorIo::SetImageDirectMinBytes(size_t bytes) { g_imageDirectMinBytes = bytes; }

// Each handle copies the pattern when it is made, so a change reaches only files opened
// afterwards. The direct minimum is read at every transfer instead, and acts on open handles at
// once.
void CFileSectorIo::SetImageWritePattern(const ImageWritePattern& pattern) {
  std::lock_guard<std::mutex> lock(g_patternMutex);
  g_imageWritePattern = pattern;
}

// Length and offset must both be whole units: with m_offsetAlign 4096 an offset of 8192 passes,
// while 8704 leaves 512 and goes buffered. The buffer's address is not asked about here, since
// DirectTransfer copies when it does not fit.
bool CFileSectorIo::ImageTransferDirect(size_t bytes, uint64_t offset) const {
  return m_imageDirectFd >= 0 && bytes >= g_imageDirectMinBytes && bytes % m_offsetAlign == 0 &&
         offset % m_offsetAlign == 0;
}

void CFileSectorIo::DropImageDirect(int error) {
  LogPrintf("Direct I/O on %s failed (%s): buffered I/O from here on\n", m_path.c_str(),
            FormatSystemError(error).c_str());
  close(m_imageDirectFd);
  // The -1 turns ImageTransferDirect off for the rest of the handle's life and keeps the
  // destructor from closing the descriptor again.
  m_imageDirectFd = -1;
}

ssize_t CFileSectorIo::DirectTransfer(int fd, void* buffer, size_t bytes, uint64_t offset, bool write, int* error) {
  // Only a buffer that already meets the alignment can be read in two halves; any other goes
  // through the bounce buffer as a single transfer, which needs as much memory again.
  if (Aligned(buffer, m_memAlign)) {
    if (!write && bytes >= kSplitReadBytes) return SplitRead(fd, buffer, bytes, offset, m_offsetAlign, error);
    return FullTransfer(fd, buffer, bytes, offset, write, error);
  }
  if (!t_bounce.Reserve(bytes)) {
    *error = ENOMEM;
    return -1;
  }
  if (write) memcpy(t_bounce.data, buffer, bytes);
  ssize_t n = FullTransfer(fd, t_bounce.data, bytes, offset, write, error);
  if (!write && n > 0) memcpy(buffer, t_bounce.data, static_cast<size_t>(n));
  return n;
}

bool CFileSectorIo::Extend(uint64_t bytes, int* error) {
  if (m_block) return false;
  if (m_image && m_pattern.sizing != ImageSizing::AtStart) {
    // Only the largest length asked for is noted. SetFinalSize applies it at a flush or when the
    // handle goes, and SizeBytes counts it already.
    m_finalSize = std::max(m_finalSize, bytes);
    return true;
  }
  struct stat st {};
  if (fstat(m_fd, &st) != 0) {
    *error = errno;
    return false;
  }
  // Never shortens: a file that is long enough is left alone.
  if (static_cast<uint64_t>(st.st_size) >= bytes) return true;
  if (ftruncate(m_fd, static_cast<off_t>(bytes)) == 0) return true;
  *error = errno;
  return false;
}

bool CFileSectorIo::SetFinalSize(int* error) {
  if (m_finalSize == 0) return true;
  struct stat st {};
  // Writes may have taken the file past the noted length, so it is only ever lengthened; cutting
  // it would lose data.
  if (fstat(m_fd, &st) != 0 || (static_cast<uint64_t>(st.st_size) < m_finalSize &&
                                ftruncate(m_fd, static_cast<off_t>(m_finalSize)) != 0)) {
    *error = errno;
    return false;
  }
  // Zero means that nothing is pending. After a failure the length stays noted, so the next flush
  // or the destructor tries again.
  m_finalSize = 0;
  return true;
}

CFileSectorIo::~CFileSectorIo() {
  int error = 0;
  // Needs m_fd, so it comes before the closes. A destructor cannot report a failure, so it is
  // logged; a caller who must know calls Flush first.
  if (!SetFinalSize(&error))
    LogPrintf("Could not set the length of %s (%s)\n", m_path.c_str(), FormatSystemError(error).c_str());
  if (m_imageDirectFd >= 0) close(m_imageDirectFd);
  if (m_fd >= 0) close(m_fd);
}

ssize_t CFileSectorIo::ReadAt(void* buffer, size_t bytes, uint64_t offset, int* error) {
  ssize_t n;
  if (ImageTransferDirect(bytes, offset)) {
    n = DirectTransfer(m_imageDirectFd, buffer, bytes, offset, false, error);
    // EINVAL is taken as direct I/O refusing the request, so the read is made again buffered.
    // Other errors count as real read failures and go back to the caller.
    if (n < 0 && *error == EINVAL) {
      DropImageDirect(*error);
      n = FullTransfer(m_fd, buffer, bytes, offset, false, error);
    }
  } else if (m_direct && !Aligned(buffer)) {
    if (!t_bounce.Reserve(bytes)) {
      *error = ENOMEM;
      return -1;
    }
    n = FullTransfer(m_fd, t_bounce.data, bytes, offset, false, error);
    if (n > 0) memcpy(buffer, t_bounce.data, static_cast<size_t>(n));
  } else {
    n = FullTransfer(m_fd, buffer, bytes, offset, false, error);
  }
  // A short read of an image is its end, or a failure after some bytes: reading on tells which.
  while (n > 0 && !m_block && static_cast<size_t>(n) < bytes) {
    // Reads on through m_fd even after a direct read, because a short count can leave an offset
    // and a length that direct I/O would refuse.
    const ssize_t more = FullTransfer(m_fd, static_cast<char*>(buffer) + n, bytes - static_cast<size_t>(n),
                                      offset + static_cast<uint64_t>(n), false, error);
    if (more < 0) return -1;
    if (more == 0) break;
    n += more;
  }
  // An 8192-byte read that starts 4096 bytes before the end gives 4096 bytes of data, 4096 zeros
  // and a count of 8192. A block device keeps its short count.
  if (n >= 0 && !m_block && static_cast<size_t>(n) < bytes) {
    // Past the end of an image file: sectors never written read as zeros.
    memset(static_cast<char*>(buffer) + n, 0, bytes - static_cast<size_t>(n));
    n = static_cast<ssize_t>(bytes);
  }
  return n;
}

bool CFileSectorIo::WriteImageAligned(const char* buffer, size_t bytes, uint64_t offset, int* error) {
  const uint64_t unit = std::max<uint64_t>(m_pattern.alignment, m_offsetAlign), end = offset + bytes;
  // Splits the write into a buffered head, a direct middle of whole units and a buffered tail.
  // With unit 4096, 10000 bytes at offset 1000 end at 11000: first is 4096 and last 8192, so the
  // head has 3096 bytes, the middle 4096 and the tail 2808.
  const uint64_t first = (offset + unit - 1) / unit * unit, last = end / unit * unit;
  // No whole unit lies inside: 5000 bytes at offset 1000 give 4096 for both first and last, so all
  // of it goes buffered.
  if (last <= first) return WriteWhole(m_fd, buffer, bytes, offset, error);
  if (first > offset && !WriteWhole(m_fd, buffer, first - offset, offset, error)) return false;
  const char* middle = buffer + (first - offset);
  const size_t middleBytes = last - first;
  // Reserving is only a preparation, so a file system that cannot do it is no failure; a full one
  // is reported before the data is written.
  if (m_pattern.sizing == ImageSizing::Reserve &&
      fallocate(m_fd, 0, static_cast<off_t>(first), static_cast<off_t>(middleBytes)) != 0 && errno == ENOSPC) {
    *error = ENOSPC;
    return false;
  }
  ssize_t n = DirectTransfer(m_imageDirectFd, const_cast<char*>(middle), middleBytes, first, true, error);
  if (n < 0 && *error == EINVAL) DropImageDirect(*error);
  // DropImageDirect has set the descriptor to -1 after EINVAL, so this returns for the other
  // errors only, and a refused middle is written below.
  if (n < 0 && m_imageDirectFd >= 0) return false;
  // What the direct write left (all of it once direct I/O is refused) goes buffered, and meets
  // the disk's error there if it has one.
  const size_t done = n < 0 ? 0 : static_cast<size_t>(n);
  if (done < middleBytes && !WriteWhole(m_fd, middle + done, middleBytes - done, first + done, error)) return false;
  return end == last || WriteWhole(m_fd, buffer + (last - offset), end - last, last, error);
}

bool CFileSectorIo::WriteImageBehind(const char* buffer, size_t bytes, uint64_t offset, int* error) {
  if (m_writeBackError != 0) {
    *error = m_writeBackError;
    return false;
  }
  if (!WriteWhole(m_fd, buffer, bytes, offset, error)) return false;
  // Starts writing this piece out without waiting for it. The wait below is for the piece before,
  // so the disk works on one piece while the caller prepares the next, and unwritten data does not
  // pile up in memory.
  sync_file_range(m_fd, static_cast<off_t>(offset), static_cast<off_t>(bytes), SYNC_FILE_RANGE_WRITE);
  if (m_behindBytes != 0) {
    // The wait takes the previous write's error from the descriptor, where the final fsync would
    // no longer see it: it stays with the handle and fails every later write and flush.
    if (sync_file_range(m_fd, static_cast<off_t>(m_behindOffset), static_cast<off_t>(m_behindBytes),
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
      m_writeBackError = *error = errno;
      return false;
    }
    // Only pages already written out can be dropped from the cache, so this has to follow the
    // wait. It keeps a large image from filling the page cache.
    posix_fadvise(m_fd, static_cast<off_t>(m_behindOffset), static_cast<off_t>(m_behindBytes), POSIX_FADV_DONTNEED);
  }
  m_behindOffset = offset;
  m_behindBytes = bytes;
  return true;
}

ssize_t CFileSectorIo::WriteAt(const void* buffer, size_t bytes, uint64_t offset, int* error) {
  // The pattern governs only image writes of at least the direct minimum; smaller ones take the
  // general route below, as does DirectAligned once there is no direct descriptor. The pattern
  // routes write everything or return -1, while the general one may return a short count, so
  // callers must loop.
  if (m_image && bytes >= g_imageDirectMinBytes) {
    const char* data = static_cast<const char*>(buffer);
    if (m_pattern.writes == ImageWrites::WriteBehind)
      return WriteImageBehind(data, bytes, offset, error) ? static_cast<ssize_t>(bytes) : -1;
    if (m_pattern.writes == ImageWrites::Buffered)
      return WriteWhole(m_fd, data, bytes, offset, error) ? static_cast<ssize_t>(bytes) : -1;
    if (m_pattern.writes == ImageWrites::DirectAligned && m_imageDirectFd >= 0)
      return WriteImageAligned(data, bytes, offset, error) ? static_cast<ssize_t>(bytes) : -1;
  }
  if (ImageTransferDirect(bytes, offset)) {
    ssize_t n = DirectTransfer(m_imageDirectFd, const_cast<void*>(buffer), bytes, offset, true, error);
    // FullTransfer reports an error only when no byte was moved, so after EINVAL the whole write
    // can be made again from its start.
    if (n >= 0 || *error != EINVAL) return n;
    DropImageDirect(*error);
    return FullTransfer(m_fd, const_cast<void*>(buffer), bytes, offset, true, error);
  }
  if (m_direct && !Aligned(buffer)) {
    if (!t_bounce.Reserve(bytes)) {
      *error = ENOMEM;
      return -1;
    }
    memcpy(t_bounce.data, buffer, bytes);
    return FullTransfer(m_fd, t_bounce.data, bytes, offset, true, error);
  }
  return FullTransfer(m_fd, const_cast<void*>(buffer), bytes, offset, true, error);
}

bool CFileSectorIo::Flush(int* error) {
  if (m_writeBackError != 0) {
    *error = m_writeBackError;
    return false;
  }
  // Comes before the fsync so that the sync covers the new length as well.
  if (!SetFinalSize(error)) return false;
  if (fsync(m_fd) != 0) {
    *error = errno;
    return false;
  }
  if (m_createdFolder.empty()) return true;
  // A new file is on the disk only once its folder's entry is.
  int folder = open(m_createdFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0 || fsync(folder) != 0) {
    *error = errno;
    if (folder >= 0) close(folder);
    return false;
  }
  close(folder);
  // Cleared only after success: a failed folder sync is tried again by the next flush, and later
  // flushes skip it.
  m_createdFolder.clear();
  return true;
}

uint64_t CFileSectorIo::SizeBytes() {
  if (m_block) {
    uint64_t size = 0;
    if (ioctl(m_fd, BLKGETSIZE64, &size) == 0) return size;
    return 0;
  }
  struct stat st {};
  // A length still put off counts as the size: after Extend to 10 MiB on a file holding 1 MiB this
  // gives 10 MiB.
  return std::max(m_finalSize, fstat(m_fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0);
}

ssize_t CMemorySectorIo::ReadAt(void* buffer, size_t bytes, uint64_t offset, int*) {
  // A read that starts at or past the end gives 0 in either mode. One that starts inside is filled
  // up with zeros unless the memory acts as a block device: with 1024 bytes held, 1024 read at 512
  // give 512 of data and 512 zeros.
  if (offset >= m_data.size()) return 0;
  size_t n = std::min<uint64_t>(bytes, m_data.size() - offset);
  memcpy(buffer, m_data.data() + offset, n);
  if (!m_block && n < bytes) {
    memset(static_cast<char*>(buffer) + n, 0, bytes - n);
    n = bytes;
  }
  return static_cast<ssize_t>(n);
}

ssize_t CMemorySectorIo::WriteAt(const void* buffer, size_t bytes, uint64_t offset, int* error) {
  if (offset + bytes > m_data.size()) {
    // A block device has a fixed size, so a write that would pass its end is refused whole, with
    // nothing stored; otherwise the data grows to fit.
    if (m_block) {
      *error = ENOSPC;
      return -1;
    }
    m_data.resize(offset + bytes);
  }
  memcpy(m_data.data() + offset, buffer, bytes);
  return static_cast<ssize_t>(bytes);
}

void CFaultSectorIo::AddBadReadSector(uint64_t lba, int failures, int error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_readFaults.push_back({lba, {failures, error}});
}

void CFaultSectorIo::AddBadWriteSector(uint64_t lba, int failures, int error) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_writeFaults.push_back({lba, {failures, error}});
}

void CFaultSectorIo::ClearFaults() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_readFaults.clear();
  m_writeFaults.clear();
}

std::vector<CFaultSectorIo::Transfer> CFaultSectorIo::Transfers() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_transfers;
}

void CFaultSectorIo::ClearTransfers() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_transfers.clear();
}

// Called with m_mutex held, as it changes the counters. A positive count is used up by one for
// each transfer that touches the sector, zero is spent, and a negative one fails until
// ClearFaults. The loop does not stop at the first hit, so every fault in the range is counted and
// the last one sets *error.
bool CFaultSectorIo::Fails(std::vector<std::pair<uint64_t, Fault>>& faults, uint64_t first, uint64_t count,
                           int* error) {
  bool failed = false;
  for (auto& [lba, fault] : faults) {
    // The range excludes its end: first 8 and count 8 cover sectors 8 to 15.
    if (lba < first || lba >= first + count || fault.remaining == 0) continue;
    if (fault.remaining > 0) --fault.remaining;
    *error = fault.error;
    failed = true;
  }
  return failed;
}

ssize_t CFaultSectorIo::ReadAt(void* buffer, size_t bytes, uint64_t offset, int* error) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Recorded before the fault check, so failed transfers are listed too. The lock ends with this
    // block, which lets inner transfers from several threads overlap.
    m_transfers.push_back({false, offset / kSectorSize, static_cast<uint32_t>(bytes / kSectorSize)});
    if (Fails(m_readFaults, offset / kSectorSize, bytes / kSectorSize, error)) return -1;
  }
  return m_inner->ReadAt(buffer, bytes, offset, error);
}

ssize_t CFaultSectorIo::WriteAt(const void* buffer, size_t bytes, uint64_t offset, int* error) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_transfers.push_back({true, offset / kSectorSize, static_cast<uint32_t>(bytes / kSectorSize)});
    // A fault anywhere in the range stops the whole write: not even the sectors before the bad one
    // reach m_inner.
    if (Fails(m_writeFaults, offset / kSectorSize, bytes / kSectorSize, error)) return -1;
  }
  return m_inner->WriteAt(buffer, bytes, offset, error);
}
