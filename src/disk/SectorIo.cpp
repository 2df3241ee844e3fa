#include "disk/SectorIo.h"

#include "app/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kDirectAlign = 4096;

// Bounce buffer for O_DIRECT transfers whose caller buffer is not aligned.
struct AlignedBuffer {
  void* data = nullptr;
  size_t size = 0;
  ~AlignedBuffer() { free(data); }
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

thread_local AlignedBuffer t_bounce;

bool Aligned(const void* p) { return reinterpret_cast<uintptr_t>(p) % kDirectAlign == 0; }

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
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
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
  if (options.create && !block) flags |= O_CREAT | O_TRUNC;
  if (block) {
    flags |= O_DIRECT;
    if (options.exclusive) flags |= O_EXCL;
  }
  int fd = open(path.c_str(), flags, 0644);
  if (fd < 0 && block && errno == EINVAL) {
    // A device that refuses direct I/O is still usable, with page-sized fault isolation only.
    flags &= ~O_DIRECT;
    fd = open(path.c_str(), flags, 0644);
  }
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  // An image file the user saves under pkexec belongs to that user, not to root.
  if (!exists && (flags & O_CREAT)) GiveToPkexecUser(fd);
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    *error = EISDIR;
    return nullptr;
  }
  return std::unique_ptr<CFileSectorIo>(new CFileSectorIo(fd, S_ISBLK(st.st_mode), (flags & O_DIRECT) != 0));
}

CFileSectorIo::~CFileSectorIo() {
  if (m_fd >= 0) close(m_fd);
}

ssize_t CFileSectorIo::ReadAt(void* buffer, size_t bytes, uint64_t offset, int* error) {
  ssize_t n;
  if (m_direct && !Aligned(buffer)) {
    if (!t_bounce.Reserve(bytes)) {
      *error = ENOMEM;
      return -1;
    }
    n = FullTransfer(m_fd, t_bounce.data, bytes, offset, false, error);
    if (n > 0) memcpy(buffer, t_bounce.data, static_cast<size_t>(n));
  } else {
    n = FullTransfer(m_fd, buffer, bytes, offset, false, error);
  }
  if (n >= 0 && !m_block && static_cast<size_t>(n) < bytes) {
    // Past the end of an image file: sectors never written read as zeros.
    memset(static_cast<char*>(buffer) + n, 0, bytes - static_cast<size_t>(n));
    n = static_cast<ssize_t>(bytes);
  }
  return n;
}

ssize_t CFileSectorIo::WriteAt(const void* buffer, size_t bytes, uint64_t offset, int* error) {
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
  if (fsync(m_fd) == 0) return true;
  *error = errno;
  return false;
}

uint64_t CFileSectorIo::SizeBytes() {
  if (m_block) {
    uint64_t size = 0;
    if (ioctl(m_fd, BLKGETSIZE64, &size) == 0) return size;
    return 0;
  }
  struct stat st {};
  return fstat(m_fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

ssize_t CMemorySectorIo::ReadAt(void* buffer, size_t bytes, uint64_t offset, int*) {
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

bool CFaultSectorIo::Fails(std::vector<std::pair<uint64_t, Fault>>& faults, uint64_t first, uint64_t count,
                           int* error) {
  bool failed = false;
  for (auto& [lba, fault] : faults) {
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
    m_transfers.push_back({false, offset / kSectorSize, static_cast<uint32_t>(bytes / kSectorSize)});
    if (Fails(m_readFaults, offset / kSectorSize, bytes / kSectorSize, error)) return -1;
  }
  return m_inner->ReadAt(buffer, bytes, offset, error);
}

ssize_t CFaultSectorIo::WriteAt(const void* buffer, size_t bytes, uint64_t offset, int* error) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_transfers.push_back({true, offset / kSectorSize, static_cast<uint32_t>(bytes / kSectorSize)});
    if (Fails(m_writeFaults, offset / kSectorSize, bytes / kSectorSize, error)) return -1;
  }
  return m_inner->WriteAt(buffer, bytes, offset, error);
}
