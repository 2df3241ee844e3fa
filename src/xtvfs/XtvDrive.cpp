// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Language.h"
#include "xtvfs/XtvDrive.h"

#include "app/Paths.h"
#include "app/RunLog.h"
#include "disk/UDisksClient.h"
#include "devices/DiskDevices.h"
#include "devices/MountTable.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace {
// Opens a disk or image file, moves sectors through its handle and closes it again. The ways of
// opening first close what was open, then set path, driveNumber and volume.diskSize, which later
// decide whether the drive counts as an image and how far transfers may reach. R_LBA, W_LBA and
// ReadFatCopies all end in Transfer, which checks the range, splits the work and keeps the error
// for LastError(). The job bound to the drive receives its questions and the stop request when a
// disk is full.
const char kImageSignature[] = "Zarmo1.0";
}

CXtvDrive::CXtvDrive() = default;

CXtvDrive::~CXtvDrive() { Close(); }

// Each successful call needs its own UnbindJob: two bindings to one job keep the drive until the
// second is ended. A refused call changes nothing, so it must not be paired with an unbind.
bool CXtvDrive::BindJob(CJob& job) {
  CJob* bound = m_job.load();
  if (bound == &job) {
    ++m_jobBindings;
    return true;
  }
  if (bound) {
    LogPrintf("%s works for the job \"%s\": it cannot also work for \"%s\"\n", path.c_str(), bound->Name().c_str(),
              job.Name().c_str());
    return false;
  }
  m_jobBindings = 1;
  m_job = &job;
  return true;
}

// After the last binding ends, Job() falls back to the drive's own job.
void CXtvDrive::UnbindJob(CJob& job) {
  if (m_job.load() != &job) return;
  if (--m_jobBindings <= 0) {
    m_jobBindings = 0;
    m_job = nullptr;
  }
}

// Leaves m_lastError, path and the volume's numbers as they are, so a caller can still report why
// it closed the drive. May be called on a closed drive.
void CXtvDrive::Close() {
  if (m_io) {
    LogPrintf("Close drive handle %08lx\n", static_cast<unsigned long>(m_io->Fd()));
    m_io.reset();
  }
  if (m_rescanPending) {
    // The table written without root: the kernel re-reads it now that nothing of ours holds the disk.
    m_rescanPending = false;
    // Uses the old path, so whoever opens another disk must call Close before changing path.
    UDisksRescan(path);
  }
  if (m_volumeHeld) {
    // The exclusive hold ends with the handle; no volume attributes to restore on this platform.
    LogPrintf("Close partition handle %08lx\n", 0ul);
    m_volumeHeld = false;
  }
  m_exclusive = false;
  m_sharer = DiskHolder();
  // The hold goes with the disk, after the handle.
  m_hold.reset();
  // clear() alone would keep the capacity; shrink_to_fit asks for the tables' memory back.
  volume.ffatImage.clear();
  volume.ffatImage.shrink_to_fit();
  volume.vfatImage.clear();
  volume.vfatImage.shrink_to_fit();
}

// Opens path with the log lines of every open ("CreateFile <how> called ..."); the error is kept.
std::unique_ptr<CFileSectorIo> CXtvDrive::OpenIo(const char* how, const FileOpenOptions& options) {
  LogPrintf("CreateFile %s called %s\n", how, path.c_str());
  int error = 0;
  std::unique_ptr<CFileSectorIo> io = CFileSectorIo::Open(path, options, &error);
  LogPrintf("CreateFile returned handle=%08lx and error=%s\n", io ? static_cast<unsigned long>(io->Fd()) : 0xFFFFFFFFul,
            FormatSystemError(error).c_str());
  if (!io) m_lastError = error;
  return io;
}

// On failure the drive is closed, but path and driveNumber already name the disk that could not be
// opened.
bool CXtvDrive::OpenPath(const std::string& newPath, int number, const FileOpenOptions& options) {
  Close();
  path = newPath;
  driveNumber = number;
  std::unique_ptr<CFileSectorIo> io = OpenIo("OPEN_EXISTING", options);
  if (!io) return false;
  m_io = std::move(io);
  // 0 for an image file turns off Transfer's range check until the probe takes the size from the
  // partition table.
  volume.diskSize = m_io->IsBlockDevice() ? DeviceSectors() : 0;
  return true;
}

bool CXtvDrive::OpenPhysicalDrive(int number, unsigned access) {
  CDiskDevices devices;
  const CDiskDevice* entry = devices.AtPosition(number);
  std::string device = entry ? entry->DevicePath : "";
  if (device.empty()) {
    Close();
    driveNumber = number;
    path.clear();
    LogPrintf("Drive %d does not exist\n", number);
    m_lastError = ENODEV;
    return false;
  }
  return OpenDevicePath(device, number, access);
}

bool CXtvDrive::OpenDevicePath(const std::string& devicePath, int number, unsigned access, bool askPassword) {
  FileOpenOptions options;
  options.access = access;
  options.askPassword = askPassword;
  // A negative number would make IsImage() true for a physical disk, so it becomes 0.
  if (!OpenPath(devicePath, number < 0 ? 0 : number, options)) return false;
  if (!m_io->IsBlockDevice()) {
    LogPrintf("%s is not a block device\n", devicePath.c_str());
    Close();
    m_lastError = ENOTBLK;
    return false;
  }
  return true;
}

bool CXtvDrive::OpenDiskFile(const std::string& filePath, unsigned access) {
  LogPrintf("OpenDiskFile called with sName=%s\n", filePath.c_str());
  FileOpenOptions options;
  options.access = access;
  if (!OpenPath(filePath, -1, options)) return false;
  if (m_io->IsBlockDevice()) {
    LogPrintf("%s is a block device, not an image file\n", filePath.c_str());
    Close();
    m_lastError = EINVAL;
    return false;
  }
  return true;
}

bool CXtvDrive::HasImageSignature() {
  uint8_t sector[512];
  // The buffer is compared only after a successful read, as it is uninitialised before. Eight
  // bytes leave out the string's terminating null.
  return R_LBA(0, 1, sector) != 0 && memcmp(sector, kImageSignature, 8) == 0;
}

bool CXtvDrive::CreateImageFile(const std::string& filePath, bool replaceExisting) {
  Close();
  path = filePath;
  driveNumber = -1;
  // The folder is asked, since the file itself may not exist yet.
  std::string fileSystem = GetFileSystemOfPath(GetFolderOfPath(filePath));
  std::transform(fileSystem.begin(), fileSystem.end(), fileSystem.begin(),
                 [](unsigned char c) { return static_cast<char>(toupper(c)); });
  // An unknown file system is refused too. The name is in upper case by now, so "vfat" matches
  // through "VFAT".
  if (fileSystem.empty() || fileSystem.find("FAT") != std::string::npos ||
      fileSystem.find("MSDOS") != std::string::npos) {
    // TRANSLATORS: %s is the file system's name (VFAT).
    const std::string text = LoggedText(
        "The file system on this drive is %s and is not suitable for storing image files.\n\nTry selecting an NTFS "
        "volume instead.",
        fileSystem.c_str());
    Job().Prompts().Ask({PromptId::Unnamed, text, "", Mb::IconStop, 0});
    return false;
  }
  FileOpenOptions options;
  options.create = true;
  options.replace = replaceExisting;
  std::unique_ptr<CFileSectorIo> io = OpenIo(replaceExisting ? "CREATE_ALWAYS" : "CREATE_NEW", options);
  // io stays local until it has passed the checks, so a refusal leaves the drive closed.
  if (!io) return false;
  if (io->IsBlockDevice()) {
    LogPrintf("%s is a block device, not an image file\n", path.c_str());
    m_lastError = EINVAL;
    return false;
  }
  m_io = std::move(io);
  // Close keeps the previous disk's size, which would otherwise limit transfers to this new file.
  volume.diskSize = 0;
  uint8_t sector[512] = {};
  memcpy(sector, kImageSignature, 8);
  sector[510] = 0x55;
  sector[511] = 0xAA;
  if (W_LBA(0, 1, sector) == 0) {
    Close();
    return false;
  }
  return true;
}

// Takes ownership of io; a null one leaves the drive closed. The caller's number alone decides
// between image (negative) and disk.
void CXtvDrive::AttachIo(std::unique_ptr<ISectorIo> io, const std::string& newPath, int number) {
  Close();
  path = newPath;
  driveNumber = number;
  m_io = std::move(io);
  volume.diskSize = (m_io && m_io->IsBlockDevice()) ? DeviceSectors() : 0;
}

uint32_t CXtvDrive::DeviceSectors() {
  if (!m_io) return 0;
  uint64_t sectors = m_io->SizeBytes() / kSectorSize;
  // A 3 TB disk has 5,859,375,000 sectors and is reported as 0xFFFFFFFF. A partial last sector is
  // not counted.
  return sectors > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(sectors);
}

// All or nothing for the caller: a failure returns 0 even when earlier pieces were already moved.
// A count of 0 also returns 0. The byte count has 32 bits, so count must stay below 8,388,608
// sectors.
uint32_t CXtvDrive::Transfer(uint32_t lba, uint32_t count, void* buffer, bool write, bool logged) {
  if (!logged) LogPrintf(write ? "     W_LBA lba=%08x len=%08x\n" : "     R_LBA lba=%08x len=%08x\n", lba, count);
  const char* failText = write ? "Could not write drive (%s)\n" : "Could not read drive (%s)\n";
  if (!m_io) {
    m_lastError = EBADF;
    LogPrintf(failText, FormatSystemError(m_lastError).c_str());
    return 0;
  }
  // Added in 64 bits, because lba + count could wrap and look in range. A diskSize of 0 means the
  // size is not known.
  if (volume.diskSize != 0 && static_cast<uint64_t>(lba) + count > volume.diskSize) {
    m_lastError = ENXIO;
    LogPrintf("Transfer beyond the end of the disk (%08x sectors)\n", volume.diskSize);
    LogPrintf(failText, FormatSystemError(m_lastError).c_str());
    return 0;
  }
  uint64_t total = 0;
  char* p = static_cast<char*>(buffer);
  while (count != 0) {
    // 50,000 sectors go as 24,064, 24,064 and 1,872.
    uint32_t n = std::min(count, kMaxTransferSectors);
    int error = 0;
    size_t bytes = static_cast<size_t>(n) * kSectorSize;
    uint64_t offset = static_cast<uint64_t>(lba) * kSectorSize;
    ssize_t done = write ? m_io->WriteAt(p, bytes, offset, &error) : m_io->ReadAt(p, bytes, offset, &error);
    if (done == 0 && bytes != 0) error = ENXIO;  // nothing left of the device at that offset
    // A short transfer (a disk that filled, a failure part-way) moves on by the whole sectors it
    // made: the rest is transferred again, and meets there what stopped it.
    const uint32_t made = done > 0 ? static_cast<uint32_t>(std::min<uint64_t>(uint64_t(done), bytes) / kSectorSize) : 0;
    // Less than one sector moved, say 300 bytes, would leave count unchanged and repeat the loop
    // forever, so it becomes an error; a write is then treated as a full disk.
    if (done > 0 && made == 0) {
      error = write ? ENOSPC : EIO;
      done = 0;
    }
    if (done <= 0) {
      m_lastError = error;
      LogPrintf(failText, FormatSystemError(error).c_str());
      if (write && error == ENOSPC) {
        // Told once: the stop makes every later transfer of the job return 0 at once.
        CJob& job = Job();
        if (!job.StopRequested()) {
          // TRANSLATORS: %s is the destination disk.
          const SaidText full = Say("Destination disk is full: %s has no space left.",
                                    (friendlyName.empty() ? path : friendlyName).c_str());
          job.StopFor(full.shown, full.english);
          job.Prompts().Ask(PromptId::DestinationFull, Tr("Destination disk is full"));
        }
        job.RequestStop();
      }
      return 0;
    }
    total += uint64_t(made) * kSectorSize;
    p += uint64_t(made) * kSectorSize;
    // made never exceeds n, so count reaches exactly 0 and cannot wrap.
    count -= made;
    lba += made;
  }
  return static_cast<uint32_t>(total);
}

uint32_t CXtvDrive::R_LBA(uint32_t lba, uint32_t count, void* buffer) { return Transfer(lba, count, buffer, false); }

uint32_t CXtvDrive::W_LBA(uint32_t lba, uint32_t count, const void* buffer) {
  // The cast only fits the shared signature; with write true the buffer is handed to WriteAt
  // alone.
  return Transfer(lba, count, const_cast<void*>(buffer), true);
}

// Tries the whole range in each copy, then halves it and tries again. With four sectors, the third
// bad in copy 1 and the fourth bad in copy 2, it ends up taking the third from copy 2 and the
// fourth from copy 1. Copies are not compared: the first that reads wins.
uint32_t CXtvDrive::ReadFatCopies(uint32_t lba, uint32_t count, uint32_t copies, uint32_t stride, void* buffer) {
  if (count == 0) return 0;
  for (uint32_t i = 0; i < copies; ++i) {
    uint32_t r = R_LBA(lba + i * stride, count, buffer);
    if (r != 0) return r;
  }
  if (count == 1) {
    LogPrintf("Could not read FAT sector at LBA %08lx\n", static_cast<unsigned long>(lba));
    return 0;
  }
  uint32_t h = count / 2;
  uint32_t r1 = ReadFatCopies(lba, h, copies, stride, buffer);
  // One sector unreadable in every copy fails the whole call, though the buffer may already be
  // partly filled.
  if (r1 == 0) return 0;
  // r1 is the first half's full byte count, so it is also where the second half belongs. An odd
  // count of 5 splits into 2 and 3.
  uint32_t r2 = ReadFatCopies(lba + h, count - h, copies, stride, static_cast<char*>(buffer) + r1);
  return r2 == 0 ? 0 : r1 + r2;
}

// InitialiseDisk and RepairBootRecord report success only when this returns true. On a closed
// drive it returns false and leaves LastError() unchanged.
bool CXtvDrive::Flush() {
  if (!m_io) return false;
  int error = 0;
  if (m_io->Flush(&error)) return true;
  m_lastError = error;
  LogPrintf("Could not flush drive (%s)\n", FormatSystemError(error).c_str());
  return false;
}
