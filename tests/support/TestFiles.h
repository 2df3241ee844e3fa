// SPDX-License-Identifier: GPL-3.0-or-later
// Temporary folders and loop block devices for tests; everything is removed on destruction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where a TempDir is made: the tests' work folder (NoDirectFolder() when set, else /tmp), always
// /tmp (the backing files of loop devices, which are devices to the tests, not images), or /dev/shm
// where there is one (else /tmp), for files that are mostly holes.
enum class TempPlace { Work, SystemTmp, Memory };

// A fresh folder in the work folder, removed with its contents.
class TempDir {
 public:
  explicit TempDir(TempPlace place = TempPlace::Work);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return m_path; }
  std::string file(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// $ZARMO_TEST_NO_DIRECT_DIR ("" when unset): a folder on a file system that refuses O_DIRECT
// (a zarmo-nodirectfs mount) where the tests then make their folders, so that their images take
// the buffered fallback. In such a run each test process must also show that fallback: a test
// environment fails the run when no log of a test that ran (not skipped) holds a line
// "<image in the folder> does not take direct I/O". The logs are read as each TempDir goes.
const std::string& NoDirectFolder();
// Buffered fallbacks of images in NoDirectFolder() seen in the logs read so far.
int NoDirectFallbacksSeen();

// A loop device over a sparse file of the given size (losetup -f --show -P).
class LoopDevice {
 public:
  explicit LoopDevice(uint64_t sizeBytes);
  ~LoopDevice();
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  bool ok() const { return !m_device.empty(); }
  const std::string& skipReason() const { return m_reason; }
  const std::string& devicePath() const { return m_device; }
  const std::string& backingPath() const { return m_backing; }

 private:
  TempDir m_dir{TempPlace::SystemTmp};
  std::string m_backing, m_device, m_reason;
};

// A folder whose files keep written zeros as holes (zarmo-nodirectfs --sparse-writes over a folder
// in /dev/shm, else /tmp), for a file of gigabytes that is mostly zeros: it costs only its other
// blocks, and in memory no file system journal slows its many small writes. Unmounted on
// destruction; not ok where FUSE is missing.
class SparseFolder {
 public:
  SparseFolder();
  ~SparseFolder();
  SparseFolder(const SparseFolder&) = delete;
  SparseFolder& operator=(const SparseFolder&) = delete;
  bool ok() const { return m_mounted; }
  const std::string& skipReason() const { return m_reason; }
  // The mount, a file as the mount shows it, and the same file in the backing folder.
  std::string path() const { return m_dir.file("mnt"); }
  std::string file(const std::string& name) const { return m_dir.file("mnt/" + name); }
  std::string backingFile(const std::string& name) const { return m_dir.file("backing/" + name); }

 private:
  TempDir m_dir{TempPlace::Memory};
  bool m_mounted = false;
  std::string m_reason;
};

// Runs a shell command; returns its exit status and collects standard output (and error).
int RunCommand(const std::string& command, std::string* output = nullptr);
// Reads a whole file ("" when it cannot be read).
std::string ReadWholeFile(const std::string& path);
std::vector<uint8_t> ReadFileBytes(const std::string& path, uint64_t offset, size_t bytes);
bool WriteFileBytes(const std::string& path, uint64_t offset, const void* data, size_t bytes);
// A hash of every byte of a file or device, to show that nothing was written (0 when unreadable).
uint64_t HashFile(const std::string& path);
