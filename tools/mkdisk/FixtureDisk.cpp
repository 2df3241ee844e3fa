// SPDX-License-Identifier: GPL-3.0-or-later
#include "FixtureDisk.h"

#include "FixtureFiles.h"
#include "FixtureRecordings.h"
#include "app/RunLog.h"
#include "xtvfs/DirEntry.h"
#include "xtvfs/VolumeFormat.h"
#include "xtvfs/VolumeLayout.h"
#include "xtvfs/XtvDrive.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// 2009/03/14 20:00 as a FAT date and time: every entry the fixture writes carries it.
constexpr uint16_t kEntryDate = ((2009 - 1980) << 9) | (3 << 5) | 14;
// The hour sits in bits 11 and up, so 20 << 11 is 0xA000; minutes and seconds are left at zero.
constexpr uint16_t kEntryTime = 20 << 11;
constexpr uint32_t kOtvertBytes = 86016;

// The entries of one directory, kept raw so that long-name and damaged entries fit in.
class CDirectoryImage {
 public:
  // Entries go to disk in the order they are added. name11 is the blank-padded form of 8 + 3
  // characters without a dot.
  void Add(const char* name11, uint8_t attributes, uint32_t firstCluster, uint32_t size) {
    XtvDirEntry e = MakeDirEntry(name11, attributes, firstCluster, size);
    e.writeDate = kEntryDate;
    e.writeTime = kEntryTime;
    std::array<uint8_t, 32> raw{};
    FormatDirEntry(e, raw.data());
    m_entries.push_back(raw);
  }
  // Call this right before the Add of the short entry with the same name11: on FAT the long-name
  // entries stand directly in front of the short one they belong to.
  void AddLongName(const std::string& longName, const char* name11) {
    for (const auto& e : fixture::MakeLongNameEntries(longName, name11)) m_entries.push_back(e);
  }
  // Lets a caller patch raw bytes that Add has no argument for. It needs at least one entry, and
  // the reference is good only until the next one is added, as the vector may move.
  std::array<uint8_t, 32>& Last() { return m_entries.back(); }
  // Rounds up, and an empty directory still takes one cluster. A directory that fills its last
  // cluster exactly gets no further one.
  uint32_t Clusters() const {
    return std::max<uint32_t>(
        1, static_cast<uint32_t>((m_entries.size() + kDirEntriesPerCluster - 1) / kDirEntriesPerCluster));
  }
  // Whole clusters, as WriteChain reads them; the zeros after the last entry mark the end of the
  // directory for a FAT reader.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out(uint64_t(Clusters()) * kFileClusterBytes, 0);
    for (size_t i = 0; i < m_entries.size(); ++i) memcpy(&out[i * kDirEntrySize], m_entries[i].data(), kDirEntrySize);
    return out;
  }

 private:
  std::vector<std::array<uint8_t, 32>> m_entries;
};

// Writes one fixture disk through a drive that is already open. Files and directories go to disk
// as they are made, while the chains that lead to them are kept in the drive's table in memory
// until Run commits it at the end. It holds references only, so drive, options and info must
// outlive it.
class CFixtureWriter {
 public:
  CFixtureWriter(CXtvDrive& drive, const FixtureOptions& options, FixtureDiskInfo& info)
      : m_d(drive), m_o(options), m_info(info) {}
  bool Run();
  // The last message given to Fail; empty as long as nothing has failed.
  std::string error;

 private:
  // The format is argument 2 for the attribute because the hidden this pointer counts as argument
  // 1.
  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool BuildVolume();
  bool WriteVideo(const FixtureRecording& rec);
  // W_FFatChain, or with the lean option only the sectors up to each cluster's last non-zero one.
  bool WriteChain(uint32_t first, const uint8_t* data, uint32_t clusters);
  // Stores bytes in a new chain and hands back its first cluster, or 0 for an empty file.
  bool WriteFile(const std::vector<uint8_t>& bytes, uint32_t* first);
  bool WriteRootFile(CDirectoryImage& root, const char* name11, const std::vector<uint8_t>& bytes);
  bool WriteDirectory(const CDirectoryImage& dir, uint32_t first);
  bool WriteRecordingDirectory(FixtureRecording& rec, CDirectoryImage& root, bool longName);
  bool WriteEmptyDirectory(CDirectoryImage& root, const char* name11, const char* fileName11);
  bool WriteFanOut(CDirectoryImage& root);
  bool WriteRoot();

  CXtvDrive& m_d;
  const FixtureOptions& m_o;
  FixtureDiskInfo& m_info;
};

// Returns false so that a caller can log, keep the message and leave in one statement. The text is
// built in a local buffer first and cut at 511 characters.
bool CFixtureWriter::Fail(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  LogPrintf("Fixture disk: %s\n", text);
  error = text;
  return false;
}

// The destination-build steps up to the empty tables, for the layout row's file area base.
bool CFixtureWriter::BuildVolume() {
  // Run has checked that the row number is in range before this index.
  const XtvLayout& row = kXtvLayouts[m_o.layoutRow];
  const bool image = m_d.IsImage();
  uint64_t sectors;
  if (m_o.sizeGb > 0) {
    // 1953125 sectors of 512 bytes are 10^9 bytes, so sizes are decimal gigabytes: 2.5 gives
    // 4882812.5, cut to 4882812.
    sectors = static_cast<uint64_t>(m_o.sizeGb * 1953125.0);
  } else if (image) {
    sectors = 4882812 + row.FileAreaBaseSectors;  // 2.5 GB plus the file area base
  } else {
    sectors = m_d.DeviceSectors();
  }
  // An image file can grow to the size asked for, a device cannot.
  if (!image && sectors > m_d.DeviceSectors())
    return Fail("%llu sectors do not fit on a device of %u sectors", static_cast<unsigned long long>(sectors),
                m_d.DeviceSectors());
  // Must come before the narrowing to 32 bits below, which would wrap a larger size into a small
  // disk without notice. The limit is near 2199 GB.
  if (sectors > 0xFFFFFFFFull) return Fail("a disk of %.1f GB is past 32-bit sector numbers", m_o.sizeGb);
  if (sectors < kFixturePartitionStart + 2 * kCylinderSectors)
    return Fail("a disk of %llu sectors is too small", static_cast<unsigned long long>(sectors));
  // The later steps read the layout back from the planner, so it has to be set before any of them
  // runs.
  m_d.planner.layout = &row;
  m_d.planner.dataByteOrder = m_o.bigEndian ? 2 : 1;
  m_d.volume.partitionStart = kFixturePartitionStart;
  // The end is exclusive: the last sector of the partition is partitionEnd - 1.
  m_d.volume.partitionEnd = static_cast<uint32_t>(sectors);
  // A device keeps its real size here even when the partition is made smaller by the size option.
  m_d.volume.diskSize = image ? m_d.volume.partitionEnd : m_d.DeviceSectors();
  if (!m_d.BuildBootRecord() || !m_d.CreatePartition(0xFF)) return Fail("could not write the partition table");
  if (!m_d.LockDriveVolumes(true)) return Fail("could not hold the disk");
  if (!m_d.CalcDriveInfo()) return Fail("no memory for the allocation tables");
  const VolumeLayoutInputs inputs = LayoutInputsOf(m_d);
  std::string problem = VolumeLayoutProblem(inputs, ComputeLayoutValues(inputs), m_d.volume.partitionEnd);
  // An empty problem text means that the layout fits. The cluster count is tested as well, since
  // video clusters are numbered from 2 and a tiny disk may have none.
  if (!problem.empty() || m_d.volume.vfatClusters < 3) {
    // The problem text may end in a line break, which would split the one-line message. The test
    // for empty comes first because back() must not be called on an empty string.
    if (!problem.empty() && problem.back() == '\n') problem.pop_back();
    return Fail("the disk is too small for layout %s (%s)", row.name,
                problem.empty() ? "no video region" : problem.c_str());
  }
  // The root directory starts as a chain of one cluster, ended by hand here. WriteRoot replaces
  // this end mark with a link when the entries need more room.
  m_d.volume.ffatImage[m_d.RootCluster()] = kFatEnd;
  m_info.layout = &row;
  m_info.partitionStart = m_d.volume.partitionStart;
  m_info.partitionEnd = m_d.volume.partitionEnd;
  m_info.diskSize = m_d.volume.diskSize;
  return true;
}

// Fills the recording's video clusters one at a time with a pattern made from the recording's
// number and the position in the recording, not from the cluster number. A lean disk gets its
// directories and extents but no video data.
bool CFixtureWriter::WriteVideo(const FixtureRecording& rec) {
  if (m_o.lean) return true;
  const uint32_t sectors = m_d.planner.layout->VideoClusterSectors;
  std::vector<uint8_t> buffer(uint64_t(sectors) * 512);
  // The directory name is read as a hexadecimal number, so each differently numbered recording
  // gets its own pattern input.
  uint32_t number = static_cast<uint32_t>(strtoul(rec.directory.c_str(), nullptr, 16));
  // The sparse form goes through the page cache: its thousands of small runs, each a synchronous
  // allocation with direct I/O, would take minutes on a busy disk.
  const int sparseFd = m_o.sparseVideo ? open(m_d.path.c_str(), O_WRONLY | O_CLOEXEC) : -1;
  if (m_o.sparseVideo && sparseFd < 0) return Fail("could not open %s: %s", m_d.path.c_str(), strerror(errno));
  // Closes the descriptor on each way out, the early error returns included; -1 means that none
  // was opened.
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) close(fd);
    }
  } closer{sparseFd};
  for (size_t p = 0; p < rec.videoClusters.size(); ++p) {
    if (m_o.sparseVideo) {
      // Only the runs of pattern sectors are written; the image leaves holes between them.
      FillSparseVideoPattern(buffer.data(), sectors, number, static_cast<uint32_t>(p));
      // Cluster 2 is the first one of the region, so cluster 5 starts three clusters after
      // lbaVideo. The 64-bit factor keeps the product and the byte offset below from wrapping.
      const uint64_t lba = m_d.volume.lbaVideo + uint64_t(sectors) * (rec.videoClusters[p] - 2);
      for (uint32_t s = 0; s < sectors;) {
        // Counts the pattern sectors from s on. If sectors 4 to 6 hold the pattern, s goes 0, 1,
        // 2, 3 one by one, then one write covers three sectors and s becomes 7.
        uint32_t run = 0;
        while (s + run < sectors && SparseVideoSector(s + run, sectors)) ++run;
        const size_t bytes = size_t(run) * 512;
        // A short write counts as a failure too, as the result must equal the full length of the
        // run.
        if (run > 0 && pwrite(sparseFd, buffer.data() + uint64_t(s) * 512, bytes, static_cast<off_t>((lba + s) * 512)) !=
                           static_cast<ssize_t>(bytes))
          return Fail("could not write video cluster %u of %s", rec.videoClusters[p], rec.directory.c_str());
        // A run of 0 means that s is a gap; without the minimum of 1 the loop would never move on.
        s += std::max<uint32_t>(run, 1);
      }
      continue;
    }
    if (m_o.transportStream)
      FillTransportStreamPattern(buffer.data(), sectors, number, static_cast<uint32_t>(p));
    else
      FillVideoPattern(buffer.data(), sectors, number, static_cast<uint32_t>(p));
    if (m_d.WriteVideoClusters(rec.videoClusters[p], 1, buffer.data()) == 0)
      return Fail("could not write video cluster %u of %s", rec.videoClusters[p], rec.directory.c_str());
  }
  return true;
}

// data must hold clusters whole file clusters. The lean form walks the chain in the table in
// memory itself, one cluster at a time. No message is set on failure; that is left to the callers.
bool CFixtureWriter::WriteChain(uint32_t first, const uint8_t* data, uint32_t clusters) {
  if (!m_o.lean) return m_d.W_FFatChain(first, data, clusters) != 0;
  uint32_t c = first;
  for (uint32_t i = 0; i < clusters; ++i) {
    // The number comes from the table, so it is checked before it is used as a sector address and
    // an index. A free entry (0) in the middle of the chain ends in failure here.
    if (c < 2 || c >= m_d.volume.ffatImage.size()) return false;
    const uint8_t* cluster = data + uint64_t(i) * kFileClusterBytes;
    // Only zeros at the end of the cluster are dropped. With data in sectors 0 and 5 alone, used
    // ends at 6 and sectors 0 to 5 are written, the zero ones between them included. An all-zero
    // cluster is not written at all.
    uint32_t used = kFileClusterSectors;
    while (used > 0 && std::all_of(cluster + (used - 1) * 512, cluster + used * 512, [](uint8_t b) { return b == 0; }))
      --used;
    if (used > 0 && m_d.W_LBA(m_d.volume.lbaData + (c - 2) * kFileClusterSectors, used, cluster) == 0) return false;
    // The mask leaves just the link. After the last cluster the value read is the end mark, which
    // is not checked because the loop is over.
    c = m_d.volume.ffatImage[c] & CXtvDrive::kLinkMask;
  }
  return true;
}

bool CFixtureWriter::WriteFile(const std::vector<uint8_t>& bytes, uint32_t* first) {
  // Rounded up: one byte more than a full cluster takes two.
  const uint32_t clusters = static_cast<uint32_t>((bytes.size() + kFileClusterBytes - 1) / kFileClusterBytes);
  *first = 0;
  // An empty file has no chain on FAT, and its entry carries first cluster 0.
  if (clusters == 0) return true;
  uint32_t chain = m_d.AllocFileChain(clusters);
  // The length is checked as well as the start, so a chain shorter than asked for is treated as a
  // full disk.
  if (chain == 0 || m_d.GetFFatChainLen(chain) != clusters) return Fail("the file area is full");
  // Padded with zeros to whole clusters, since WriteChain reads full clusters and not the file's
  // length.
  std::vector<uint8_t> data(uint64_t(clusters) * kFileClusterBytes, 0);
  memcpy(data.data(), bytes.data(), bytes.size());
  if (!WriteChain(chain, data.data(), clusters)) return Fail("could not write file cluster %u", chain);
  *first = chain;
  return true;
}

// The data goes to disk now, but the entry only into the root image in memory, which WriteRoot
// writes at the end. The entry is added after the data is written, so a long name put in just
// before stays next to it.
bool CFixtureWriter::WriteRootFile(CDirectoryImage& root, const char* name11, const std::vector<uint8_t>& bytes) {
  uint32_t first = 0;
  if (!WriteFile(bytes, &first)) return false;
  root.Add(name11, kAttrArchive, first, static_cast<uint32_t>(bytes.size()));
  return true;
}

// The chain at first must already be long enough for the directory. The callers allocate a single
// cluster each, so their entries must fit in kDirEntriesPerCluster.
bool CFixtureWriter::WriteDirectory(const CDirectoryImage& dir, uint32_t first) {
  std::vector<uint8_t> bytes = dir.Bytes();
  if (!WriteChain(first, bytes.data(), dir.Clusters())) return Fail("could not write directory %u", first);
  return true;
}

// Writes the video, then the extent file, then the directory that points to both, and last the
// entry in the root. rec needs at least one video cluster, and must be an element of
// m_info.recordings for the cross-link test to recognise it.
bool CFixtureWriter::WriteRecordingDirectory(FixtureRecording& rec, CDirectoryImage& root, bool longName) {
  if (!WriteVideo(rec)) return false;
  const uint32_t v = m_d.planner.layout->VideoClusterSectors;
  // One extent record per run of consecutive clusters, and the end of the recording.
  std::vector<std::pair<uint32_t, uint32_t>> extents;
  // For clusters 10, 11 and 20 this gives two records: sector 0 at cluster 10 and sector 2 * v at
  // cluster 20.
  for (size_t p = 0; p < rec.videoClusters.size(); ++p)
    if (p == 0 || rec.videoClusters[p] != rec.videoClusters[p - 1] + 1)
      extents.push_back({static_cast<uint32_t>(p * v), m_d.volume.lbaVideo + (rec.videoClusters[p] - 2) * v});
  // The closing record pairs the length with the sector just past the data. If the last run starts
  // at 2 * v and the length is 2 * v + 100, it points 100 sectors into that run.
  extents.push_back({rec.lengthSectors, extents.back().second + (rec.lengthSectors - extents.back().first)});
  if (rec.extentsOutside) {
    // The first half where it lies, the second half in the file area, and the end after it.
    const uint32_t half = static_cast<uint32_t>(rec.videoClusters.size() / 2) * v;
    const uint32_t fileArea = m_d.volume.lbaData;
    // With 4 clusters and a length of 4 * v - 10, the records start at 0, 2 * v and 4 * v - 10,
    // and the last one points to fileArea + 2 * v - 10.
    extents = {extents.front(), {half, fileArea}, {rec.lengthSectors, fileArea + (rec.lengthSectors - half)}};
  }
  uint32_t extentCluster = 0;
  std::vector<uint8_t> extentBytes = fixture::MakeExtentFile(extents, m_o.bigEndian);
  if (!WriteFile(extentBytes, &extentCluster)) return false;

  // Allocated before the entries are built because the "." entry names the directory's own
  // cluster.
  uint32_t self = m_d.AllocFileChain(1);
  if (self == 0) return Fail("the file area is full");
  CDirectoryImage dir;
  dir.Add(kDotName, rec.badDotEntry ? kAttrDirectory : kAttrDotEntry, self, 0);
  // A ".." that leads to the root carries cluster 0 on FAT, not the root's real cluster number.
  dir.Add(kDotDotName, kAttrDotEntry, 0, 0);
  // An 8-character directory name plus the 3-letter extension makes the 11 characters an entry
  // needs.
  std::string stream = rec.directory + "STR", extent = rec.directory + "EXT";
  if (longName) dir.AddLongName(rec.directory + ".stream", stream.c_str());
  uint64_t streamBytes = uint64_t(rec.lengthSectors) * 512;
  dir.Add(stream.c_str(), kAttrVideoStream | kAttrArchive, rec.videoClusters[0], static_cast<uint32_t>(streamBytes));
  // The size field of a FAT entry has 32 bits, so the bits above go into the reserved byte.
  // 10000000 sectors are 5120000000 bytes: 825032704 in the size field and 1 here.
  dir.Last()[DirField::Reserved] = static_cast<uint8_t>(streamBytes >> 32);
  // Overwrites the first character of the short name. It has to happen before the next Add, while
  // Last() is still the stream's entry.
  if (rec.streamDeleted) dir.Last()[0] = kDirDeletedMarker;
  dir.Add(extent.c_str(), kAttrArchive, extentCluster, static_cast<uint32_t>(extentBytes.size()));
  if (m_o.recordingNotes) {
    std::string text = "Note of recording " + rec.directory + "\n";
    std::vector<uint8_t> note(700, ' ');
    std::copy(text.begin(), text.end(), note.begin());
    if (!WriteFile(note, &rec.noteCluster)) return false;
    dir.Add("NOTE    TXT", kAttrArchive, rec.noteCluster, static_cast<uint32_t>(note.size()));
  }
  // Picks the second recording, by address. The minimum keeps the index valid for a list of one,
  // and the size test then stops a lone recording from linking to itself.
  if (m_o.crossLinked && &rec == &m_info.recordings[std::min<size_t>(1, m_info.recordings.size() - 1)] &&
      m_info.recordings.size() > 1) {
    // Recording 0 has been written by now, as WriteRoot goes through the list in order, so its
    // directory cluster is known.
    rec.crossLinkedTo = m_info.recordings[0].directoryCluster;
    for (int i = 1; i <= 5; ++i) dir.Add((m_info.recordings[0].directory + "   ").c_str(), kAttrDirectory, rec.crossLinkedTo, 0);
  }
  if (!WriteDirectory(dir, self)) return false;
  rec.directoryCluster = self;
  root.Add((rec.directory + "   ").c_str(), kAttrDirectory, self, 0);
  return true;
}

// A directory holding "." and ".." and, when named, one small file.
bool CFixtureWriter::WriteEmptyDirectory(CDirectoryImage& root, const char* name11, const char* fileName11) {
  uint32_t self = m_d.AllocFileChain(1);
  if (self == 0) return Fail("the file area is full");
  CDirectoryImage dir;
  dir.Add(kDotName, kAttrDotEntry, self, 0);
  dir.Add(kDotDotName, kAttrDotEntry, 0, 0);
  // The file is optional; with a null name the directory holds just the two dot entries.
  if (fileName11) {
    uint32_t first = 0;
    std::vector<uint8_t> bytes(800, 0x20);
    if (!WriteFile(bytes, &first)) return false;
    dir.Add(fileName11, kAttrArchive, first, static_cast<uint32_t>(bytes.size()));
  }
  if (!WriteDirectory(dir, self)) return false;
  root.Add(name11, kAttrDirectory, self, 0);
  return true;
}

// Three directories, each listing the next kFanOutEntries times; the last one a file as often.
bool CFixtureWriter::WriteFanOut(CDirectoryImage& root) {
  uint32_t file = 0;
  if (!WriteFile(std::vector<uint8_t>(600, 0x46), &file)) return false;
  // All three clusters are allocated before any directory is written, since each one lists the
  // cluster of the next.
  uint32_t levels[3];
  for (uint32_t& cluster : levels)
    if ((cluster = m_d.AllocFileChain(1)) == 0) return Fail("the file area is full");
  for (int level = 0; level < 3; ++level) {
    CDirectoryImage dir;
    dir.Add(kDotName, kAttrDotEntry, levels[level], 0);
    // The first level hangs below the root, so its parent is 0; the others name the level before
    // them.
    dir.Add(kDotDotName, kAttrDotEntry, level == 0 ? 0 : levels[level - 1], 0);
    for (uint32_t i = 0; i < kFanOutEntries; ++i) {
      char name[12];
      // One letter, seven digits and three blanks make 11 characters plus the final zero: i = 12
      // gives "D0000012   ". The entry names differ while the cluster behind them is the same, so
      // a full walk meets the one file kFanOutEntries cubed times.
      snprintf(name, sizeof name, "%c%07u   ", level == 2 ? 'F' : 'D', i);
      if (level == 2)
        dir.Add(name, kAttrArchive, file, 600);
      else
        dir.Add(name, kAttrDirectory, levels[level + 1], 0);
    }
    if (!WriteDirectory(dir, levels[level])) return false;
  }
  root.Add("FANOUT     ", kAttrDirectory, levels[0], 0);
  return true;
}

// Collects the root entries in memory while it writes what they point to, and writes the root
// itself and its copy last, when the number of entries is known.
bool CFixtureWriter::WriteRoot() {
  const XtvLayout& row = *m_d.planner.layout;
  const bool big = m_o.bigEndian;
  const bool v3 = m_o.plannerFormat == fixture::DbFormat::V3;
  CDirectoryImage root;
  root.Add(kRootSignature, kAttrVolumeLabel, 0, 0);

  fixture::CPlannerImage setup(m_o.plannerFormat, big, row.versionFrom.major, row.versionFrom.minor,
                               fixture::FillerFields());
  uint32_t r = setup.AddRecord();
  // A field with the keep-as-is bits holds the same bytes in either byte order.
  setup.SetText(r, 0x70, std::string("\x00\x01\x02\x03", 4));
  setup.SetNumber(r, 0x71, 0x0405);
  setup.SetText(r, 0x72, "XTVSET");
  if (!WriteRootFile(root, v3 ? "XSETUP  DB3" : "XSETUP  DBF", setup.Build())) return false;
  // The short entry follows at the WriteRootFile for the planner; nothing may be added to root in
  // between.
  if (m_o.longNames) root.AddLongName(v3 ? "jopa.db3" : "jopa", v3 ? "JOPA    DB3" : "JOPA       ");
  fixture::CPlannerImage planner = fixture::MakeLayoutPlanner(row, m_o.plannerFormat, big, m_info.plannerRecords);
  std::vector<uint8_t> plannerBytes = planner.Build();
  if (m_o.plannerCountPlusOne) {
    // The record count (header bytes 44..47, in the file's order) claims one record more.
    uint32_t count = 0;
    // Assembles the count byte by byte in the file's order: 00 00 00 05 in a big-endian file reads
    // as 5 and goes back as 00 00 00 06. No record is added to match.
    for (int i = 0; i < 4; ++i) count |= uint32_t(plannerBytes[44 + i]) << (big ? 8 * (3 - i) : 8 * i);
    ++count;
    for (int i = 0; i < 4; ++i) plannerBytes[44 + i] = uint8_t(count >> (big ? 8 * (3 - i) : 8 * i));
  }
  if (!WriteRootFile(root, v3 ? "JOPA    DB3" : "JOPA       ", plannerBytes)) return false;
  if (m_o.longNames) root.AddLongName("Setup.dat", "SETUP   DAT");
  if (!WriteRootFile(root, "SETUP   DAT", fixture::MakeSetupDat(1024, big, m_o.seed))) return false;
  const uint32_t otvertRecords = kOtvertBytes / fixture::kMapRecordSize * (m_o.oversizedOtvert ? 3 : 1);
  if (!WriteRootFile(root, "OTVERT  MAP", fixture::MakeMapFile(otvertRecords, big, m_o.seed))) return false;
  if (!WriteRootFile(root, "SERVICE MAP", fixture::MakeMapFile(64, big, m_o.seed + 1))) return false;
  if (m_o.eightBitNames) {
    if (!WriteRootFile(root, "\xE9T\xE9     DAT", std::vector<uint8_t>(300, 0x45))) return false;
    // On FAT a leading 0x05 stands for 0xE5, which as a first byte would mark the entry as
    // deleted.
    if (!WriteRootFile(root, "\x05NGEL   TXT", std::vector<uint8_t>(200, 0x41))) return false;
  }
  if (m_o.directoryFanOut && !WriteFanOut(root)) return false;
  if (m_o.fsnData) {
    std::string text = "FSN index\n";
    if (!WriteRootFile(root, "FSN_DATA   ", std::vector<uint8_t>(text.begin(), text.end()))) return false;
  }

  // The order matters: the second recording may link to the directory of the first. Only the first
  // one gets a long stream name.
  for (size_t i = 0; i < m_info.recordings.size(); ++i)
    if (!WriteRecordingDirectory(m_info.recordings[i], root, m_o.longNames && i == 0)) return false;

  if (m_o.strayWindows) {
    if (!WriteEmptyDirectory(root, "RECYCLED   ", "INFO2      ")) return false;
    if (!WriteEmptyDirectory(root, "RECYCLER   ", nullptr)) return false;
    if (m_o.longNames) root.AddLongName("System Volume Information", "SYSTEM~1   ");
    if (!WriteEmptyDirectory(root, "SYSTEM~1   ", "TRACKINGLOG")) return false;
    if (!WriteRootFile(root, "PAGEFILESYS", std::vector<uint8_t>(kFileClusterBytes, 0))) return false;
  }

  // The root copy holds the root directory as written, its own entry included.
  const uint32_t rootCluster = m_d.RootCluster();
  // Added with cluster and size 0 before the clusters are counted, because this entry itself may
  // push the root into one more cluster. Both fields are filled in below through Last().
  root.Add("ROOT_DIRCP0", kAttrArchive, 0, 0);
  const uint32_t clusters = root.Clusters();
  uint32_t copy = m_d.AllocFileChain(clusters);
  if (copy == 0 || m_d.GetFFatChainLen(copy) != clusters) return Fail("the file area is full");
  SetDirEntryFirstCluster(root.Last().data(), copy);
  SetDirEntrySize(root.Last().data(), clusters * kFileClusterBytes);
  // The root has one cluster from BuildVolume, so only the rest is allocated and linked behind it.
  // With 3 clusters, 2 more are added.
  if (clusters > 1) {
    uint32_t more = m_d.AllocFileChain(clusters - 1);
    if (more == 0 || m_d.GetFFatChainLen(more) != clusters - 1) return Fail("the file area is full");
    m_d.volume.ffatImage[rootCluster] = more;
  }
  // Taken after the copy's entry is filled in, so that the root and its copy get the same bytes.
  std::vector<uint8_t> bytes = root.Bytes();
  if (!WriteChain(rootCluster, bytes.data(), clusters)) return Fail("could not write the root directory");
  if (!WriteChain(copy, bytes.data(), clusters)) return Fail("could not write ROOT_DIR.CP0");
  SetXfs0RootCopyCluster(m_d.volume.xfs0Image, copy);
  m_info.rootCopyCluster = copy;
  return true;
}

// Checks the options, builds the empty volume, plans and places the recordings, writes the files
// and commits the tables at the end. The first step that fails ends the run, and what was written
// up to then stays on the disk.
bool CFixtureWriter::Run() {
  if (!m_d.IsOpen()) return Fail("the drive is not open");
  // Checked here because BuildVolume uses the number as an index straight away.
  if (m_o.layoutRow < 0 || m_o.layoutRow >= kXtvLayoutCount) return Fail("no layout row %d", m_o.layoutRow);
  // A device keeps its old bytes where the sparse form writes nothing.
  if (m_o.sparseVideo && (m_o.transportStream || !m_d.IsImage()))
    return Fail("the sparse video pattern is for new image files without the transport stream");
  if (!BuildVolume()) return false;
  // Needs the layout that BuildVolume has set, and fills the list of recordings that the steps
  // below work on.
  PlanFixtureRecordings(m_o, *m_d.planner.layout, m_info);
  // Passing error to Fail as its own argument works because Fail formats into a local buffer
  // before it assigns error.
  if (!PlaceFixtureVideo(m_o, m_d, m_info.recordings, &error)) return Fail("%s", error.c_str());
  if (!WriteRoot()) return false;
  if (m_d.IsImage()) {
    // The image file reaches the end of its virtual disk, still sparse.
    uint8_t zero[512] = {};
    // Writing the last sector gives the file its full length without filling the space before it.
    if (m_d.W_LBA(m_d.volume.partitionEnd - 1, 1, zero) == 0) return Fail("could not extend the image");
  }
  // Comes after all files and directories, as each allocation and the link for a longer root
  // changed the table in memory.
  if (!m_d.ChainVFat() || !m_d.CommitFatStructures()) return Fail("could not write the allocation tables");
  // The final partition type is set only once the tables are written, so a run that fails earlier
  // does not leave a partition marked with it.
  if (!m_d.SetPartitionType(0x0C) || !m_d.Flush()) return Fail("could not finish the partition");
  LogPrintf("Fixture disk written: %s, %zu recordings\n", m_d.planner.layout->name, m_info.recordings.size());
  return true;
}

}  // namespace

// error and info may both be null. error is set only on failure; info may then be partly filled.
bool WriteFixtureDisk(CXtvDrive& drive, const FixtureOptions& options, std::string* error, FixtureDiskInfo* info) {
  FixtureDiskInfo local;
  CFixtureWriter writer(drive, options, info ? *info : local);
  // Clears what the caller left in info. The writer refers to the same object, so it starts with
  // the cleared values.
  if (info) *info = FixtureDiskInfo();
  bool ok = writer.Run();
  if (!ok && error) *error = writer.error;
  return ok;
}
