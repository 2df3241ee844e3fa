// SPDX-License-Identifier: GPL-3.0-or-later
#include "copy/CopyResume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>

#include "app/DesktopUser.h"
#include "app/Language.h"
#include "app/Paths.h"
#include "app/RunLog.h"
#include "disk/DiskNames.h"
#include "planner/DirectoryLookup.h"
#include "planner/DriveVolume.h"
#include "xtvfs/VolumeFormat.h"
#include "xtvfs/XtvDrive.h"

namespace {

constexpr char kHeader[] = "zarmo-copy-journal 1";

// The fixed 16 digits matter: the parser accepts a checksum only when " #" and the digits make 18
// characters.
std::string Hex64(uint64_t value) {
  char text[24];
  snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

std::string Hex32(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "%08" PRIx32, value);
  return text;
}

// A record as it goes into the file: its text, then its checksum.
std::string Line(const std::string& text) { return text + " #" + Hex64(XXH3_64bits(text.data(), text.size())) + "\n"; }

// Names in a record are single words: every byte but [A-Za-z0-9._-] as %XX.
std::string Escape(const std::string& text) {
  // The parser splits records at white space, so a blank inside a name would shift the words after
  // it. "A b" becomes "A%20b"; the percent sign is escaped too, which keeps Unescape unambiguous.
  std::string out;
  for (unsigned char c : text) {
    if (isalnum(c) || c == '.' || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A percent sign is decoded only with two characters after it. In "%20" the sign is at 0 and 0
    // + 2 < 3 holds; a cut "%2" at the end stays as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Strips blanks at both ends only; a text of nothing but blanks gives "".
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

int64_t Now() { return static_cast<int64_t>(time(nullptr)); }

// Widened to 64 bits before multiplying, as a long video chain passes 4 GB. A video cluster size
// of 0 (no layout known) gives 0 bytes.
uint64_t ChainBytes(bool video, uint32_t length, uint32_t videoClusterSectors) {
  return uint64_t(length) * (video ? uint64_t(videoClusterSectors) * kSectorSize : kFileClusterBytes);
}

// The destination chain's cluster numbers hashed, and its last cluster; false when the chain in
// the in-memory table is shorter than length.
bool DestinationChain(CXtvDrive& drive, bool video, uint32_t first, uint32_t length, uint64_t* hash, uint32_t* last) {
  const std::vector<uint32_t>& table = video ? drive.volume.vfatImage : drive.volume.ffatImage;
  XXH3_state_t* state = XXH3_createState();
  XXH3_64bits_reset(state);
  uint32_t cluster = first;
  bool whole = true;
  // The walk is bounded by length, so a table whose links form a loop still ends. With first 5,
  // length 3 and links 5 to 6 to 7, the numbers 5, 6 and 7 are hashed and last is 7; the link out
  // of 7 is not judged, so a longer chain also passes.
  for (uint32_t i = 0; i < length; ++i) {
    // Data clusters are numbered from 2, and a number past the table has no entry to follow. When
    // first itself fails here, last is left unset, so callers must look at the result before using
    // it.
    if (cluster < 2 || cluster >= table.size()) {
      whole = false;
      break;
    }
    XXH3_64bits_update(state, &cluster, sizeof cluster);
    *last = cluster;
    cluster = table[cluster] & CXtvDrive::kLinkMask;
  }
  *hash = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  return whole;
}

std::string ChainText(const CopyJournalChain& c) {
  // The word order is the one the "chain" branch of ParseRecord reads; change both together. The
  // hashes come last as one comma-separated word, one for each cluster in chain order.
  std::string text = "chain " + std::string(c.video ? "v " : "f ") + Hex32(c.sourceFirst) + " " +
                     std::to_string(c.length) + " " + Hex32(c.destinationFirst) + " " + Hex32(c.destinationLast) + " " +
                     Hex64(c.listHash) + " " + std::to_string(c.bytes) + " " + std::to_string(c.unreadable) + " " +
                     std::to_string(c.time) + " ";
  if (c.hashes.empty()) return text + "-";
  for (size_t i = 0; i < c.hashes.size(); ++i) text += (i ? "," : "") + Hex64(c.hashes[i]);
  return text;
}

// The records that open a journal: the header, the job's start and bytes, what the copy is and
// the destination as it was built.
std::string HeaderText(const CopyJournal& j) {
  // The count goes before the names because the parser reads exactly that many words after it.
  std::string omit = "omit " + std::to_string(j.facts.leftOut.size());
  for (const std::string& name : j.facts.leftOut) omit += " " + Escape(name);
  const CopyDestinationLayout& l = j.layout;
  // After the header line come four records whose order ParseRecord enforces through kOrder. The
  // text is also what Diverge puts at the top of a rewritten journal.
  return Line(kHeader) + Line("started " + std::to_string(j.started) + " total " + std::to_string(j.bytesTotal)) +
         Line("source " + Escape(j.facts.sourceIdentity) + " " + Hex64(j.facts.sourceHash)) +
         Line("options layout " + std::to_string(j.facts.layoutRow) + " start " + std::to_string(j.facts.partitionStart) +
              " end " + std::to_string(j.facts.partitionEnd) + " disk " + std::to_string(j.facts.diskSize) + " " + omit) +
         Line("destination " + Escape(j.facts.destinationIdentity) + " sector0 " + Hex64(j.sector0) + " layout " +
              std::to_string(l.lbaFfat) + " " + std::to_string(l.lbaData) + " " + std::to_string(l.lbaVideo) + " " +
              std::to_string(l.ffatClusters) + " " + std::to_string(l.vfatClusters) + " " +
              std::to_string(l.videoClusterSectors));
}

bool ParseHex64(const std::string& word, uint64_t* value) {
  // At most 16 lowercase digits, so strtoull cannot overflow and signs, blanks or a "0x" are
  // refused. On false the value is untouched.
  if (word.empty() || word.size() > 16 || word.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
  *value = strtoull(word.c_str(), nullptr, 16);
  return true;
}

bool ParseHex32(const std::string& word, uint32_t* value) {
  uint64_t v = 0;
  // The limit of 8 digits keeps the cast below from dropping bits.
  if (word.size() > 8 || !ParseHex64(word, &v)) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

// One record's words into the journal; false when they do not make the record.
bool ParseRecord(const std::string& text, CopyJournal* j, int* headerRecords) {
  // The opening records fill the journal first and have their order checked at the end, while
  // "chain" and "final" return from their own branches. After a false result the journal may be
  // partly filled and must not be used.
  std::istringstream in(text);
  std::string word;
  in >> word;
  if (word == "started") {
    std::string total;
    if (!(in >> j->started >> total >> j->bytesTotal) || total != "total") return false;
    // A journal without chains thus has its start as its last activity.
    j->lastRecord = j->started;
  } else if (word == "source") {
    std::string identity, hash;
    if (!(in >> identity >> hash) || !ParseHex64(hash, &j->facts.sourceHash)) return false;
    j->facts.sourceIdentity = Unescape(identity);
  } else if (word == "options") {
    std::string w[5];
    size_t omitted = 0;
    if (!(in >> w[0] >> j->facts.layoutRow >> w[1] >> j->facts.partitionStart >> w[2] >> j->facts.partitionEnd >> w[3] >>
          j->facts.diskSize >> w[4] >> omitted) ||
        w[0] != "layout" || w[1] != "start" || w[2] != "end" || w[3] != "disk" || w[4] != "omit")
      return false;
    for (size_t i = 0; i < omitted; ++i) {
      std::string name;
      if (!(in >> name)) return false;
      j->facts.leftOut.insert(Unescape(name));
    }
  } else if (word == "destination") {
    std::string identity, s0word, hash, layoutWord;
    CopyDestinationLayout& l = j->layout;
    if (!(in >> identity >> s0word >> hash >> layoutWord >> l.lbaFfat >> l.lbaData >> l.lbaVideo >> l.ffatClusters >>
          l.vfatClusters >> l.videoClusterSectors) ||
        s0word != "sector0" || layoutWord != "layout" || !ParseHex64(hash, &j->sector0))
      return false;
    j->facts.destinationIdentity = Unescape(identity);
  } else if (word == "chain") {
    // A chain means nothing without the source, options and destination it belongs to, so all four
    // opening records must come first.
    if (*headerRecords < 4) return false;
    CopyJournalChain c;
    std::string kind, first, dfirst, dlast, list, hashes;
    if (!(in >> kind >> first >> c.length >> dfirst >> dlast >> list >> c.bytes >> c.unreadable >> c.time >> hashes))
      return false;
    if ((kind != "v" && kind != "f") || !ParseHex32(first, &c.sourceFirst) || !ParseHex32(dfirst, &c.destinationFirst) ||
        !ParseHex32(dlast, &c.destinationLast) || !ParseHex64(list, &c.listHash))
      return false;
    c.video = kind == "v";
    if (hashes != "-") {
      std::istringstream parts(hashes);
      std::string part;
      while (std::getline(parts, part, ',')) {
        uint64_t h = 0;
        if (!ParseHex64(part, &h)) return false;
        c.hashes.push_back(h);
      }
    }
    // One hash for each cluster and no empty chain: Prepare takes hashes.back() without looking,
    // and Skip hands the list on as the hashes of the whole chain.
    if (c.hashes.size() != c.length || c.length == 0) return false;
    // The maximum, not the latest line, so a clock set back between two records does not move the
    // time back.
    j->lastRecord = std::max(j->lastRecord, c.time);
    // Keyed by kind and first source cluster, since video and file clusters are numbered
    // separately. A second record of the same chain replaces the first.
    j->chains[{c.video, c.sourceFirst}] = std::move(c);
    return true;
  } else if (word == "final") {
    std::string hash;
    // Kept beside the sector 0 hash of the opening record; ResumeRefusal accepts either. With
    // several of these records the last one counts.
    if (*headerRecords < 4 || !(in >> hash) || !ParseHex64(hash, &j->finalSector0)) return false;
    return true;
  } else {
    return false;
  }
  // The opening records come once each, in their order.
  static const char* const kOrder[] = {"started", "source", "options", "destination"};
  // With two records read, only "options" is accepted next, so a repeated "source" is refused as
  // well as a missing one.
  if (*headerRecords >= 4 || word != kOrder[*headerRecords]) return false;
  ++*headerRecords;
  return true;
}

// The unlink must happen while asUser is in scope. A failure is not reported to the caller.
void RemoveAsUser(const std::string& path) {
  CUserFileAccess asUser;
  if (asUser.Ok() && unlink(path.c_str()) == 0) LogPrintf("Removed the copy journal %s\n", path.c_str());
}

}  // namespace

// Collects what must be equal for an unfinished copy to be continued: Begin writes these facts
// into the journal and ResumeRefusal compares them. Both drives' volume data must be filled in
// before the call, as the hash and the partition numbers come from it.
CopyFacts CopyFactsOf(CXtvDrive& source, CXtvDrive& destination, const RecordingSet& leftOut) {
  CopyFacts f;
  // The size is always part of the identity; a serial is added only when the source is a block
  // device that reports one.
  f.sourceIdentity = "sectors-" + std::to_string(source.DeviceSectors());
  struct stat st {};
  if (!source.path.empty() && stat(source.path.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
    std::string start;
    const std::string serial = BlockDiskSerial(st.st_rdev, &start);
    if (!serial.empty()) f.sourceIdentity += "-serial-" + serial;
  }
  XXH3_state_t* state = XXH3_createState();
  XXH3_64bits_reset(state);
  auto add = [state](const void* data, size_t bytes) { XXH3_64bits_update(state, data, bytes); };
  // The terminating zero is hashed too, so "ab" followed by "c" differs from "a" followed by "bc".
  auto addText = [&add](const std::string& text) { add(text.c_str(), text.size() + 1); };
  add(source.volume.bootSector, sizeof source.volume.bootSector);
  add(source.volume.ffatImage.data(), source.volume.ffatImage.size() * sizeof(uint32_t));
  add(source.volume.vfatImage.data(), source.volume.vfatImage.size() * sizeof(uint32_t));
  add(&source.planner.dataByteOrder, sizeof source.planner.dataByteOrder);
  const CRecordingList& list = source.planner.recordings;
  for (size_t i = 0; i < list.Size(); ++i) {
    const RecordingEntry& e = list[i];
    addText(e.directory);
    addText(e.channel);
    addText(e.title);
    // Gathered in an array of equal 64-bit numbers, so no padding bytes of the entry, whose
    // content is undefined, can change the hash from run to run. The identifier goes through
    // uint32_t to avoid sign extension.
    const uint64_t numbers[] = {uint64_t(e.recordedUtc), e.durationSeconds, e.videoStartCluster, e.videoClusterCount,
                                uint64_t(uint32_t(e.identifier))};
    add(numbers, sizeof numbers);
  }
  // The root's entries: a file there rewritten within its clusters (the planner, the box's
  // settings) changes neither table, but its size or its time.
  CDriveVolume volume(source);
  CDirectoryLookup root(volume, source.RootCluster());
  // The most 32-byte entries the file clusters could hold. It ends the loop in a directory that
  // has no end mark.
  const uint64_t bound = uint64_t(source.volume.ffatClusters) * (kFileClusterBytes / 32);
  for (uint64_t i = 0; i < bound; ++i) {
    const uint8_t* entry = root.EntryAt(i);
    // In a FAT directory a first byte of 0 marks the end; what follows it is leftover data and
    // stays out of the hash.
    if (!entry || entry[0] == 0) break;
    add(entry, 32);
  }
  f.sourceHash = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  // The row number is kept because a pointer means nothing to a later run. A layout outside the
  // table leaves layoutRow at its default.
  if (source.planner.layout >= kXtvLayouts && source.planner.layout < kXtvLayouts + kXtvLayoutCount)
    f.layoutRow = static_cast<int>(source.planner.layout - kXtvLayouts);
  // Trimmed, so that padding around a directory name does not make two equal choices look
  // different.
  for (const RecordingEntry* entry : leftOut) f.leftOut.insert(Trimmed(entry->directory));
  f.partitionStart = destination.volume.partitionStart;
  f.partitionEnd = destination.volume.partitionEnd;
  f.diskSize = destination.volume.diskSize;
  // An image is known by its file identity, everything else by the disk key, which is "" when the
  // path is not a block device.
  if (!destination.path.empty() && stat(destination.path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    f.destinationIdentity = "image-" + FileIdentity(destination.path);
  else
    f.destinationIdentity = DiskCopyKey(destination);
  return f;
}

CopyDestinationLayout DestinationLayoutOf(const CXtvDrive& d) {
  CopyDestinationLayout l;
  l.lbaFfat = d.volume.lbaFfat;
  l.lbaData = d.volume.lbaData;
  l.lbaVideo = d.volume.lbaVideo;
  l.ffatClusters = d.volume.ffatClusters;
  l.vfatClusters = d.volume.vfatClusters;
  // 0 when no layout is known. Prepare then refuses a video chain instead of reading zero sectors.
  l.videoClusterSectors = d.planner.layout ? d.planner.layout->VideoClusterSectors : 0;
  return l;
}

// Counts what the chain records state, without looking at the destination; Prepare does that.
uint64_t CopyJournal::BytesDone() const {
  uint64_t bytes = 0;
  for (const auto& chain : chains) bytes += chain.second.bytes;
  return bytes;
}

// Whole percent, rounded down and capped at 100: 250 of 1000 bytes give 25. An unknown total of 0
// gives 0 rather than a division by zero.
int CopyJournal::PercentDone() const {
  if (bytesTotal == 0) return 0;
  return static_cast<int>(std::min<uint64_t>(100, BytesDone() * 100 / bytesTotal));
}

// Returns 1 for a journal that can be used, 0 when nothing was recorded yet and -1 when a complete
// line is damaged, with damage naming it. After -1 the journal holds the records read before that
// line, so the result must be checked first.
int ParseCopyJournal(const std::string& text, CopyJournal* journal, std::string* damage) {
  *journal = CopyJournal();
  damage->clear();
  int headerRecords = 0, lineNo = 0;
  bool header = false;
  for (size_t pos = 0; pos < text.size();) {
    const size_t end = text.find('\n', pos);
    if (end == std::string::npos) break;  // a torn last line: its record never became durable
    const std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    // Searched from the end, because the checksum is the last thing on the line.
    const size_t mark = line.rfind(" #");
    uint64_t sum = 0;
    const std::string record = mark == std::string::npos ? line : line.substr(0, mark);
    // 18 is " #" plus 16 digits. The checksum covers the record without its mark, just as Line
    // computed it.
    bool ok = mark != std::string::npos && ParseHex64(line.substr(mark + 2), &sum) && line.size() - mark == 18 &&
              XXH3_64bits(record.data(), record.size()) == sum;
    if (ok && lineNo == 1) {
      ok = header = record == kHeader;
    } else if (ok) {
      ok = ParseRecord(record, journal, &headerRecords);
    }
    // One bad line refuses the whole journal: a damaged record leaves it unknown which clusters
    // the copy had written.
    if (!ok) {
      *damage = "line " + std::to_string(lineNo) + " does not check";
      LogPrintf("Copy journal: line %d is damaged\n", lineNo);
      return -1;
    }
  }
  // The opening records go out in one flushed write before anything is copied: without all of
  // them nothing was recorded.
  if (!header || headerRecords < 4) return 0;
  return 1;
}

// A journal that cannot be read counts as nothing recorded (0) and leaves the journal argument
// untouched.
int ReadCopyJournal(const std::string& path, CopyJournal* journal, std::string* damage) {
  damage->clear();
  std::string text;
  if (!ReadJournalText(path, &text)) return 0;
  return ParseCopyJournal(text, journal, damage);
}

std::string ImageCopyJournalPath(const std::string& imagePath) { return imagePath + ".zarmo-resume"; }

// Names a disk by its serial and size rather than its device path, which can change when it is
// plugged in again. Without a serial an "x" stands in, as in "disk-x-sectors1000". Anything but a
// block device gives "".
std::string DiskCopyKey(CXtvDrive& drive) {
  struct stat st {};
  if (drive.path.empty() || stat(drive.path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return "";
  std::string start;
  const std::string serial = BlockDiskSerial(st.st_rdev, &start);
  return "disk-" + (serial.empty() ? std::string("x") : serial) + "-sectors" + std::to_string(drive.DeviceSectors());
}

std::string DiskCopyJournalPath(const std::string& key) {
  std::string name;
  // Replacing other characters keeps a serial with a slash from naming another folder: "a/b"
  // becomes "a_b".
  for (char c : key) name += (isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '_';
  return GetUserStateFolder() + "copies/" + name + ".journal";
}

// Returns the reason for the first difference found, or "" when the copy may be continued. It
// compares facts and sector 0 only; the written clusters are read back in Prepare.
std::string ResumeRefusal(const CopyJournal& journal, const CopyFacts& facts, uint64_t sector0) {
  const CopyFacts& was = journal.facts;
  if (was.sourceIdentity != facts.sourceIdentity || was.sourceHash != facts.sourceHash)
    return N_("the source is not the disk that copy read, or it has changed since");
  if (was.layoutRow != facts.layoutRow) return N_("that copy used another platform layout");
  if (was.leftOut != facts.leftOut) return N_("that copy left out other recordings");
  if (was.partitionStart != facts.partitionStart || was.partitionEnd != facts.partitionEnd ||
      was.diskSize != facts.diskSize)
    return N_("that copy made a partition of another size");
  if (was.destinationIdentity != facts.destinationIdentity) return N_("the destination is not the one that copy wrote");
  // Sector0Hash gives 0 for a sector it could not read, so 0 must never count as a match.
  // Otherwise the table may be the one first built or the one announced by Finalising.
  if (sector0 == 0 || (sector0 != journal.sector0 && sector0 != journal.finalSector0))
    return N_("the destination's partition table is not the one that copy wrote: something else has written it since");
  return "";
}

// 0 means the read failed; callers treat it as no hash.
uint64_t Sector0Hash(CXtvDrive& drive) {
  uint8_t sector[kSectorSize];
  if (drive.R_LBA(0, 1, sector) == 0) return 0;
  return XXH3_64bits(sector, sizeof sector);
}

uint64_t FileSector0Hash(const std::string& path) {
  int fd = -1;
  {
    // The user's access is needed only to open; the read below works on the descriptor after the
    // scope has ended. O_NOFOLLOW makes a symbolic link at the path fail.
    CUserFileAccess asUser;
    if (asUser.Ok()) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  }
  if (fd < 0) return 0;
  uint8_t sector[kSectorSize] = {};
  const ssize_t got = pread(fd, sector, sizeof sector, 0);
  close(fd);
  // A file shorter than one sector gives 0, like one that cannot be opened.
  return got == static_cast<ssize_t>(sizeof sector) ? XXH3_64bits(sector, sizeof sector) : 0;
}

// ---- CCopyResume

CCopyResume::CCopyResume(std::string path, CopyFacts facts, std::shared_ptr<const CopyJournal> from)
    : m_path(std::move(path)), m_facts(std::move(facts)), m_from(std::move(from)) {}

// Dropping m_from is what turns the job into a new copy: Skip then finds nothing and RecordedBytes
// returns 0. The reason stays in m_refusal.
void CCopyResume::StartOver(const std::string& why) {
  LogPrintf("The unfinished copy is not resumed: %s; the copy starts over\n", why.c_str());
  m_refusal = why;
  m_from.reset();
}

// Runs before this job writes to the destination, as it compares what is there now with the
// journal. False means that nothing written before can be used and the destination has to be
// started afresh.
bool CCopyResume::Prepare(CXtvDrive& destination) {
  if (!m_from) {
    // What an earlier copy recorded there says nothing about the copy that starts now.
    struct stat st {};
    // lstat rather than stat, so a link whose target is gone is found and removed too.
    if (lstat(m_path.c_str(), &st) == 0) RemoveAsUser(m_path);
    return true;
  }
  const CopyDestinationLayout& l = m_from->layout;
  // Large enough for either kind of cluster: 64 sectors for a file cluster, the layout's number
  // for a video cluster.
  std::vector<uint8_t> buffer(std::max<size_t>(64, l.videoClusterSectors) * kSectorSize);
  for (const auto& entry : m_from->chains) {
    const CopyJournalChain& c = entry.second;
    const uint32_t sectors = c.video ? l.videoClusterSectors : 64;
    // Cluster 2 is the first of its area. With lbaData 1000, file cluster 5 begins at 1000 + 3 *
    // 64 = 1192.
    const uint32_t lba = (c.video ? l.lbaVideo + (c.destinationLast - 2) * l.videoClusterSectors
                                  : l.lbaData + (c.destinationLast - 2) * 64);
    if (sectors == 0 || destination.R_LBA(lba, sectors, buffer.data()) == 0) {
      LogPrintf("The unfinished copy's cluster at LBA %08x cannot be read back\n", lba);
      StartOver(N_("what that copy wrote cannot be read back"));
      return false;
    }
    // One read for each chain: its last cluster is compared with the last recorded hash, the
    // clusters before it are not read here.
    if (XXH3_64bits(buffer.data(), size_t(sectors) * kSectorSize) != c.hashes.back()) {
      LogPrintf("The unfinished copy's cluster at LBA %08x is not what it wrote\n", lba);
      StartOver(N_("something else has written the destination since that copy stopped"));
      return false;
    }
  }
  LogPrintf("The %zu chains the unfinished copy wrote read back as it wrote them\n", m_from->chains.size());
  return true;
}

// Needs the destination's layout and partition table in place, since both are compared with the
// journal or recorded in it. Either goes on with the old journal or creates a new one; a journal
// that cannot be opened or created does not stop the copy.
void CCopyResume::Begin(CXtvDrive& destination, uint64_t bytesTotal) {
  const CopyDestinationLayout layout = DestinationLayoutOf(destination);
  const uint64_t sector0 = Sector0Hash(destination);
  // Checks what this run has built, after ResumeRefusal judged what it found. Only the hash of the
  // first table counts here; one that matches just the "final" record starts over.
  if (m_from && !(layout == m_from->layout))
    StartOver(N_("the destination's layout is not the one that copy built"));
  else if (m_from && sector0 != m_from->sector0)
    StartOver(N_("the destination's partition table is not the one that copy wrote"));
  if (m_from) {
    // Only the opening records are needed here, for Diverge to write them again; the chains stay
    // in m_from, where Skip looks them up.
    m_header = *m_from;
    m_header.chains.clear();
    m_bytesTotal = m_from->bytesTotal;
    // Earlier chains count, so a resumed job that stops before writing anything new still keeps
    // its journal.
    m_recorded = m_from->chains.size();
    if (m_file.Append(m_path))
      LogPrintf("Resuming the copy of its journal %s: %zu chains written before (%d %%)\n", m_path.c_str(), m_recorded,
                m_from->PercentDone());
    else
      LogPrintf("The copy goes on without recording what it writes\n");
    return;
  }
  CopyJournal& journal = m_header;
  journal.started = Now();
  journal.bytesTotal = m_bytesTotal = bytesTotal;
  journal.facts = m_facts;
  journal.sector0 = sector0;
  journal.layout = layout;
  if (m_file.Create(m_path, HeaderText(journal)))
    LogPrintf("Copy journal %s\n", m_path.c_str());
  else
    LogPrintf("Without its journal this copy cannot be resumed if it stops\n");
}

// Falls to 0 when the journal is given up, which Skip can do in the middle of the copy.
uint64_t CCopyResume::RecordedBytes() const { return m_from ? m_from->BytesDone() : 0; }

// True when the chain is already on the destination, with its recorded hashes handed out in place
// of those a copy would have taken. The in-memory tables must already hold the chain as this run
// laid it out, because that is compared with the record.
bool CCopyResume::Skip(bool video, uint32_t sourceFirst, uint32_t length, uint32_t destinationFirst,
                       CXtvDrive& destination, ClusterHashes* hashes) {
  if (!m_from) return false;
  auto it = m_from->chains.find({video, sourceFirst});
  // A chain that was never recorded is simply copied; the other records stay valid.
  if (it == m_from->chains.end()) return false;
  const CopyJournalChain& c = it->second;
  uint64_t listHash = 0;
  uint32_t last = 0;
  // First and last cluster alone could agree while the middle runs elsewhere, so the hash over all
  // cluster numbers must match as well.
  if (c.length != length || c.destinationFirst != destinationFirst ||
      !DestinationChain(destination, video, destinationFirst, length, &listHash, &last) || listHash != c.listHash ||
      last != c.destinationLast) {
    // The copy took another way than the unfinished one: what that one wrote past here may lie
    // under the chains this one writes, so nothing more is taken from it.
    LogPrintf("  The chain of %08" PRIx32 " lies elsewhere than the unfinished copy wrote it: the rest is copied again\n",
              sourceFirst);
    // c and it point into m_from and must not be used after this. It goes before Diverge, so no
    // later chain is taken from the old records.
    m_from.reset();
    Diverge();
    return false;
  }
  *hashes = c.hashes;
  CJob& job = destination.Job();
  // Repeats the count of the earlier run, so that the job's totals include the unreadable sectors
  // of a chain it did not read again.
  for (uint32_t i = 0; i < c.unreadable; ++i) job.NoteUnreadableSector(video);
  m_skippedBytes += c.bytes;
  // Diverge rewrites the journal from this list, so chains taken over belong in it as well as
  // chains written.
  m_thisRun.push_back(ChainText(c));
  LogPrintf("  Written before: %u %s clusters at %08" PRIx32 ", not copied again\n", length, video ? "video" : "file",
            destinationFirst);
  return true;
}

void CCopyResume::Record(bool video, uint32_t sourceFirst, uint32_t length, uint32_t destinationFirst,
                         CXtvDrive& destination, const ClusterHashes& hashes, uint32_t unreadable) {
  // Called once the chain's data is written and linked in the destination's tables. A chain that
  // cannot be recorded does not fail the job; a resume would just copy it again.
  if (!m_file.IsOpen()) return;
  CopyJournalChain c;
  c.video = video;
  c.sourceFirst = sourceFirst;
  c.length = length;
  c.destinationFirst = destinationFirst;
  c.unreadable = unreadable;
  c.time = Now();
  c.hashes = hashes;
  c.bytes = ChainBytes(video, length, destination.planner.layout ? destination.planner.layout->VideoClusterSectors : 0);
  // The hashes must cover each cluster, or the parser would refuse the journal at this line.
  if (hashes.size() != length || !DestinationChain(destination, video, destinationFirst, length, &c.listHash,
                                                    &c.destinationLast)) {
    LogPrintf("  The chain at %08" PRIx32 " is not recorded: its hashes do not cover it\n", destinationFirst);
    return;
  }
  // The record must never run ahead of the data: the destination's writes are on the disk first.
  if (!destination.Flush()) {
    LogPrintf("  The chain at %08" PRIx32 " is not recorded: the destination could not be flushed\n", destinationFirst);
    return;
  }
  const std::string text = ChainText(c);
  // Counted only when the line was written, as KeepForResume relies on the number.
  if (m_file.Write(Line(text))) {
    ++m_recorded;
    m_thisRun.push_back(text);
  }
}

void CCopyResume::Diverge() {
  // The journal keeps only the chains this run has found or written: an earlier record past here
  // may name clusters this run writes anew. The new text replaces the old in one rename.
  m_file.Close();
  std::string text = HeaderText(m_header);
  for (const std::string& chain : m_thisRun) text += Line(chain);
  CJournalFile rewritten("copy journal");
  const std::string next = m_path + ".new";
  // Written in full under another name first, so that a stop before the rename leaves the old
  // journal whole.
  bool ok = rewritten.Create(next, text);
  rewritten.Close();
  {
    CUserFileAccess asUser;
    ok = ok && asUser.Ok() && rename(next.c_str(), m_path.c_str()) == 0;
  }
  // The folder is synced so that the rename itself is on the disk before new records are appended.
  // The chain of && skips the rest after a failure.
  ok = ok && SyncFolder(GetFolderOfPath(m_path)) && m_file.Append(m_path);
  // The old chains are gone from the file, so they no longer count.
  m_recorded = m_thisRun.size();
  if (!ok) {
    // Without a journal that is true the copy must not be resumed from it.
    LogPrintf("The copy journal %s could not be rewritten; it is removed\n", m_path.c_str());
    RemoveAsUser(next);
    RemoveAsUser(m_path);
    m_file.Close();
  }
}

// Call it before the partition type is changed. It hashes sector 0 as it will be with that one
// byte replaced, so the later write may change nothing else there, or a resume would not recognise
// the table.
void CCopyResume::Finalising(CXtvDrive& destination, uint8_t type) {
  if (!m_file.IsOpen()) return;
  // Recorded before it is written: whichever of the two a kill leaves, a resume knows it as its own.
  uint8_t sector[kSectorSize];
  if (destination.R_LBA(0, 1, sector) == 0) return;
  // The first entry of an MBR partition table begins at 446 and its type is the fifth byte: 446 +
  // 4 = 450.
  sector[450] = type;
  m_file.Write(Line("final " + Hex64(XXH3_64bits(sector, sizeof sector))));
}

void CCopyResume::Finish() {
  // Without a path m_file has not been opened by this job, but a journal of an earlier copy may
  // still lie at m_path.
  if (!m_file.Path().empty())
    m_file.Remove();
  else
    RemoveAsUser(m_path);
}

// True when the journal stays for a later run. It needs an open journal with at least one chain;
// otherwise there is nothing to resume and the file is removed.
bool CCopyResume::KeepForResume() {
  if (m_file.IsOpen() && m_recorded > 0) {
    m_file.Close();
    LogPrintf("The copy journal %s is kept: the same copy started again resumes it\n", m_path.c_str());
    m_kept = true;
    return true;
  }
  Finish();
  return false;
}

// -1 tells that nothing was taken over, as opposed to 0 for less than one percent. 300 of 1200
// bytes skipped give 25.
int CCopyResume::ResumedPercent() const {
  if (m_skippedBytes == 0 || m_bytesTotal == 0) return -1;
  return static_cast<int>(std::min<uint64_t>(100, m_skippedBytes * 100 / m_bytesTotal));
}
