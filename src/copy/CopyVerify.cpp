// SPDX-License-Identifier: GPL-3.0-or-later
#include "copy/CopyVerify.h"

#include <fcntl.h>
#include <strings.h>
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "app/Language.h"
#include "app/Progress.h"
#include "app/RunLog.h"
#include "copy/DirectoryCopy.h"
#include "copy/RecordingFiles.h"
#include "xtvfs/XtvDrive.h"
#include "xtvfs/ChainReader.h"
#include "xtvfs/DirEntry.h"

void CCopyHashes::Store(bool video, uint32_t destinationFirst, ClusterHashes hashes) {
  m_chains[{video, destinationFirst}] = std::move(hashes);
}

// The pointer leads into the map itself, so it lasts as long as this object, but a later Store
// under the same key changes the hashes behind it.
const ClusterHashes* CCopyHashes::Find(bool video, uint32_t destinationFirst) const {
  auto it = m_chains.find({video, destinationFirst});
  return it == m_chains.end() ? nullptr : &it->second;
}

// Cuts the reads into clusters and hashes each; reads come in chain order and whole clusters, but
// a cluster split over two reads is hashed as one all the same.
struct CSourceHashScope::State {
  XXH3_state_t* xxh = XXH3_createState();
  uint64_t clusterBytes = 0, pending = 0;
  ClusterHashes hashes;
  ~State() { XXH3_freeState(xxh); }
  // With 32768-byte clusters, reads of 20000 and 45536 bytes give two hashes: the second read
  // first supplies the 12768 bytes still wanted, then a full cluster. Bytes left in an unfinished
  // cluster at the end yield no hash.
  void Add(const uint8_t* p, size_t bytes) {
    while (bytes > 0) {
      if (pending == 0) XXH3_64bits_reset(xxh);
      size_t take = static_cast<size_t>(std::min<uint64_t>(bytes, clusterBytes - pending));
      XXH3_64bits_update(xxh, p, take);
      pending += take;
      p += take;
      bytes -= take;
      if (pending == clusterBytes) {
        hashes.push_back(XXH3_64bits_digest(xxh));
        pending = 0;
      }
    }
  }
};

CSourceHashScope::CSourceHashScope(CXtvDrive& source, bool video, CCopyHashes* hashes, bool collect)
    : m_source(source), m_hashes(hashes) {
  if (!m_hashes && !collect) return;
  m_state = new State;
  m_state->clusterBytes = video ? uint64_t(source.planner.layout->VideoClusterSectors) * kSectorSize : 32768;
  m_source.taps.read = [state = m_state, video](const void* data, size_t bytes, bool isVideo) {
    if (isVideo == video) state->Add(static_cast<const uint8_t*>(data), bytes);
  };
}

CSourceHashScope::~CSourceHashScope() {
  if (!m_state) return;
  m_source.taps.read = nullptr;
  delete m_state;
}

const ClusterHashes& CSourceHashScope::Collected() const {
  static const ClusterHashes kNone;
  return m_state ? m_state->hashes : kNone;
}

void CSourceHashScope::Keep(uint32_t destinationFirst) {
  if (!m_state || !m_hashes) return;
  bool video = m_state->clusterBytes != 32768;
  m_hashes->Store(video, destinationFirst, std::move(m_state->hashes));
}

// A later write to the same cluster replaces its hash, so the last one counts. Only full
// 32768-byte blocks are noted: 81920 bytes from cluster 5 on give hashes for clusters 5 and 6, and
// the last 16384 bytes give none.
void CCopyHashes::NoteFileWrite(uint32_t cluster, const void* data, size_t bytes) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t at = 0; at + 32768 <= bytes; at += 32768) m_written[cluster++] = XXH3_64bits(p + at, 32768);
}

bool CCopyHashes::WrittenHashes(const std::vector<uint32_t>& clusters, ClusterHashes* hashes) const {
  hashes->clear();
  for (uint32_t c : clusters) {
    auto it = m_written.find(c);
    // One cluster without a recorded write makes the whole chain unusable for comparison. The list
    // then holds just the hashes found so far and must not be used.
    if (it == m_written.end()) return false;
    hashes->push_back(it->second);
  }
  return !clusters.empty();
}

std::string VerifyReport::Summary() const {
  // TRANSLATORS: the counts of the verification's summary.
  auto recordings = [](uint32_t n) { return Format(TrN("%u recording", "%u recordings", n), n); };
  auto files = [](uint32_t n) { return Format(TrN("%u file", "%u files", n), n); };
  if (!Equal()) {
    std::string parts;
    auto add = [&](uint32_t n, const std::string& counted) {
      // TRANSLATORS: between two counts, as in "2 recordings and 1 file".
      if (n) parts += (parts.empty() ? "" : Tr(" and ")) + counted;
    };
    add(recordingsDiffering, recordings(recordingsDiffering));
    add(filesDiffering, files(filesDiffering));
    add(directoriesDiffering,
        Format(TrN("%u directory", "%u directories", directoriesDiffering), directoriesDiffering));
    const uint32_t total = recordingsDiffering + filesDiffering + directoriesDiffering;
    // TRANSLATORS: %s lists what differs ("2 recordings and 1 file").
    return Format(TrN("Verification failed: %s differs", "Verification failed: %s differ", total), parts.c_str());
  }
  // TRANSLATORS: the recordings and the files compared.
  return Format(Tr("Verification passed: %s and %s are identical"), recordings(recordingsCompared).c_str(),
                files(filesCompared).c_str());
}

void DropCachedPages(CXtvDrive& drive) {
  // Flushing comes first because POSIX_FADV_DONTNEED does not discard dirty pages; data still
  // waiting to be written would stay cached and be read back from memory.
  drive.Flush();
  ISectorIo* io = drive.Io();
  // Block devices are read with O_DIRECT already; their pages are dropped all the same.
  if (!io || io->Fd() < 0) return;
  // Offset 0 with length 0 covers the file to its end. The call returns the error number itself
  // and does not set errno, hence the use of rc.
  int rc = posix_fadvise(io->Fd(), 0, 0, POSIX_FADV_DONTNEED);
  if (rc != 0)
    LogPrintf("Could not drop the cached pages of %s (%s)\n", drive.path.c_str(), FormatSystemError(rc).c_str());
}

namespace {

struct TreeItem {
  std::string path;          // from the root, "/" separated, display names
  std::string topDirectory;  // 11-character name of the root directory that holds it ("" in the root)
  uint8_t raw[32];
};

std::string DisplayName(const uint8_t* entry) {
  std::string name = MakeShortName(entry);
  // A name without an extension can come back with a trailing dot, which would look odd in a path.
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

// A directory's path ("/" for the root) and first cluster.
using DirectoryList = std::vector<std::pair<std::string, uint32_t>>;

bool Walk(CXtvDrive& drive, uint32_t cluster, const std::string& path, const std::string& top,
          std::set<uint32_t>& visited, std::vector<TreeItem>* items, DirectoryList* directories, SaidText* error) {
  if (!visited.insert(cluster).second) return true;  // a directory that leads back is listed once
  if (directories) directories->push_back({path.empty() ? "/" : path + "/", cluster});
  std::vector<DirListEntry> entries;
  std::string why;
  if (!ReadDirectoryEntries(drive, cluster, &entries, &why)) {
    // TRANSLATORS: a directory's path on the disk, then why it cannot be read.
    if (error) *error = Say("directory %s: %s", path.empty() ? "/" : path.c_str(), why.c_str());
    return false;
  }
  for (const DirListEntry& e : entries) {
    std::string child = path + "/" + DisplayName(e.raw);
    if (IsDirectoryEntry(e.raw)) {
      uint32_t first = DirEntryFirstCluster(e.raw);
      if (first == 0) continue;
      std::string childTop = top.empty() ? DirEntryRawName(e.raw) : top;
      if (!Walk(drive, first, child, childTop, visited, items, directories, error)) return false;
      continue;
    }
    TreeItem item;
    item.path = child;
    item.topDirectory = top;
    memcpy(item.raw, e.raw, sizeof item.raw);
    items->push_back(item);
  }
  return true;
}

bool WalkTree(CXtvDrive& drive, std::vector<TreeItem>* items, SaidText* error,
              DirectoryList* directories = nullptr) {
  std::set<uint32_t> visited;
  items->clear();
  return Walk(drive, drive.RootCluster(), "", "", visited, items, directories, error);
}

// Hashes a chain opened on drive cluster by cluster, up to its size or over its whole clusters.
// False, with *error, when it cannot be read or the drive's job stops.
bool HashReader(CXtvDrive& drive, CChainReader& reader, bool wholeClusters, bool progress, ClusterHashes* hashes,
                SaidText* error) {
  const bool video = reader.IsVideo();
  const uint64_t limit = wholeClusters ? reader.ChainBytes() : reader.Size();
  const uint64_t cluster = reader.ClusterBytes();
  const uint64_t piece = cluster * std::max<uint64_t>(1, (12u << 20) / cluster);
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(piece, std::max<uint64_t>(limit, 1))));
  hashes->clear();
  CJob& job = drive.Job();
  for (uint64_t pos = 0; pos < limit; pos += piece) {
    if (job.StopRequested()) {
      if (error) *error = Say("aborted");
      return false;
    }
    int64_t got = reader.ReadAt(buffer.data(), std::min<uint64_t>(piece, limit - pos), pos, limit);
    if (got <= 0) {
      // TRANSLATORS: %08x is the disk's sector number (LBA) in hexadecimal.
      if (error) *error = Say("cannot be read at LBA %08x", reader.FailedLba());
      return false;
    }
    for (int64_t at = 0; at < got; at += static_cast<int64_t>(cluster))
      hashes->push_back(XXH3_64bits(buffer.data() + at, static_cast<size_t>(std::min<int64_t>(cluster, got - at))));
    if (progress && video) job.AdvanceProgress(static_cast<uint32_t>((got + cluster - 1) / cluster));
  }
  return true;
}

bool HashChain(CXtvDrive& drive, uint32_t first, bool video, uint64_t size, bool wholeClusters, bool progress,
               ClusterHashes* hashes, SaidText* error) {
  CChainReader reader;
  std::string why;
  if (!reader.Open(drive, first, video, size, ChainReadMode::Strict, &why)) {
    if (error) *error = {reader.ShownError().empty() ? why : reader.ShownError(), why};
    return false;
  }
  return HashReader(drive, reader, wholeClusters, progress, hashes, error);
}

bool HashChain(CXtvDrive& drive, const uint8_t* entry, bool wholeClusters, bool progress, ClusterHashes* hashes,
               SaidText* error) {
  return HashChain(drive, DirEntryFirstCluster(entry), IsVideoStreamEntry(entry), EntryDataSize(entry), wholeClusters,
                   progress, hashes, error);
}

// Empty when equal; else which clusters differ, logged with the clusters of the copy's chain.
SaidText CompareHashes(CXtvDrive& drive, uint32_t first, bool video, const ClusterHashes& expected,
                          const ClusterHashes& got) {
  std::vector<size_t> bad;
  for (size_t i = 0; i < std::max(expected.size(), got.size()); ++i)
    if (i >= expected.size() || i >= got.size() || expected[i] != got[i]) bad.push_back(i);
  if (bad.empty()) return {};
  CChainReader reader;
  std::vector<uint32_t> clusters;
  if (reader.Open(drive, first, video, UINT64_MAX, ChainReadMode::Strict, nullptr)) clusters = reader.Clusters();
  // TRANSLATORS: the copy's clusters, then the source's.
  if (expected.size() != got.size()) return Say("%zu clusters against %zu on the source", got.size(), expected.size());
  uint32_t at = bad[0] < clusters.size() ? clusters[bad[0]] : 0;
  // TRANSLATORS: the clusters that differ, all the clusters, the first one's position in the file and its number.
  const SaidText text = Say("%zu of %zu clusters differ, the first at position %zu (cluster %08x)", bad.size(),
                            got.size(), bad[0], at);
  LogPrintf("  Differing clusters:");
  for (size_t i = 0; i < bad.size() && i < 64; ++i) LogPrintf(" %08x", bad[i] < clusters.size() ? clusters[bad[i]] : 0);
  LogPrintf("%s\n", bad.size() > 64 ? " ..." : "");
  return text;
}

std::string RecordingLabel(CXtvDrive& source, const std::string& topDirectory) {
  if (topDirectory.empty()) return "";
  RecordingEntry* entry = source.planner.recordings.Find(topDirectory);
  if (!entry) return "";
  return RecordingFileName(*entry) + " (" + entry->channel + ": " + entry->title + ")";
}

void AddResult(VerifyReport* report, const TreeItem& item, const std::string& recording, const SaidText& reason) {
  const bool video = IsVideoStreamEntry(item.raw);
  if (video)
    ++report->recordingsCompared;
  else
    ++report->filesCompared;
  if (reason.english.empty()) return;
  if (video)
    ++report->recordingsDiffering;
  else
    ++report->filesDiffering;
  report->differences.push_back({item.path, recording, reason.english, reason.shown});
  LogPrintf("Verification: %s%s%s differs: %s\n", item.path.c_str(), recording.empty() ? "" : " of recording ",
            recording.c_str(), reason.english.c_str());
}

// The status line in the user's language; the log keeps its English.
void ShowStatus(CJob& job, const SaidText& text) {
  LogPrintf("%s\n", text.english.c_str());
  job.SetStatus(text.shown);
}

// Both drives work for the job while it compares them; false (with *error) when one works for another.
bool BindBoth(CJobBinding& a, CJobBinding& b, SaidText* error) {
  if (a.Ok() && b.Ok()) return true;
  if (error) *error = Say("a disk is in use by another job");
  return false;
}

}  // namespace

bool VerifyCopiedVolume(CJob& job, CXtvDrive& source, CXtvDrive& destination, const CCopyHashes& hashes,
                        VerifyReport* report, SaidText* error) {
  *report = VerifyReport();
  CJobBinding boundSource(source, job), boundDestination(destination, job);
  if (!BindBoth(boundSource, boundDestination, error)) return false;
  ShowStatus(job, Say("Verifying copy..."));
  DropCachedPages(destination);
  std::vector<TreeItem> items;
  DirectoryList directories;
  if (!WalkTree(destination, &items, error, &directories)) return false;
  // What the copy wrote itself: the chain's clusters as last written.
  auto written = [&](uint32_t first, ClusterHashes* out) {
    CChainReader reader;
    return first != 0 && reader.Open(destination, first, false, UINT64_MAX, ChainReadMode::Strict, nullptr) &&
           hashes.WrittenHashes(reader.Clusters(), out);
  };
  for (const TreeItem& item : items) {
    if (job.StopRequested()) return false;
    const bool video = IsVideoStreamEntry(item.raw);
    const uint32_t first = DirEntryFirstCluster(item.raw);
    const ClusterHashes* expected = first == 0 ? nullptr : hashes.Find(video, first);
    ClusterHashes writtenHashes;
    // The root's copy is copied, then rewritten from the new root directory; extent files are
    // written new. Both are checked against what was written.
    if (item.topDirectory.empty() && strcasecmp(DisplayName(item.raw).c_str(), "ROOT_DIR.CP0") == 0) expected = nullptr;
    if (!expected && !video && written(first, &writtenHashes)) expected = &writtenHashes;
    if (!expected) {
      ++report->notCompared;
      continue;
    }
    const std::string recording = video ? RecordingLabel(source, item.topDirectory) : "";
    // TRANSLATORS: %s names the recording (its file name, channel and title).
    if (video) ShowStatus(job, Say("Verifying recording... %s", recording.c_str()));
    ClusterHashes got;
    SaidText why;
    if (!HashChain(destination, item.raw, true, true, &got, &why)) {
      if (job.StopRequested()) return false;
      AddResult(report, item, recording, why);
      continue;
    }
    AddResult(report, item, recording, CompareHashes(destination, first, video, *expected, got));
  }
  for (const auto& [path, first] : directories) {
    ClusterHashes expected, got;
    SaidText why;
    if (!written(first, &expected)) {
      ++report->notCompared;
      continue;
    }
    ++report->directoriesCompared;
    if (HashChain(destination, first, false, UINT64_MAX, true, false, &got, &why))
      why = CompareHashes(destination, first, false, expected, got);
    if (why.english.empty()) continue;
    ++report->directoriesDiffering;
    report->differences.push_back({path, "", why.english, why.shown});
    LogPrintf("Verification: directory %s differs: %s\n", path.c_str(), why.english.c_str());
  }
  LogPrintf("%s (%u directories, %u not compared)\n", InEnglish([&] { return report->Summary(); }).c_str(),
            report->directoriesCompared,
            report->notCompared);
  return true;
}

namespace {

// "source REASON" or "copy REASON": which side a reason is about, in both languages.
SaidText OnSource(const SaidText& why) {
  // TRANSLATORS: why the source's file or recording could not be compared ("source cannot be read at LBA 0001f400").
  return {Format(Tr("source %s"), why.shown.c_str()), Format("source %s", why.english.c_str())};
}
SaidText OnCopy(const SaidText& why) {
  // TRANSLATORS: why the copy's file or recording could not be compared ("copy cannot be read at LBA 0001f400").
  return {Format(Tr("copy %s"), why.shown.c_str()), Format("copy %s", why.english.c_str())};
}

}  // namespace

std::string VerifyDifference::ShownLine() const {
  // TRANSLATORS: a file's path on the disk, its recording (file name, channel and title), and what differs.
  if (!recording.empty()) return Format(Tr("%s, recording %s: %s"), path.c_str(), recording.c_str(), shownReason.c_str());
  return path + ": " + shownReason;
}

bool CompareVolumes(CJob& job, CXtvDrive& source, CXtvDrive& copy, VerifyReport* report, SaidText* error) {
  *report = VerifyReport();
  CJobBinding boundSource(source, job), boundCopy(copy, job);
  if (!BindBoth(boundSource, boundCopy, error)) return false;
  DropCachedPages(copy);
  std::vector<TreeItem> a, b;
  SaidText walked;
  if (!WalkTree(source, &a, &walked)) {
    if (error) *error = OnSource(walked);
    return false;
  }
  if (!WalkTree(copy, &b, &walked)) {
    if (error) *error = OnCopy(walked);
    return false;
  }
  std::string why;
  std::map<std::string, const TreeItem*> byPath;
  for (const TreeItem& item : b) byPath[item.path] = &item;
  // The source's recordings as a copy takes them, by the path of their stream; a stream entry the
  // box marked deleted, which the walk passes by, is compared where the copy recovered it.
  std::vector<DiskRecording> recordings;
  std::map<std::string, const DiskRecording*> streams;
  if (ListDiskRecordings(source, &recordings, &why)) {
    for (const DiskRecording& r : recordings) {
      if (!r.problem.empty()) continue;
      const std::string path = "/" + DisplayName(reinterpret_cast<const uint8_t*>(FormatName11(r.directory).c_str())) +
                               "/" + DisplayName(r.streamEntry);
      streams[path] = &r;
      if (!r.streamRecovered) continue;
      TreeItem recovered;
      recovered.path = path;
      recovered.topDirectory = FormatName11(r.directory);
      memcpy(recovered.raw, r.streamEntry, sizeof recovered.raw);
      a.push_back(recovered);
    }
  }
  // The overall bar counts the copy's video clusters as they are read, so that the progress has a
  // status and a measure from the start.
  ShowStatus(job, Say("Comparing files..."));
  {
    const uint64_t cluster = uint64_t(copy.planner.layout->VideoClusterSectors) * kSectorSize;
    uint64_t clusters = 0;
    for (const TreeItem& item : a) {
      auto other = byPath.find(item.path);
      if (other != byPath.end() && IsVideoStreamEntry(item.raw) && IsVideoStreamEntry(other->second->raw))
        clusters += (EntryDataSize(other->second->raw) + cluster - 1) / cluster;
    }
    IProgressDisplay& display = job.Progress();
    display.SetRange(ProgressBar::Overall, 0, static_cast<uint32_t>(std::min<uint64_t>(clusters, UINT32_MAX)));
    display.SetPos(ProgressBar::Overall, 0);
  }
  for (const TreeItem& item : a) {
    if (job.StopRequested()) return false;
    auto other = byPath.find(item.path);
    const std::string name = DisplayName(item.raw);
    const bool positions =
        (!item.topDirectory.empty() && name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".EXT") == 0) ||
        (item.topDirectory.empty() && strcasecmp(name.c_str(), "ROOT_DIR.CP0") == 0);
    if (other == byPath.end() || positions || IsVideoStreamEntry(item.raw) != IsVideoStreamEntry(other->second->raw)) {
      if (other == byPath.end()) LogPrintf("Verification: %s is only on the source\n", item.path.c_str());
      ++report->notCompared;
      continue;
    }
    const bool video = IsVideoStreamEntry(item.raw);
    const std::string recording = video ? RecordingLabel(source, item.topDirectory) : "";
    // TRANSLATORS: %s names the recording (its file name, channel and title).
    if (video) ShowStatus(job, Say("Comparing recording... %s", recording.c_str()));
    uint64_t sizeA = EntryDataSize(item.raw);
    const uint64_t sizeB = EntryDataSize(other->second->raw);
    const bool otvert = item.topDirectory.empty() && strcasecmp(name.c_str(), "OTVERT.MAP") == 0;
    if (otvert && sizeA != sizeB && CopiedOtvertMapSize(static_cast<uint32_t>(sizeA)) == sizeB) {
      // TRANSLATORS: a file's path, its size on the source and on the copy in bytes.
      report->mends.push_back(Say("%s: trimmed from %llu to %llu bytes, as a copy does", item.path.c_str(),
                                  static_cast<unsigned long long>(sizeA), static_cast<unsigned long long>(sizeB)));
      sizeA = sizeB;
    }
    if (sizeA != sizeB) {
      // TRANSLATORS: the copy's size of a file in bytes, then the source's.
      AddResult(report, item, recording,
                Say("size %llu bytes against %llu on the source", static_cast<unsigned long long>(sizeB),
                    static_cast<unsigned long long>(sizeA)));
      continue;
    }
    ClusterHashes ha, hb;
    CChainReader sourceReader;
    bool opened;
    auto stream = video ? streams.find(item.path) : streams.end();
    if (stream != streams.end()) {
      bool fromExtents = false;
      opened = OpenRecordingStream(source, *stream->second, ChainReadMode::Strict, &sourceReader, &why, &fromExtents);
      if (stream->second->streamRecovered)
        // TRANSLATORS: a recording's file path on the disk.
        report->mends.push_back(Say("%s: its entry, marked deleted on the source, recovered as a copy does", item.path.c_str()));
      if (opened && fromExtents)
        // TRANSLATORS: a recording's file path on the disk.
        report->mends.push_back(Say("%s: read from its extent file, where a copy rebuilds its chain", item.path.c_str()));
    } else {
      opened = sourceReader.Open(source, DirEntryFirstCluster(item.raw), video, sizeA, ChainReadMode::Strict, &why);
    }
    SaidText failed{sourceReader.ShownError().empty() ? why : sourceReader.ShownError(), why};
    if (!opened || !HashReader(source, sourceReader, false, false, &ha, &failed)) {
      AddResult(report, item, recording, OnSource(failed));
      continue;
    }
    if (!HashChain(copy, other->second->raw, false, true, &hb, &failed)) {
      AddResult(report, item, recording, OnCopy(failed));
      continue;
    }
    AddResult(
        report, item, recording,
        CompareHashes(copy, DirEntryFirstCluster(other->second->raw), IsVideoStreamEntry(other->second->raw), ha, hb));
  }
  LogPrintf("%s (%u not compared)\n", InEnglish([&] { return report->Summary(); }).c_str(), report->notCompared);
  return true;
}
