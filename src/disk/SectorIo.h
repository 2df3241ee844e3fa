// SPDX-License-Identifier: GPL-3.0-or-later
// What a drive's handle must do: positioned reads and writes of whole sectors. A block device,
// an image file, a memory disk for tests, and a fault layer that sits on any of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

constexpr uint32_t kSectorSize = 512;

class ISectorIo {
 public:
  virtual ~ISectorIo() = default;
  // Reads up to bytes at a byte offset. Returns the bytes transferred (short at the end of a
  // device), or -1 with *error set to the errno value.
  virtual ssize_t ReadAt(void* buffer, size_t bytes, uint64_t offset, int* error) = 0;
  virtual ssize_t WriteAt(const void* buffer, size_t bytes, uint64_t offset, int* error) = 0;
  // Makes written data durable.
  virtual bool Flush(int* error) = 0;
  // Size of the device or file in bytes.
  virtual uint64_t SizeBytes() = 0;
  virtual bool IsBlockDevice() const = 0;
  // Descriptor for device control requests; -1 when there is none.
  virtual int Fd() const { return -1; }
  // Makes a file at least this long (its new bytes read as zeros, unwritten); false when the
  // handle cannot, or for a device.
  virtual bool Extend(uint64_t, int*) { return false; }
};

enum DriveAccess : unsigned { AccessRead = 1, AccessWrite = 2 };

struct FileOpenOptions {
  unsigned access = AccessRead | AccessWrite;
  bool create = false;     // create a new regular file (never through a link, never over an existing one)
  bool replace = false;    // with create: an existing regular file is truncated instead (never through a link)
  bool exclusive = false;  // O_EXCL on a block device: no mounts, no other exclusive holder
  // A block device the process may not open itself is opened by the disk service, which may ask
  // the user for the password (disk/DevicePermission.h); false: only if it needs none.
  bool askPassword = true;
};

// A file or block device. Block devices are read and written with O_DIRECT, so that one bad
// sector costs only itself and not its whole page; unaligned buffers go through a bounce buffer.
// An image file takes its large aligned transfers through a second, O_DIRECT descriptor where
// its file system allows (no page-cache copies), and the rest buffered; the kernel keeps the two
// coherent. How its large writes are cut, and when it gets its length, is its ImageWritePattern.
// Reads of an image file past its end return zeros, as the sectors were never written.
class CFileSectorIo : public ISectorIo {
 public:
  // How an image file takes its large writes (each of at least the direct threshold).
  enum class ImageWrites {
    DirectAsGiven,  // direct wherever the file system's alignment allows, as the caller cut them
    DirectAligned,  // direct only in whole units of the pattern's alignment; a write's unaligned
                    // head and tail go buffered in the same call
    WriteBehind,    // buffered, each write's pages sent to the disk while the next is made and
                    // dropped from the cache once written, so that little stays dirty
    Buffered,       // buffered, left to the kernel's writeback until the flush
  };
  // When an image file gets the length Extend asks for.
  enum class ImageSizing {
    AtStart,  // at once: later writes fill holes
    AtEnd,    // the file grows with its writes and takes the length at the next flush or close
    Reserve,  // as AtEnd, with each direct write's range allocated (fallocate) just before it
  };
  // The default is what the image benchmark (bench/DiskSpeedBench.cpp) found fastest: direct
  // in whole 1 MiB units, each into space allocated just before it, the length set at the end.
  struct ImageWritePattern {
    ImageWrites writes = ImageWrites::DirectAligned;
    size_t alignment = 1u << 20;  // DirectAligned's unit; never below the file system's own
    ImageSizing sizing = ImageSizing::Reserve;
  };
  // For benchmarks that compare the patterns: the one image handles opened from now on take.
  static void SetImageWritePattern(const ImageWritePattern& pattern);

  // Opens the path; nullptr with *error set on failure (a directory gives EISDIR).
  static std::unique_ptr<CFileSectorIo> Open(const std::string& path, const FileOpenOptions& options, int* error);
  // Takes over a descriptor of a regular file the caller has just created (-1: the creation
  // failed, errno tells why); path names it in the log, and its folder is flushed with it.
  // nullptr with *error set on failure, the descriptor closed.
  static std::unique_ptr<CFileSectorIo> Adopt(int fd, const std::string& path, int* error);
  ~CFileSectorIo() override;
  ssize_t ReadAt(void* buffer, size_t bytes, uint64_t offset, int* error) override;
  ssize_t WriteAt(const void* buffer, size_t bytes, uint64_t offset, int* error) override;
  bool Flush(int* error) override;
  uint64_t SizeBytes() override;
  bool IsBlockDevice() const override { return m_block; }
  int Fd() const override { return m_fd; }
  bool Extend(uint64_t bytes, int* error) override;
  // Whether an image file's large transfers go direct, and the alignment they keep.
  bool ImageDirect() const { return m_imageDirectFd >= 0; }
  size_t DirectAlignment() const { return m_offsetAlign; }
  // Image transfers of at least this many bytes go direct; smaller ones (directories, extent
  // files, the planner) stay buffered, as the cold-scan benchmark finds them faster.
  static constexpr size_t kDefaultImageDirectMinBytes = 1u << 20;
  // For benchmarks: another threshold for every image handle.
  static void SetImageDirectMinBytes(size_t bytes);

 private:
  CFileSectorIo(int fd, bool block, bool direct) : m_fd(fd), m_block(block), m_direct(direct) {}
  static std::unique_ptr<CFileSectorIo> Wrap(int fd, const struct stat& st, const std::string& path, int flags,
                                             bool created);
  void OpenImageDirect(const std::string& path, int flags);
  bool ImageTransferDirect(size_t bytes, uint64_t offset) const;
  ssize_t DirectTransfer(int fd, void* buffer, size_t bytes, uint64_t offset, bool write, int* error);
  void DropImageDirect(int error);
  bool WriteImageAligned(const char* buffer, size_t bytes, uint64_t offset, int* error);
  bool WriteImageBehind(const char* buffer, size_t bytes, uint64_t offset, int* error);
  bool SetFinalSize(int* error);
  int m_fd;
  bool m_block;
  bool m_direct;
  bool m_image = false;  // a regular file
  int m_imageDirectFd = -1;
  size_t m_offsetAlign = 4096, m_memAlign = 4096;
  std::string m_path;
  ImageWritePattern m_pattern;
  // The length Extend asked for, set later (ImageSizing AtEnd and Reserve); 0 when none is due.
  uint64_t m_finalSize = 0;
  // WriteBehind: the previous write, whose pages the next write waits for and drops.
  uint64_t m_behindOffset = 0, m_behindBytes = 0;
  int m_writeBackError = 0;
  // A file this handle created: its folder's entry is made durable at the first flush.
  std::string m_createdFolder;
};

// A disk in memory, for tests and tools.
class CMemorySectorIo : public ISectorIo {
 public:
  explicit CMemorySectorIo(uint64_t sizeBytes) : m_data(sizeBytes) {}
  ssize_t ReadAt(void* buffer, size_t bytes, uint64_t offset, int* error) override;
  ssize_t WriteAt(const void* buffer, size_t bytes, uint64_t offset, int* error) override;
  bool Flush(int*) override { return true; }
  uint64_t SizeBytes() override { return m_data.size(); }
  bool IsBlockDevice() const override { return m_block; }
  void SetBlockDevice(bool block) { m_block = block; }
  std::vector<uint8_t>& Data() { return m_data; }

 private:
  std::vector<uint8_t> m_data;
  bool m_block = false;
};

// Wraps another handle: chosen sectors fail with an errno value (for a number of attempts, or
// always), a full disk can be simulated, and every transfer issued is recorded.
class CFaultSectorIo : public ISectorIo {
 public:
  struct Transfer {
    bool write;
    uint64_t lba;
    uint32_t sectors;
  };
  explicit CFaultSectorIo(std::unique_ptr<ISectorIo> inner) : m_inner(std::move(inner)) {}
  // failures: how many attempts fail before the sector works again (-1: always).
  void AddBadReadSector(uint64_t lba, int failures = -1, int error = 5 /*EIO*/);
  void AddBadWriteSector(uint64_t lba, int failures = -1, int error = 5 /*EIO*/);
  void ClearFaults();
  std::vector<Transfer> Transfers() const;
  void ClearTransfers();

  ssize_t ReadAt(void* buffer, size_t bytes, uint64_t offset, int* error) override;
  ssize_t WriteAt(const void* buffer, size_t bytes, uint64_t offset, int* error) override;
  bool Flush(int* error) override { return m_inner->Flush(error); }
  uint64_t SizeBytes() override { return m_inner->SizeBytes(); }
  bool IsBlockDevice() const override { return m_inner->IsBlockDevice(); }
  int Fd() const override { return m_inner->Fd(); }
  ISectorIo& Inner() { return *m_inner; }

 private:
  struct Fault {
    int remaining;
    int error;
  };
  bool Fails(std::vector<std::pair<uint64_t, Fault>>& faults, uint64_t first, uint64_t count, int* error);
  std::unique_ptr<ISectorIo> m_inner;
  mutable std::mutex m_mutex;
  std::vector<std::pair<uint64_t, Fault>> m_readFaults, m_writeFaults;
  std::vector<Transfer> m_transfers;
};
