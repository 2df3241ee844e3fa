// SPDX-License-Identifier: GPL-3.0-or-later
// Keeping other parties off a disk while we work on it, and its one-partition table.
#include "app/Language.h"
#include "app/RunLog.h"
#include "disk/DevicePermission.h"
#include "disk/UDisksClient.h"
#include "devices/MountTable.h"
#include "xtvfs/XtvDrive.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Takes a disk for exclusive use and maintains the single-partition table in its sector 0.
// LockDriveVolumes lists the disk and its partitions through sysfs, compares them with the mount
// table, and then swaps the drive's handle for an exclusive one or, when the disk is busy, may
// carry on without. CreatePartition writes the whole table, and SetPartitionType later changes
// just the type byte in it. On a block device both flush the sector and then ask the kernel to
// read the table again.
struct BlockNode {
  std::string node;  // /dev/<name>
  unsigned major = 0, minor = 0;
  int partition = 0;  // 0 for the whole disk
};

// Parses text such as "8:17" into major 8 and minor 17; false when the file cannot be read or the
// separator is not a colon.
bool ReadDevNumbers(const fs::path& sysDir, unsigned* major, unsigned* minor) {
  std::ifstream in(sysDir / "dev");
  char colon = 0;
  return static_cast<bool>(in >> *major >> colon >> *minor) && colon == ':';
}

// The whole disk and its partitions, from sysfs.
std::vector<BlockNode> DiskAndPartitions(int fd) {
  std::vector<BlockNode> nodes;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode)) return nodes;
  char link[64];
  snprintf(link, sizeof link, "/sys/dev/block/%u:%u", major(st.st_rdev), minor(st.st_rdev));
  std::error_code ec;
  // The link resolves to the device's own folder, whose last component is the kernel's name for
  // the disk and so gives the /dev node.
  fs::path sysDir = fs::canonical(link, ec);
  if (ec) return nodes;
  BlockNode disk;
  disk.node = "/dev/" + sysDir.filename().string();
  disk.major = major(st.st_rdev);
  disk.minor = minor(st.st_rdev);
  nodes.push_back(disk);
  for (const auto& entry : fs::directory_iterator(sysDir, ec)) {
    std::ifstream partitionFile(entry.path() / "partition");
    int number = 0;
    // Only partition folders hold a readable "partition" number; the disk's other sysfs entries
    // are skipped here.
    if (!(partitionFile >> number)) continue;
    BlockNode part;
    part.node = "/dev/" + entry.path().filename().string();
    part.partition = number;
    if (ReadDevNumbers(entry.path(), &part.major, &part.minor)) nodes.push_back(part);
  }
  return nodes;
}

}  // namespace

// Reads the access mode a descriptor was opened with, so that a reopened handle can ask for the
// same. Without a usable descriptor it reports both read and write.
unsigned HandleAccess(int fd) {
  int flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
  if (flags < 0) return AccessRead | AccessWrite;
  // O_RDONLY is 0 on Linux, so the masked mode has to be compared as a value and cannot be tested
  // as a bit.
  switch (flags & O_ACCMODE) {
    case O_RDONLY:
      return AccessRead;
    case O_WRONLY:
      return AccessWrite;
    default:
      return AccessRead | AccessWrite;
  }
}

// Packs a sector number into the three CHS bytes of a partition entry, for 255 heads and 63
// sectors per track. Sector 63 gives cylinder 0, head 1, sector 1: bytes 01 01 00. From sector
// 1024 * 16065 = 16450560 on, the cylinder no longer fits in 10 bits and the highest address, FE
// FF FF, stands in.
void EncodeChs(uint32_t lba, uint8_t out[3]) {
  uint32_t cylinder = lba / (255 * 63);
  if (cylinder > 1023) {
    out[0] = 0xFE;
    out[1] = 0xFF;
    out[2] = 0xFF;
    return;
  }
  uint32_t head = (lba / 63) % 255, sector = lba % 63 + 1;
  out[0] = static_cast<uint8_t>(head);
  // Bits 8 and 9 of the cylinder go to the top of the sector byte: cylinder 600 (0x258) adds 0x80
  // here and leaves 0x58 for the third byte.
  out[1] = static_cast<uint8_t>((sector & 0x3F) | ((cylinder >> 2) & 0xC0));
  out[2] = static_cast<uint8_t>(cylinder & 0xFF);
}

bool CXtvDrive::LockDriveVolumes(bool force) {
  volumeName = "<unknown>";
  if (driveNumber < 0) return true;
  if (!m_io || !m_io->IsBlockDevice()) {
    LogPrintf("Cannot lock %s: not an open block device\n", path.c_str());
    return false;
  }
  std::vector<BlockNode> nodes = DiskAndPartitions(m_io->Fd());
  std::vector<MountEntry> mounts = ReadMountTable();
  std::vector<std::string> busy;
  bool anyMounted = false;
  for (const BlockNode& n : nodes) {
    if (n.partition == 1) volumeName = n.node;
    if (n.partition) LogPrintf("Found volume %s...\n", n.node.c_str());
    bool mounted = false;
    for (const MountEntry& m : mounts)
      if (m.major == n.major && m.minor == n.minor) {
        busy.push_back(m.mountPoint + " (" + n.node + ")");
        mounted = anyMounted = true;
      }
    // A partition the process may not open itself is left to the exclusive hold on the whole
    // disk, which fails as well while a partition is mounted or held.
    if (mounted || n.partition == 0 || !OpensDirectly(n.node, O_RDONLY)) continue;
    // An exclusive open fails while another process or the kernel holds the partition.
    int fd = open(n.node.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    if (fd >= 0) close(fd);
    else if (errno == EBUSY) busy.push_back(n.node);
  }
  LogPrintf("Attempting lock...\n");
  if (m_exclusive) {
    // Held since the job's start; a second exclusive open would only fail against our own hold.
    LogPrintf("Holding %s exclusively\n", path.c_str());
    m_volumeHeld = true;
    return true;
  }
  FileOpenOptions options;
  options.access = HandleAccess(m_io->Fd());
  options.exclusive = true;
  int error = 0;
  std::unique_ptr<CFileSectorIo> exclusive = CFileSectorIo::Open(path, options, &error);
  if (exclusive && !busy.empty()) {
    // Something was busy a moment ago but is not now; the exclusive hold is what counts.
    busy.clear();
  }
  if (!exclusive) {
    LogPrintf("Lock failed %s\n", FormatSystemError(error).c_str());
    if (error != EBUSY) return false;
    // Unmounted and held exclusively by another Zarmo job that only reads it: both read.
    if (!force && !anyMounted && ReadsBesideAnotherJob()) {
      LogPrintf("Reading %s beside %s, which holds it exclusively\n", path.c_str(),
                InEnglish([&] { return m_sharer.Text(); }).c_str());
      m_volumeHeld = true;
      return true;
    }
    if (busy.empty()) busy.push_back(path);
    if (!force) {
      // TRANSLATORS: %s is the volume's device (/dev/sdb1).
      const std::string text = Format(Tr("The volume %s appears to be in use.\n\nDo you wish to continue?"), busy[0].c_str());
      if (Job().Prompts().Ask(PromptId::VolumeInUse, text) != IdYes) return false;
    }
    LogPrintf("Carrying on without an exclusive hold on %s\n", path.c_str());
  } else {
    m_io = std::move(exclusive);
    m_exclusive = true;
    LogPrintf("Holding %s exclusively\n", path.c_str());
  }
  LogPrintf("GPT attributes are not kept on this platform; nothing to clear\n");
  m_volumeHeld = true;
  return true;
}

bool CXtvDrive::RereadPartitionTable() {
  if (!m_io || m_io->Fd() < 0 || !m_io->IsBlockDevice()) return false;
  if (ioctl(m_io->Fd(), BLKRRPART) != 0) {
    const int error = errno;
    // Loop devices without partition scanning refuse; the table on disk is what matters.
    LogPrintf("Re-read of the partition table refused (%s)\n", FormatSystemError(error).c_str());
    if (error == EACCES || error == EPERM) {
      // Not ours to ask of the kernel: the disk service does it, now, and again once the disk is
      // let go (Close): the kernel does not re-read a disk held exclusively by another process
      // (ours), and the service reports no failure of that re-read.
      m_rescanPending = true;
      return UDisksRescan(path);
    }
    return false;
  }
  LogPrintf("Partition table re-read\n");
  return true;
}

bool CXtvDrive::CreatePartition(uint8_t type) {
  uint8_t sector[512] = {};
  if (IsImage()) {
    memcpy(sector, "Zarmo1.0", 8);
    sector[447] = 0x01;
    sector[448] = 0x00;
    sector[449] = 0x01;
    sector[451] = 0xFF;
    sector[452] = 0x3F;
    sector[453] = 0x3F;
  } else {
    LogPrintf("Erasing BIOS parameter block\n");
    uint8_t zero[512] = {};
    uint32_t rc = W_LBA(volume.partitionStart, 1, zero);
    LogPrintf("RC=%08lx\n", static_cast<unsigned long>(rc));
    if (R_LBA(0, 1, sector) == 0) {
      LogPrintf("Error IOCTL_DISK_GET_DRIVE_LAYOUT %d (%s)\n", driveNumber, FormatSystemError(LastError()).c_str());
      return false;
    }
    // Keep the boot code and disk signature of an existing table; a sector without one starts empty.
    if (sector[510] != 0x55 || sector[511] != 0xAA) memset(sector, 0, sizeof sector);
    memset(sector + 446, 0, 64);
    EncodeChs(volume.partitionStart, sector + 447);
    EncodeChs(volume.partitionEnd - 1, sector + 451);
  }
  sector[446] = 0x00;
  sector[450] = type;
  uint32_t first = volume.partitionStart, count = volume.partitionEnd - volume.partitionStart;
  for (int i = 0; i < 4; ++i) {
    sector[454 + i] = static_cast<uint8_t>(first >> (8 * i));
    sector[458 + i] = static_cast<uint8_t>(count >> (8 * i));
  }
  sector[510] = 0x55;
  sector[511] = 0xAA;
  if (W_LBA(0, 1, sector) == 0) {
    if (!IsImage())
      LogPrintf("Error IOCTL_DISK_SET_DRIVE_LAYOUT %d (%s)\n", driveNumber, FormatSystemError(LastError()).c_str());
    return false;
  }
  if (IsImage()) {
    // The virtual disk's length, which the image has by its flush at the latest; sectors never
    // written stay holes.
    int error = 0;
    if (!m_io->Extend(static_cast<uint64_t>(volume.partitionEnd) * kSectorSize, &error) && error != 0) {
      m_lastError = error;
      LogPrintf("Could not set the image length (%s)\n", FormatSystemError(error).c_str());
      return false;
    }
  }
  if (!IsImage()) {
    if (!Flush()) return false;
    RereadPartitionTable();
  }
  return true;
}

// Rewrites sector 0 with only byte 450 changed, the type of the first entry (446 + 4), so the
// table must already be in place.
bool CXtvDrive::SetPartitionType(uint8_t type) {
  uint8_t sector[512];
  if (R_LBA(0, 1, sector) == 0) return false;
  sector[450] = type;
  if (W_LBA(0, 1, sector) == 0) return false;
  if (!IsImage()) {
    if (!Flush()) return false;
    RereadPartitionTable();
  }
  return true;
}
