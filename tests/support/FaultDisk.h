// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// FaultDisk: a real loop block device with chosen bad 512-byte sectors, for tests.
//
// It creates a sparse backing file in a temp dir, mounts zarmo-faultfs over it
// and attaches a loop device to the exposed file. Reads (or writes) touching a
// bad sector fail with EIO. Everything is torn down in the destructor.
//
//   FaultDisk disk(1 << 20, {5});
//   if (!disk.ok()) GTEST_SKIP() << disk.skipReason();
//   int fd = open(disk.devicePath().c_str(), O_RDONLY | O_DIRECT);

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct FaultDiskOptions {
  // Without a loop device the faults are those of the file MOUNTPOINT/disk (diskFile()), which
  // tests open as an image; that needs neither root nor /dev/loop-control.
  bool loopDevice = true;
  bool refuseDirect = false;  // opens of the file with O_DIRECT fail (EINVAL)
};

class FaultDisk {
 public:
  FaultDisk(uint64_t sizeBytes, std::vector<uint32_t> badSectors, FaultDiskOptions options = {});
  ~FaultDisk();

  FaultDisk(const FaultDisk&) = delete;
  FaultDisk& operator=(const FaultDisk&) = delete;

  // False if the environment cannot provide a loop device over FUSE
  // (no /dev/fuse, no /dev/loop-control, not root, losetup failed ...).
  bool ok() const { return m_ok; }
  std::string skipReason() const { return m_reason; }

  // The loop device, e.g. "/dev/loop3"; empty unless ok() and attached.
  const std::string& devicePath() const { return m_device; }
  // The file zarmo-faultfs serves with the faults (the loop device's backing).
  std::string diskFile() const { return m_mount + "/disk"; }
  // The plain sparse file holding the data; read/write it directly to
  // prepare or inspect contents without going through the faults.
  std::string backingPath() const { return m_backing; }

  // Replace the set of sectors whose reads (resp. writes) fail. Also drops the
  // loop device's page cache so later buffered reads see the new set.
  // A failure to apply is reported as a test failure.
  void setBadSectors(std::vector<uint32_t> sectors);
  void setBadWriteSectors(std::vector<uint32_t> sectors);
  // Replace the set of sectors whose reads wait (until a later set no longer holds them), and
  // the number of reads waiting now (-1 when it cannot be read).
  void setHeldSectors(std::vector<uint32_t> sectors);
  int heldReads() const;
  // The bytes read from diskFile() (or the loop device over it) so far, by every process, counted
  // by the file system below every cache; -1 when it cannot be read.
  int64_t bytesRead() const;

 private:
  bool start(uint64_t sizeBytes, const std::vector<uint32_t>& badSectors, const FaultDiskOptions& options);
  void sendControl(const std::string& line);
  void cleanup();
  bool fail(std::string why);

  bool m_ok = false;
  std::string m_reason;
  std::string m_dir;
  std::string m_backing;
  std::string m_mount;
  std::string m_device;
  bool m_mounted = false;
  pid_t m_child = -1;
};
