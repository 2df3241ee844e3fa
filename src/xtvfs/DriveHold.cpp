// SPDX-License-Identifier: GPL-3.0-or-later
// Holding a job's disks for the whole job, in the access the job needs (disk/DiskHold.h), and waiting
// for the kernel to show a partition the job has just written.
#include "app/Language.h"
#include "app/RunLog.h"
#include "disk/DiskHold.h"
#include "xtvfs/XtvDrive.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <linux/blkpg.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// The sysfs folder of the block device behind a descriptor; empty when it is none.
fs::path SysfsFolder(int fd) {
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode)) return {};
  std::error_code ec;
  fs::path folder = fs::canonical("/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" +
                                      std::to_string(minor(st.st_rdev)),
                                  ec);
  return ec ? fs::path() : folder;
}

// The sysfs folder of partition number of the disk at diskFolder; empty when the kernel shows none.
fs::path PartitionFolder(const fs::path& diskFolder, int number) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(diskFolder, ec)) {
    std::ifstream in(entry.path() / "partition");
    int n = 0;
    if (in >> n && n == number) return entry.path();
  }
  return {};
}

uint64_t ReadNumber(const fs::path& file) {
  std::ifstream in(file);
  uint64_t n = 0;
  in >> n;
  return n;
}

bool PartitionIoctl(int fd, int op, long long start, long long length) {
  blkpg_partition part {};
  part.start = start;
  part.length = length;
  part.pno = 1;
  blkpg_ioctl_arg arg {};
  arg.op = op;
  arg.datalen = sizeof part;
  arg.data = &part;
  return ioctl(fd, BLKPG, &arg) == 0;
}

// With udev running, lets it finish with the new partition before the job goes on.
void SettleUdev() {
  if (access("/run/udev/control", F_OK) != 0) return;
  char arg0[] = "udevadm", arg1[] = "settle", arg2[] = "--timeout=10";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "udevadm", nullptr, nullptr, argv, environ) != 0) return;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

bool CXtvDrive::EnsureWritable() {
  if (!m_io) return false;
  // Nothing is written before the hold is exclusive: nobody else reads or writes the disk from here on.
  if (!Hold(HoldMode::Exclusive)) return false;
  if (HandleAccess(m_io->Fd()) & AccessWrite) return true;
  LogPrintf("Reopening %s for writing\n", path.c_str());
  const bool exclusive = m_exclusive;
  const uint32_t size = volume.diskSize;
  FileOpenOptions options;
  options.exclusive = exclusive;
  // Our own O_EXCL would refuse a second exclusive open: the read-only handle goes first. The hold has a
  // descriptor of its own and stays.
  m_io.reset();
  int error = 0;
  std::unique_ptr<CFileSectorIo> io = CFileSectorIo::Open(path, options, &error);
  if (!io) {
    LogPrintf("Could not open %s for writing (%s)\n", path.c_str(), FormatSystemError(error).c_str());
    m_lastError = error;
    options.access = AccessRead;
    io = CFileSectorIo::Open(path, options, &error);
    if (io) m_io = std::move(io);
    m_exclusive = exclusive && m_io != nullptr;
    return false;
  }
  m_io = std::move(io);
  volume.diskSize = size;
  return true;
}

bool CXtvDrive::Hold(HoldMode mode, bool deviceExclusive) {
  m_holder.clear();
  if (!m_io) return true;  // nothing open, nothing anyone else could see
  // Zarmo's own hold first, so that a refusal by another Zarmo job names it.
  if (!HoldLock(mode)) return false;
  if (!m_io->IsBlockDevice() || IsImage() || m_exclusive) return true;
  // O_EXCL at once, in the handle's access mode: no mount and no other exclusive holder meanwhile.
  FileOpenOptions options;
  options.access = HandleAccess(m_io->Fd());
  options.exclusive = true;
  int error = 0;
  std::unique_ptr<CFileSectorIo> io = CFileSectorIo::Open(path, options, &error);
  if (io) {
    m_io = std::move(io);
    m_exclusive = true;
    m_sharer = DiskHolder();
    LogPrintf("Holding %s exclusively\n", path.c_str());
    return true;
  }
  if (deviceExclusive) {
    LogPrintf("Could not hold %s exclusively (%s)\n", path.c_str(), FormatSystemError(error).c_str());
    m_lastError = error;
    return false;
  }
  // Another Zarmo job that reads the disk too holds it exclusively: it keeps mounts off for both.
  if (error == EBUSY && m_hold && m_hold->Mode() == HoldMode::Shared) m_sharer = m_hold->Sharer();
  if (m_sharer.Known())
    LogPrintf("%s is held exclusively by %s, which reads it too\n", path.c_str(),
              InEnglish([&] { return m_sharer.Text(); }).c_str());
  else
    // A source in use (mounted) is left to LockDriveVolumes, which asks.
    LogPrintf("%s is not held exclusively (%s)\n", path.c_str(), FormatSystemError(error).c_str());
  return true;
}

bool CXtvDrive::HoldLock(HoldMode mode) {
  DiskHolder holder;
  int error = 0;
  if (m_hold) {
    if (mode == HoldMode::Shared || m_hold->Mode() == HoldMode::Exclusive) return true;
    if (m_hold->MakeExclusive(&holder, &error)) {
      LogPrintf("Holding %s alone\n", path.c_str());
      return true;
    }
    if (!m_hold->Held()) m_hold.reset();
  } else {
    const int fd = m_io->Fd();
    if (fd < 0) return true;  // a disk in memory: nobody else can see it
    m_hold = CDiskHold::Take(fd, mode, &holder, &error);
    if (m_hold) {
      LogPrintf("Holding %s %s\n", path.c_str(), mode == HoldMode::Exclusive ? "alone" : "shared with readers");
      return true;
    }
  }
  m_lastError = error;
  if (error == EBUSY) {
    m_holder = holder.Text();
    LogPrintf("%s is in use by %s\n", path.c_str(), InEnglish([&] { return holder.Text(); }).c_str());
  } else {
    LogPrintf("Could not hold %s (%s)\n", path.c_str(), FormatSystemError(error).c_str());
  }
  return false;
}

bool CXtvDrive::ReadsBesideAnotherJob() {
  if (m_exclusive || !m_sharer.Known() || !m_hold || m_hold->Mode() != HoldMode::Shared) return false;
  // The reader named when the disk was held may have ended since; another may have come.
  m_sharer = m_hold->Sharer();
  return m_sharer.Known();
}

std::string CXtvDrive::HoldRefusal() const {
  // TRANSLATORS: the disk, and the job that holds it ("a copy by Zarmo, process 1234").
  if (!m_holder.empty()) return Format(Tr("%s is in use by %s"), path.c_str(), m_holder.c_str());
  // TRANSLATORS: the disk, and the system's reason.
  return Format(Tr("%s cannot be held (%s)"), path.c_str(), FormatSystemError(m_lastError).c_str());
}

HoldMode CXtvDrive::HeldAs() const { return m_hold ? m_hold->Mode() : HoldMode::Shared; }

bool CXtvDrive::WaitForPartition(uint32_t maxMs) {
  if (!m_io || IsImage() || !m_io->IsBlockDevice()) return true;
  const fs::path disk = SysfsFolder(m_io->Fd());
  if (disk.empty()) return false;
  const long long start = static_cast<long long>(volume.partitionStart) * kSectorSize;
  const long long length = static_cast<long long>(volume.partitionEnd - volume.partitionStart) * kSectorSize;
  auto matches = [&](const fs::path& p) {
    return !p.empty() && ReadNumber(p / "start") * 512 == static_cast<uint64_t>(start) &&
           ReadNumber(p / "size") * 512 == static_cast<uint64_t>(length);
  };
  // The table re-read was refused (a loop device without partition scanning, or a disk whose other
  // partitions are busy): tell the kernel about partition 1 directly. 0, or the error of the refusal.
  auto tell = [&]() -> int {
    if (!PartitionFolder(disk, 1).empty() && !PartitionIoctl(m_io->Fd(), BLKPG_DEL_PARTITION, 0, 0))
      LogPrintf("Could not remove the old partition 1 (%s)\n", FormatSystemError(errno).c_str());
    if (PartitionIoctl(m_io->Fd(), BLKPG_ADD_PARTITION, start, length)) return 0;
    const int error = errno;
    LogPrintf("Could not add partition 1 (%s)\n", FormatSystemError(error).c_str());
    return error;
  };
  int refused = matches(PartitionFolder(disk, 1)) ? 0 : tell();
  if ((refused == EACCES || refused == EPERM) && !matches(PartitionFolder(disk, 1))) {
    // Without root nothing here makes the kernel show it sooner: it does once the disk is let go.
    LogPrintf("Partition 1 is shown once the disk is let go\n");
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maxMs);
  auto again = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  while (!matches(PartitionFolder(disk, 1))) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      LogPrintf("Partition 1 did not appear within %lu ms\n", static_cast<unsigned long>(maxMs));
      return false;
    }
    // The old partition held open for a moment (udev reading a new node) refuses its change: ask again.
    if (refused == EBUSY && now >= again) {
      refused = tell();
      again = now + std::chrono::milliseconds(100);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  SettleUdev();
  LogPrintf("Partition 1 is present\n");
  return true;
}
