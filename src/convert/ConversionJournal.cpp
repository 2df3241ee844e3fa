// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/ConversionJournal.h"

#include "app/DesktopUser.h"
#include "app/Endian.h"
#include "app/Paths.h"
#include "app/RunLog.h"
#include "disk/DevicePermission.h"
#include "xtvfs/VolumeFormat.h"
#include "xtvfs/XtvDrive.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

constexpr char kHeader[] = "zarmo-conversion-journal 1";

std::string ReadSysfsLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return "";
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

// A file by its device, inode and birth time (where the file system keeps one): a new file that
// reuses an old one's inode number is told apart.
std::string FileIdentity(const std::string& path) {
  struct statx sx {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_BTIME, &sx) != 0) return "";
  uint64_t born = (sx.stx_mask & STATX_BTIME) ? uint64_t(sx.stx_btime.tv_sec) * 1000000000u + sx.stx_btime.tv_nsec : 0;
  char text[96];
  snprintf(text, sizeof text, "%" PRIx64 "-%" PRIu64 "-%" PRIu64,
           static_cast<uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)), static_cast<uint64_t>(sx.stx_ino), born);
  return text;
}

// The whole disk's WWN or serial, for a disk or one of its partitions; a loop device by its
// backing file; "" when sysfs has none of these.
std::string BlockSerial(dev_t rdev, std::string* start) {
  char base[64];
  snprintf(base, sizeof base, "/sys/dev/block/%u:%u/", major(rdev), minor(rdev));
  std::string dir = base;
  *start = ReadSysfsLine(dir + "start");
  if (!start->empty()) dir += "../";  // a partition: the serial belongs to its disk
  for (const char* name : {"wwid", "device/wwid", "serial", "device/serial"}) {
    std::string value = ReadSysfsLine(dir + name);
    if (!value.empty()) return value;
  }
  std::string backing = ReadSysfsLine(dir + "loop/backing_file");
  if (!backing.empty()) {
    std::string file = FileIdentity(backing);
    if (!file.empty()) return "loop-" + file;
  }
  return "";
}

bool ParseOrder(const std::string& word, ByteOrder* order) {
  if (word == "big") *order = ByteOrderBig;
  else if (word == "little") *order = ByteOrderLittle;
  else return false;
  return true;
}

// The journals live in the desktop user's state folder: every file there is opened with that user's rights.
std::string ReadWholeText(const std::string& path) {
  CUserFileAccess asUser;
  if (!asUser.Ok()) return "";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  return text.str();
}

// Makes the names in a folder durable (a new file's entry).
bool SyncFolder(const std::string& folder) {
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  bool ok = fsync(dir) == 0;
  close(dir);
  return ok;
}

}  // namespace

const char* JournalOrderName(ByteOrder order) { return order == ByteOrderBig ? "big" : "little"; }

std::string BlockDiskIdentity(const BlockDiskFacts& disk) {
  char text[320];
  snprintf(text, sizeof text, "disk-%s-vol%08" PRIx32 "-at%s-%" PRIu32 "+%" PRIu32,
           disk.serial.empty() ? "x" : disk.serial.c_str(), LoadLe32(disk.bootSector + Bpb::VolumeSerial),
           disk.start.empty() ? "0" : disk.start.c_str(), disk.partitionStart, disk.partitionEnd);
  std::string identity = text;
  if (disk.serial.empty()) {
    snprintf(text, sizeof text, "-size%" PRIu64 "-mbr%016" PRIx64, disk.sectors,
             ChainHash(disk.firstSector, sizeof disk.firstSector));
    identity += text;
  }
  return identity;
}

std::string DiskIdentity(const CXtvDrive& drive) {
  struct stat st {};
  if (drive.path.empty() || stat(drive.path.c_str(), &st) != 0) return "";
  if (S_ISREG(st.st_mode)) {
    std::string file = FileIdentity(drive.path);
    return file.empty() ? "" : "image-" + file;
  }
  if (!S_ISBLK(st.st_mode)) return "";
  BlockDiskFacts facts;
  facts.serial = BlockSerial(st.st_rdev, &facts.start);
  memcpy(facts.bootSector, drive.volume.bootSector, sizeof facts.bootSector);
  facts.partitionStart = drive.volume.partitionStart;
  facts.partitionEnd = drive.volume.partitionEnd;
  if (facts.serial.empty()) {
    // Without a serial the disk is also told by its size and its first sector (the partition
    // table and the disk signature), read without prompts on a descriptor of its own, or (for a
    // user who cannot open the node, whose disk the disk service opened) on a copy of the drive's.
    int fd = OpensDirectly(drive.path, O_RDONLY) ? open(drive.path.c_str(), O_RDONLY | O_CLOEXEC)
             : drive.Io() && drive.Io()->Fd() >= 0 ? fcntl(drive.Io()->Fd(), F_DUPFD_CLOEXEC, 3)
                                                   : -1;
    uint64_t bytes = 0;
    // Aligned and a whole page: the drive's descriptor reads around the page cache.
    void* page = nullptr;
    if (fd < 0 || posix_memalign(&page, 4096, 4096) != 0 || ioctl(fd, BLKGETSIZE64, &bytes) != 0 ||
        pread(fd, page, 4096, 0) != 4096)
      LogPrintf("The size or first sector of %s cannot be read for its identity\n", drive.path.c_str());
    else
      memcpy(facts.firstSector, page, sizeof facts.firstSector);
    free(page);
    if (fd >= 0) close(fd);
    facts.sectors = bytes / kSectorSize;
  }
  return BlockDiskIdentity(facts);
}

std::string LegacyDiskIdentity(const CXtvDrive& drive) {
  struct stat st {};
  if (drive.path.empty() || stat(drive.path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return "";
  std::string start;
  const std::string serial = BlockSerial(st.st_rdev, &start);
  constexpr size_t kLegacySerialOffset = 67;
  char text[320];
  snprintf(text, sizeof text, "disk-%s-vol%08" PRIx32 "-at%s-%" PRIu32 "+%" PRIu32, serial.empty() ? "x" : serial.c_str(),
           LoadLe32(drive.volume.xfs0Image + kLegacySerialOffset), start.empty() ? "0" : start.c_str(),
           drive.volume.partitionStart, drive.volume.partitionEnd);
  return text;
}

std::string ConversionJournalPath(const std::string& identity) {
  std::string name;
  for (char c : identity) name += (isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '_';
  return GetUserStateFolder() + "conversions/" + name + ".journal";
}

uint64_t ChainHash(const uint8_t* data, size_t size) {
  uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a, 64 bits
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ULL;
  return h;
}

bool ParseConversionJournal(const std::string& text, ConversionJournal* journal, bool* headerWhole) {
  *journal = ConversionJournal();
  // The header goes out in one write: three whole lines, whatever they hold, mean it was written.
  if (headerWhole) *headerWhole = std::count(text.begin(), text.end(), '\n') >= 3;
  size_t pos = 0;
  int lineNo = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) break;  // torn last line: its record never became durable
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    std::istringstream in(line);
    std::string word;
    in >> word;
    bool ok = true;
    if (lineNo == 1) {
      ok = line == kHeader;
    } else if (lineNo == 2) {
      ok = word == "identity" && (in >> journal->identity);
    } else if (lineNo == 3) {
      std::string order;
      ok = word == "target" && (in >> order) && ParseOrder(order, &journal->target);
    } else if (word == "begin" || word == "done") {
      uint32_t cluster = 0;
      ok = bool(in >> std::hex >> cluster);
      JournalFile& file = journal->files[cluster];
      if (ok && word == "begin") ok = bool(in >> std::dec >> file.before >> file.after);
      if (ok && word == "done") file.done = true;
    } else {
      ok = false;
    }
    if (!ok) {
      LogPrintf("Conversion journal: line %d is damaged\n", lineNo);
      return false;
    }
  }
  return lineNo >= 3;
}

bool ReadConversionJournal(const std::string& path, ConversionJournal* journal, bool* headerWhole) {
  if (headerWhole) *headerWhole = false;
  {
    CUserFileAccess asUser;
    std::ifstream in;
    if (asUser.Ok()) in.open(path, std::ios::binary);
    if (!in) return false;
  }
  return ParseConversionJournal(ReadWholeText(path), journal, headerWhole);
}

CConversionJournalWriter::~CConversionJournalWriter() {
  if (m_fd >= 0) close(m_fd);
}

bool CConversionJournalWriter::Create(const std::string& path, const std::string& identity, ByteOrder target) {
  if (!EnsureFolder(GetFolderOfPath(path))) return false;
  {
    CUserFileAccess asUser;
    if (asUser.Ok()) m_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  }
  if (m_fd < 0) {
    LogPrintf("Cannot create the conversion journal %s: %s\n", path.c_str(), strerror(errno));
    return false;
  }
  m_path = path;
  if (!WriteLine(std::string(kHeader) + "\nidentity " + identity + "\ntarget " + JournalOrderName(target) + "\n"))
    return false;
  // The new file's name must be durable too before any file is converted.
  SyncFolder(GetFolderOfPath(path));
  return true;
}

bool CConversionJournalWriter::Append(const std::string& path) {
  {
    CUserFileAccess asUser;
    if (asUser.Ok()) m_fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  }
  if (m_fd < 0) {
    LogPrintf("Cannot open the conversion journal %s: %s\n", path.c_str(), strerror(errno));
    return false;
  }
  m_path = path;
  // A torn last line would become a record once the next one follows it: cut it off.
  struct stat st {};
  off_t end = fstat(m_fd, &st) == 0 ? st.st_size : 0;
  char c = 0;
  while (end > 0 && pread(m_fd, &c, 1, end - 1) == 1 && c != '\n') --end;
  if (end != st.st_size && (ftruncate(m_fd, end) != 0 || fsync(m_fd) != 0)) {
    LogPrintf("Cannot mend the conversion journal %s: %s\n", path.c_str(), strerror(errno));
    return false;
  }
  if (lseek(m_fd, 0, SEEK_END) < 0) return false;
  return true;
}

bool CConversionJournalWriter::SaveChain(const uint8_t* data, size_t size) {
  const std::string path = m_path + ".chain";
  int fd = -1;
  {
    CUserFileAccess asUser;
    if (asUser.Ok()) fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  }
  bool ok = fd >= 0;
  for (size_t off = 0; ok && off < size;) {
    ssize_t n = write(fd, data + off, size - off);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) off += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  if (!ok) LogPrintf("Cannot save the converted file beside the journal %s: %s\n", path.c_str(), strerror(errno));
  if (fd >= 0) close(fd);
  // The first save creates the file: its name must survive a power cut too.
  if (ok && !m_chainNamed) m_chainNamed = SyncFolder(GetFolderOfPath(path));
  return ok;
}

bool ReadSavedChain(const std::string& journalPath, std::string* data, size_t size) {
  *data = ReadWholeText(journalPath + ".chain");
  return data->size() == size;
}

bool CConversionJournalWriter::Begin(uint32_t cluster, uint64_t before, uint64_t after, const std::string& name) {
  char line[160];
  snprintf(line, sizeof line, "begin %08" PRIx32 " %" PRIu64 " %" PRIu64 " %s", cluster, before, after, name.c_str());
  return WriteLine(std::string(line) + "\n");
}

bool CConversionJournalWriter::Done(uint32_t cluster) {
  char line[32];
  snprintf(line, sizeof line, "done %08" PRIx32 "\n", cluster);
  return WriteLine(line);
}

bool CConversionJournalWriter::WriteLine(const std::string& line) {
  if (m_fd < 0) return false;
  const std::string& text = line;
  size_t off = 0;
  while (off < text.size()) {
    ssize_t n = write(m_fd, text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      LogPrintf("Cannot write the conversion journal %s: %s\n", m_path.c_str(), strerror(errno));
      return false;
    }
    off += static_cast<size_t>(n);
  }
  if (fsync(m_fd) != 0) {
    LogPrintf("Cannot flush the conversion journal %s: %s\n", m_path.c_str(), strerror(errno));
    return false;
  }
  return true;
}

void CConversionJournalWriter::Remove() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  if (m_path.empty()) return;
  CUserFileAccess asUser;
  if (!asUser.Ok()) return;
  unlink((m_path + ".chain").c_str());
  if (unlink(m_path.c_str()) != 0 && errno != ENOENT)
    LogPrintf("Cannot remove the conversion journal %s: %s\n", m_path.c_str(), strerror(errno));
}
