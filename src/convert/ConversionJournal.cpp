// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/ConversionJournal.h"

#include "app/DesktopUser.h"
#include "app/Endian.h"
#include "app/JournalFile.h"
#include "app/Paths.h"
#include "app/RunLog.h"
#include "disk/DiskNames.h"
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

// ParseConversionJournal compares the first line with this text whole, so changing it makes
// existing journals unreadable.
constexpr char kHeader[] = "zarmo-conversion-journal 1";

// An unknown word returns false with *order untouched, and the parser then rejects the whole
// journal.
bool ParseOrder(const std::string& word, ByteOrder* order) {
  if (word == "big") *order = ByteOrderBig;
  else if (word == "little") *order = ByteOrderLittle;
  else return false;
  return true;
}

}  // namespace

// These words are the file format: ParseOrder has to accept whatever is returned here. An order
// other than big comes out as "little", so the caller passes a settled target.
const char* JournalOrderName(ByteOrder order) { return order == ByteOrderBig ? "big" : "little"; }

// With no serial, volume serial 0x1A2B3C4D, start "2048" and partition 0 to 100, the name begins
// "disk-x-vol1a2b3c4d-at2048-0+100", followed by the size and the hash. The placeholders "x" and
// "0" keep each field in its place when a fact is empty.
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

// stat follows symbolic links, so a link to a device node and the node itself give the same
// identity.
std::string DiskIdentity(const CXtvDrive& drive) {
  struct stat st {};
  if (drive.path.empty() || stat(drive.path.c_str(), &st) != 0) return "";
  if (S_ISREG(st.st_mode)) {
    std::string file = FileIdentity(drive.path);
    return file.empty() ? "" : "image-" + file;
  }
  if (!S_ISBLK(st.st_mode)) return "";
  BlockDiskFacts facts;
  // One call yields two facts: the serial is returned and the partition's start goes out through
  // the pointer.
  facts.serial = BlockDiskSerial(st.st_rdev, &facts.start);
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
    // The tests run in this order so that nothing is read without a descriptor and a buffer. pread
    // leaves the file offset alone, which matters because a duplicated descriptor shares its
    // offset with the drive's own.
    if (fd < 0 || posix_memalign(&page, 4096, 4096) != 0 || ioctl(fd, BLKGETSIZE64, &bytes) != 0 ||
        pread(fd, page, 4096, 0) != 4096)
      LogPrintf("The size or first sector of %s cannot be read for its identity\n", drive.path.c_str());
    else
      memcpy(facts.firstSector, page, sizeof facts.firstSector);
    free(page);
    // This closes only the descriptor opened or duplicated above; the drive's own stays open.
    if (fd >= 0) close(fd);
    facts.sectors = bytes / kSectorSize;
  }
  return BlockDiskIdentity(facts);
}

std::string LegacyDiskIdentity(const CXtvDrive& drive) {
  struct stat st {};
  if (drive.path.empty() || stat(drive.path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return "";
  std::string start;
  const std::string serial = BlockDiskSerial(st.st_rdev, &start);
  constexpr size_t kLegacySerialOffset = 67;
  char text[320];
  // The layout has to stay exactly as it is, since the result names journals that already exist.
  snprintf(text, sizeof text, "disk-%s-vol%08" PRIx32 "-at%s-%" PRIu32 "+%" PRIu32, serial.empty() ? "x" : serial.c_str(),
           LoadLe32(drive.volume.xfs0Image + kLegacySerialOffset), start.empty() ? "0" : start.c_str(),
           drive.volume.partitionStart, drive.volume.partitionEnd);
  return text;
}

std::string ConversionJournalPath(const std::string& identity) {
  std::string name;
  // A '/' in a serial would otherwise split the file name into folders. The '+' between the
  // partition's start and end is replaced as well: "0+100" becomes "0_100".
  for (char c : identity) name += (isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '_';
  return GetUserStateFolder() + "conversions/" + name + ".journal";
}

// The results are stored in journals and in the names of disks without a serial, so a change to
// the algorithm would orphan both. Empty input returns the starting value.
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
      // Records of one cluster gather in one entry; a later "begin" replaces the hashes.
      JournalFile& file = journal->files[cluster];
      // "begin 0000002a 17 18 A.EXT" gives cluster 42 with before 17 and after 18. The switch to
      // std::dec is needed because std::hex stays set on the stream. The name at the end is not
      // read.
      if (ok && word == "begin") ok = bool(in >> std::dec >> file.before >> file.after);
      if (ok && word == "done") file.done = true;
    } else {
      ok = false;
    }
    if (!ok) {
      // The journal may be partly filled at this point, so callers must not use it after false.
      LogPrintf("Conversion journal: line %d is damaged\n", lineNo);
      return false;
    }
  }
  // A header without records is valid: the conversion began but no file was recorded yet.
  return lineNo >= 3;
}

bool ReadConversionJournal(const std::string& path, ConversionJournal* journal, bool* headerWhole) {
  // Set before the read, so a journal that cannot be read also reports no whole header.
  if (headerWhole) *headerWhole = false;
  std::string text;
  if (!ReadJournalText(path, &text)) return false;
  return ParseConversionJournal(text, journal, headerWhole);
}

bool CConversionJournalWriter::Create(const std::string& path, const std::string& identity, ByteOrder target) {
  return m_file.Create(path, std::string(kHeader) + "\nidentity " + identity + "\ntarget " + JournalOrderName(target) +
                                 "\n");
}

bool CConversionJournalWriter::Append(const std::string& path) { return m_file.Append(path); }

// ConvertChain calls this, then Begin, then writes to the disk, then Done. Each save overwrites
// the previous one, so only the latest chain can be completed from it.
bool CConversionJournalWriter::SaveChain(const uint8_t* data, size_t size) {
  const std::string path = m_file.Path() + ".chain";
  int fd = -1;
  {
    // The user's access covers just the open; the writes below go through the descriptor after the
    // scope has ended.
    CUserFileAccess asUser;
    if (asUser.Ok()) fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  }
  bool ok = fd >= 0;
  // A short write continues where it stopped: if 60 of 100 bytes go out, the next call writes 40
  // from offset 60. An interrupted call is repeated, and a result of 0 counts as failure.
  for (size_t off = 0; ok && off < size;) {
    ssize_t n = write(fd, data + off, size - off);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) off += static_cast<size_t>(n);
  }
  // The bytes must be durable before Begin records their hash, because a resumed conversion relies
  // on the pair.
  ok = ok && fsync(fd) == 0;
  // Logged before close, which could change errno.
  if (!ok) LogPrintf("Cannot save the converted file beside the journal %s: %s\n", path.c_str(), strerror(errno));
  if (fd >= 0) close(fd);
  // The first save creates the file: its name must survive a power cut too.
  if (ok && !m_chainNamed) m_chainNamed = SyncFolder(GetFolderOfPath(path));
  return ok;
}

bool ReadSavedChain(const std::string& journalPath, std::string* data, size_t size) {
  ReadJournalText(journalPath + ".chain", data);
  // Only the length is checked here. ConvertChain also compares the hash with the journal's
  // "after" before it writes these bytes to the disk.
  return data->size() == size;
}

bool CConversionJournalWriter::Begin(uint32_t cluster, uint64_t before, uint64_t after, const std::string& name) {
  char line[160];
  // The fields before the name take at most 57 characters, which leaves 102 for the name. A longer
  // name is cut, but the newline is added afterwards, so the record still ends its line.
  snprintf(line, sizeof line, "begin %08" PRIx32 " %" PRIu64 " %" PRIu64 " %s", cluster, before, after, name.c_str());
  return WriteLine(std::string(line) + "\n");
}

bool CConversionJournalWriter::Done(uint32_t cluster) {
  char line[32];
  snprintf(line, sizeof line, "done %08" PRIx32 "\n", cluster);
  return WriteLine(line);
}

bool CConversionJournalWriter::WriteLine(const std::string& line) { return m_file.Write(line); }

void CConversionJournalWriter::Remove() {
  m_file.Close();
  // ConvertDrive also calls Remove when no journal was opened; without this test an empty path
  // would unlink ".chain" in the working directory.
  if (!m_file.Path().empty()) {
    CUserFileAccess asUser;
    if (asUser.Ok()) unlink((m_file.Path() + ".chain").c_str());
  }
  // The journal goes last: if the process dies in between, a journal without its chain remains
  // rather than a chain that no journal names.
  m_file.Remove();
}
