// SPDX-License-Identifier: GPL-3.0-or-later
#include "copy/DirectoryCopy.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/Language.h"
#include "app/Progress.h"
#include "app/RunLog.h"
#include "copy/CopyResume.h"
#include "copy/CopyVerify.h"
#include "planner/DriveVolume.h"
#include "planner/ExtentFile.h"
#include "planner/RecordingIndex.h"
#include "xtvfs/BlockCopier.h"
#include "xtvfs/DirEntry.h"
#include "xtvfs/JobBuffers.h"
#include "xtvfs/VolumeFormat.h"
#include "xtvfs/XtvDrive.h"

namespace {

// Copies a directory tree from one volume to another, giving everything new clusters.
// CTreeCopy::Copy takes one directory through fixed steps: read it into memory, repair and
// classify its entries, copy the recording's video, copy the other entries with recursion into
// sub-directories, and write the edited buffer last. Each level has its own Directory record,
// while the path of open directories and the recording index are shared. Copy, CopyVideoChain and
// CopyFileChain report a first cluster that goes into the new entry; where there is none to store,
// the entry is usually deleted.
constexpr uint32_t kFileCopyFailed = 0xFFFFFFFF;
constexpr uint32_t kOtvertMapUnit = 86016;

bool SameText(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Files of a directory take part when their name starts like the directory's or is "STREAM".
bool PassesNameFilter(const uint8_t* entry, const std::string& directoryName) {
  // Padding to 11 characters lets the first eight be compared as they lie on disk, ignoring case
  // and extension: directory 00000001 accepts 00000001.STR and 00000001.EXT, and also STREAM with
  // any extension.
  std::string raw = DirEntryRawName(entry), dir = directoryName;
  dir.resize(11, ' ');
  return strncasecmp(raw.c_str(), dir.c_str(), 8) == 0 || strncasecmp(raw.c_str(), "STREAM  ", 8) == 0;
}

bool HasExtension(const uint8_t* entry, const char* extension) {
  return strncasecmp(reinterpret_cast<const char*>(entry) + DirField::Extension, extension, 3) == 0;
}

// Whether a live entry is a file that the classification pass looks at.
bool IsPlainFile(const uint8_t* entry) {
  return !IsDeletedEntry(entry) && !IsLongNameEntry(entry) && !IsDirectoryEntry(entry) && !IsVolumeLabelEntry(entry);
}

// In a FAT directory an empty file has first cluster 0 and size 0, so the size is cleared together
// with the cluster.
void StoreCluster(uint8_t* entry, uint32_t cluster) {
  SetDirEntryFirstCluster(entry, cluster);
  if (cluster == 0) SetDirEntrySize(entry, 0);
}

class CTreeCopy {
 public:
  CTreeCopy(CXtvDrive& source, CXtvDrive& destination, CJobBuffers& buffers, CCopyHashes* hashes,
            const RecordingSet* leftOut, CCopyResume* resume)
      : m_source(source), m_destination(destination), m_job(source.Job()), m_buffers(buffers), m_hashes(hashes),
        m_leftOut(leftOut), m_resume(resume), m_recordings(source.planner.recordings) {}
  uint32_t Copy(uint32_t sourceCluster, uint32_t parentCluster, const std::string& name);
  // The files and directories left out because the destination had no room for them, by path.
  const std::vector<std::string>& NoRoom() const { return m_noRoom; }

 private:
  // One directory's copy as it goes through the steps.
  struct Directory {
    // A parent cluster of 1 marks the root. The name is kept by reference, so the string passed to
    // Copy must outlive the record. The recording is null for a directory that is not in the list.
    Directory(uint32_t source, uint32_t parent, const std::string& directoryName, RecordingEntry* entry)
        : sourceCluster(source), parentCluster(parent), name(directoryName), isRoot(parent == 1), recording(entry) {}
    uint32_t sourceCluster, parentCluster;
    const std::string& name;
    bool isRoot;
    RecordingEntry* recording;
    uint32_t finalPosition = 0;
    uint32_t n = 0, entries = 0, newCluster = 0;
    std::vector<uint8_t> buffer;
    // UINT32_MAX means not found; it can equal no entry index, so CopyFileEntry compares against
    // it without a further check.
    uint32_t streamIndex = UINT32_MAX, extentIndex = UINT32_MAX;
    uint32_t newVideoCluster = 0, extentLength = 0, basePosition = 0, count = 0, rootCopyLength = 0;
    uint8_t* Entry(uint32_t i) { return buffer.data() + static_cast<size_t>(i) * kDirEntrySize; }
  };
  // How a step ends: the copy goes on, fails (the failure guard undoes it), or stops at an abort
  // request with nothing undone.
  enum class Step { Next, Failed, Aborted };

  void Announce(Directory& d);
  Step ReadDirectory(Directory& d);
  void RepairDotEntries(Directory& d);
  Step ClassifyEntries(Directory& d);
  void CopyVideo(Directory& d);
  Step CopyEntries(Directory& d);
  Step CopyDirectoryEntry(Directory& d, uint8_t* e, const std::string& display);
  void CopyFileEntry(Directory& d, uint32_t i, uint8_t* e, const std::string& display);
  uint32_t CopyChainOnce(uint32_t first, bool share, bool* noRoom);
  void NoteCopied(uint32_t sourceFirst, uint32_t destinationFirst, uint32_t clusters);
  std::string PathOf(const std::string& display) const;
  Step WriteDirectory(Directory& d);
  uint32_t Finish(Directory& d);
  uint32_t Fail(Directory& d);

  void ShowStatus(const std::string& text) { m_job.SetStatus(text); }
  uint32_t OverallPosition() { return m_job.Progress().GetPos(ProgressBar::Overall); }
  void SetOverallPosition(uint32_t pos) { m_job.Progress().SetPos(ProgressBar::Overall, pos); }

  CXtvDrive& m_source;
  CXtvDrive& m_destination;
  CJob& m_job;  // the source's: the copy's stop, counters, progress and questions
  CJobBuffers& m_buffers;
  CCopyHashes* m_hashes;
  const RecordingSet* m_leftOut;  // the recordings the user leaves out; null: none
  CCopyResume* m_resume;          // the copy's journal; null: none
  std::vector<uint32_t> m_path;  // source clusters of the directories being copied, root first
  // Each source cluster is written once: the directories copied (or named by the root, which
  // keeps them) and the file chains copied, by first cluster, with the copy's first cluster.
  std::unordered_set<uint32_t> m_directories, m_rootDirectories;
  std::unordered_map<uint32_t, uint32_t> m_files;
  // Every file cluster copied, source to destination, so that a chain meeting one copied already
  // part-way (a damaged table) links into that copy instead of writing the shared clusters again;
  // and, for the verification, the source hash of each destination file cluster.
  std::unordered_map<uint32_t, uint32_t> m_fileClusters;
  std::unordered_map<uint32_t, uint64_t> m_clusterHashes;
  std::vector<std::string> m_names;  // the names of the directories being copied, below the root
  std::vector<std::string> m_noRoom;
  // The list does not change during the copy: found by name without walking it each time.
  CRecordingIndex m_recordings;
};

uint32_t CTreeCopy::Copy(uint32_t sourceCluster, uint32_t parentCluster, const std::string& name) {
  Directory d(sourceCluster, parentCluster, name, m_recordings.Find(name));
  if (d.recording && m_leftOut && m_leftOut->count(d.recording)) {
    LogPrintf("Ommit recording... %s: %s\n", d.recording->channel.c_str(), d.recording->title.c_str());
    return 0;
  }
  Announce(d);
  Step step = ReadDirectory(d);
  if (step == Step::Next) {
    RepairDotEntries(d);
    step = ClassifyEntries(d);
  }
  if (step == Step::Next) {
    CopyVideo(d);
    step = CopyEntries(d);
  }
  if (step == Step::Next) step = WriteDirectory(d);
  switch (step) {
    case Step::Next:
      return Finish(d);
    case Step::Aborted:
      return 0;
    case Step::Failed:
      break;
  }
  return Fail(d);
}

// The status line and log for the directory or recording, and where the overall bar ends up.
void CTreeCopy::Announce(Directory& d) {
  const uint32_t p0 = OverallPosition();
  SaidText status;
  d.finalPosition = p0;
  if (d.recording) {
    // TRANSLATORS: the recording's channel and title follow; keep "..." (the command line shortens the
    // line after it).
    status = Say("Copying recording... %s: %s", d.recording->channel.c_str(), d.recording->title.c_str());
    SetCopyState(*d.recording, CopyInProgress);
    ScrollIntoView(*d.recording);
    d.finalPosition = p0 + d.recording->videoClusterCount;
  } else {
    // TRANSLATORS: the directory's name on the disk follows.
    status = Say("Copying directory %s", d.name.c_str());
  }
  LogPrintf("\n%s\n", status.english.c_str());
  ShowStatus(status.shown);
}

// Reads the whole source directory and allocates the destination chain of the same length.
CTreeCopy::Step CTreeCopy::ReadDirectory(Directory& d) {
  d.n = d.sourceCluster == 0 ? 0 : m_source.GetFFatChainLen(d.sourceCluster);
  d.entries = d.n * static_cast<uint32_t>(kDirEntriesPerCluster);
  if (d.sourceCluster == 0) {
    LogPrintf("ERROR Directory has null cluster ID!\n");
    return Step::Failed;
  }
  if (d.n == 0) {
    LogPrintf("ERROR reading directory!\n");
    return Step::Failed;
  }
  d.newCluster = m_destination.AllocFileChain(d.n);
  if (d.newCluster == 0 || m_destination.GetFFatChainLen(d.newCluster) < d.n) {
    LogPrintf("Destination has no room for directory %s of %u clusters - not copied\n", d.name.c_str(), d.n);
    // A recording's directory is named as the recording; another directory by its path.
    if (!d.recording) m_noRoom.push_back(d.isRoot ? "/" : PathOf(""));
    return Step::Failed;
  }
  d.buffer.assign(static_cast<size_t>(d.n) * kFileClusterBytes, 0);
  if (m_source.R_FFatChain(d.sourceCluster, d.buffer.data(), d.n) == 0) {
    LogPrintf("ERROR reading directory!\n");
    return Step::Failed;
  }
  return Step::Next;
}

// A sub-directory's "." and ".." entries, corrected when their name or attributes are wrong.
void CTreeCopy::RepairDotEntries(Directory& d) {
  // The root has no dot entries; its first two slots hold ordinary ones. The buffer has at least
  // one cluster, so both slots exist.
  if (d.isRoot) return;
  struct {
    const char* name;
    const char* log;
  } dots[2] = {{kDotName, "Current directory entry invalid - corrected\n"},
               {kDotDotName, "Parent directory entry invalid - corrected\n"}};
  for (uint32_t i = 0; i < 2; ++i) {
    uint8_t* e = d.Entry(i);
    if (memcmp(e, dots[i].name, 11) != 0 || e[DirField::Attributes] != kAttrDotEntry) {
      LogPrintf("%s", dots[i].log);
      memcpy(e, dots[i].name, 11);
      e[DirField::Attributes] = kAttrDotEntry;
    }
  }
}

// Finds the recording's stream and extent files, recovers a deleted stream and drops long names.
CTreeCopy::Step CTreeCopy::ClassifyEntries(Directory& d) {
  // A deleted stream is recovered only into a directory without a live stream of its own.
  bool liveStream = false;
  for (uint32_t i = 0; i < d.entries && !IsEndOfDirectory(d.Entry(i)); ++i) {
    const uint8_t* e = d.Entry(i);
    if (IsPlainFile(e) && IsVideoStreamEntry(e) && PassesNameFilter(e, d.name)) liveStream = true;
  }

  for (uint32_t i = 0; i < d.entries; ++i) {
    if (m_job.StopRequested()) return Step::Aborted;
    uint8_t* e = d.Entry(i);
    if (IsEndOfDirectory(e)) break;
    if (IsDeletedEntry(e)) {
      if (memcmp(e + DirField::Extension, "STR", 3) != 0 || liveStream || d.name.empty() || d.isRoot) continue;
      uint8_t recovered[kDirEntrySize];
      memcpy(recovered, e, kDirEntrySize);
      recovered[0] = static_cast<uint8_t>(d.name[0]);
      if (!PassesNameFilter(recovered, d.name)) continue;
      LogPrintf("Deleted %s.STR file was recovered\n", d.name.c_str());
      m_job.NoteSourceErrors();
      e[0] = recovered[0];
      e[DirField::Attributes] |= kAttrVideoStream;
      liveStream = true;
    }
    if (IsLongNameEntry(e)) {
      e[0] = kDirDeletedMarker;
      e[DirField::Attributes] = 0;
      continue;
    }
    if (IsDirectoryEntry(e)) continue;
    if (IsVolumeLabelEntry(e)) {
      LogPrintf(" Volume Name: %.11s\n", reinterpret_cast<const char*>(e));
      continue;
    }
    if (!PassesNameFilter(e, d.name)) continue;
    if (HasExtension(e, "EXT")) {
      if (d.extentIndex != UINT32_MAX) {
        LogPrintf("Multiple EXT files found!\n");
        m_job.Prompts().Ask({PromptId::Unnamed, Tr("Multiple Extent files!"), "", 0, 0});
        return Step::Failed;
      }
      d.extentIndex = i;
    } else if ((e[DirField::Attributes] & kAttrVideoStream) && HasExtension(e, "STR")) {
      if (d.streamIndex != UINT32_MAX) {
        LogPrintf("Multiple STR files found!\n");
        m_job.Prompts().Ask({PromptId::Unnamed, Tr("Multiple Video files!"), "", 0, 0});
        return Step::Failed;
      }
      d.streamIndex = i;
    }
  }
  return Step::Next;
}

// A recording's video: its extent file checked (and the chain repaired) and the chain copied.
void CTreeCopy::CopyVideo(Directory& d) {
  if (d.streamIndex == UINT32_MAX || d.extentIndex == UINT32_MAX) return;
  const uint8_t* stream = d.Entry(d.streamIndex);
  const uint8_t* extent = d.Entry(d.extentIndex);
  uint32_t videoCluster = DirEntryFirstCluster(stream);
  CDriveVolume volume(m_source);
  d.extentLength = ParseExtentFile(true, DirEntryFirstCluster(extent), volume, DirEntrySize(extent), videoCluster,
                                   DirEntrySize(stream), d.basePosition);
  if (d.extentLength == 0) return;
  std::string display = MakeShortName(stream);
  if (!d.recording) {
    LogPrintf("  Recording %s omitted as missing from planner...\n", display.c_str());
  } else {
    LogPrintf("  Copying video %s (%d)...\n", display.c_str(), static_cast<int>(videoCluster));
    const uint64_t skippedBefore = m_job.SkippedVideoSectors();
    d.newVideoCluster = CopyVideoChain(videoCluster, m_source, m_destination, m_buffers, m_hashes, m_resume);
    d.recording->unreadableSectors = static_cast<uint32_t>(m_job.SkippedVideoSectors() - skippedBefore);
  }
}

// Every entry of the directory: sub-directories by recursion, the stream and extent files by the
// video copy, other files by their chains; the entries are rewritten with the new clusters.
CTreeCopy::Step CTreeCopy::CopyEntries(Directory& d) {
  if (d.isRoot) {
    // The root's own directories are copied under the root, whatever else names them.
    for (uint32_t i = 0; i < d.entries && !IsEndOfDirectory(d.Entry(i)); ++i) {
      const uint8_t* e = d.Entry(i);
      if (!IsDeletedEntry(e) && !IsLongNameEntry(e) && IsDirectoryEntry(e) && !IsVolumeLabelEntry(e))
        m_rootDirectories.insert(DirEntryFirstCluster(e));
    }
  }
  for (uint32_t i = 0; i < d.entries; ++i) {
    if (m_job.StopRequested()) return Step::Aborted;
    uint8_t* e = d.Entry(i);
    if (IsEndOfDirectory(e)) break;
    if (IsDeletedEntry(e) || IsVolumeLabelEntry(e)) continue;
    const std::string display = MakeShortName(e);
    if (IsDirectoryEntry(e)) {
      if (CopyDirectoryEntry(d, e, display) == Step::Aborted) return Step::Aborted;
      continue;
    }
    CopyFileEntry(d, i, e, display);
  }
  return Step::Next;
}

CTreeCopy::Step CTreeCopy::CopyDirectoryEntry(Directory& d, uint8_t* e, const std::string& display) {
  if (display == "..") {
    StoreCluster(e, d.newCluster);
  } else if (display == "...") {
    StoreCluster(e, d.parentCluster);
  } else if (SameText(display, "RECYCLER.") || SameText(display, "SYSTEM~1.") || SameText(display, "RECYCLED.")) {
    LogPrintf("  Ignore spurious Windows directory %s\n", display.c_str());
    DeleteDirEntry(e);
  } else {
    ++d.count;
    const uint32_t child = DirEntryFirstCluster(e);
    if (std::find(m_path.begin(), m_path.end(), child) != m_path.end() || child == d.sourceCluster) {
      LogPrintf("  Directory %s leads back to itself or a parent directory - left out\n", display.c_str());
      DeleteDirEntry(e);
      return Step::Next;
    }
    // A directory is copied once: an entry cross-linked to one copied already, or to one of the
    // root's own, would copy it (and its recording) again and fill the destination.
    if (m_directories.count(child) != 0 || (!d.isRoot && m_rootDirectories.count(child) != 0)) {
      LogPrintf("  Directory %s is cross-linked with another directory entry - left out\n", display.c_str());
      DeleteDirEntry(e);
      return Step::Next;
    }
    m_directories.insert(child);
    m_path.push_back(d.sourceCluster);
    m_names.push_back(display);
    uint32_t copied = Copy(child, d.isRoot ? 0 : d.newCluster, DirEntryRawName(e));
    m_names.pop_back();
    m_path.pop_back();
    if (m_job.StopRequested()) return Step::Aborted;
    if (copied == 0)
      DeleteDirEntry(e);
    else
      StoreCluster(e, copied);
  }
  return Step::Next;
}

void CTreeCopy::CopyFileEntry(Directory& d, uint32_t i, uint8_t* e, const std::string& display) {
  if (i == d.streamIndex) {
    LogPrintf("  Updating video: %s (%d)...\n", display.c_str(), static_cast<int>(DirEntryFirstCluster(e)));
    if (d.newVideoCluster == 0) {
      LogPrintf("  This video file was not mapped\n");
      DeleteDirEntry(e);
    } else {
      ++d.count;
      StoreCluster(e, d.newVideoCluster);
    }
    return;
  }
  if (IsVideoStreamEntry(e)) {
    // A second stream that did not pass the name filter: its cluster is a video cluster, which
    // the file copy would read as a file chain.
    LogPrintf("  Updating video: %s (%d)...\n", display.c_str(), static_cast<int>(DirEntryFirstCluster(e)));
    LogPrintf("  This video file was not mapped\n");
    DeleteDirEntry(e);
    return;
  }
  if (i == d.extentIndex) {
    LogPrintf("  Creating new extent file: %s...\n", display.c_str());
    uint32_t extentCluster = 0;
    if (d.newVideoCluster != 0) {
      CDriveVolume volume(m_destination);
      extentCluster = CreateExtentFile(d.newVideoCluster, d.extentLength, d.basePosition, volume);
    }
    if (extentCluster == 0) {
      LogPrintf("  This extent file was not mapped\n");
      DeleteDirEntry(e);
    } else {
      ++d.count;
      StoreCluster(e, extentCluster);
      SetDirEntrySize(e, 16);
    }
    return;
  }
  if (d.isRoot && SameText(display, "OTVERT.MAP")) {
    uint32_t size = DirEntrySize(e);
    if (CopiedOtvertMapSize(size) != size) {
      LogPrintf("  Truncating file %s...\n", display.c_str());
      SetDirEntrySize(e, kOtvertMapUnit);
      m_source.TruncateFileChain(DirEntryFirstCluster(e), 3);
    }
  }
  if (SameText(display, "PAGEFILE.SYS")) {
    LogPrintf("  Ignore spurious Windows file %s\n", display.c_str());
    DeleteDirEntry(e);
    return;
  }
  const uint32_t first = DirEntryFirstCluster(e);
  if (auto shared = m_files.find(first); first != 0 && shared != m_files.end()) {
    // The source's entries share this chain: so do the copy's, and it is written once.
    LogPrintf("  File %s is cross-linked with a file already copied - shares its copy\n", display.c_str());
    ++d.count;
    StoreCluster(e, shared->second);
    return;
  }
  LogPrintf("  Copying file: %s...\n", display.c_str());
  ++d.count;
  bool noRoom = false;
  // The root's copy is overwritten with the root directory at the end: it shares with no file.
  uint32_t copied = CopyChainOnce(first, !(d.isRoot && SameText(display, "ROOT_DIR.CP0")), &noRoom);
  if (copied == kFileCopyFailed) {
    LogPrintf("  File %s could not be copied - left out\n", display.c_str());
    if (noRoom) m_noRoom.push_back(PathOf(display));
    DeleteDirEntry(e);
    return;
  }
  if (copied != 0) m_files.emplace(first, copied);
  StoreCluster(e, copied);
  if (d.isRoot && SameText(display, "ROOT_DIR.CP0")) {
    SetXfs0RootCopyCluster(m_destination.volume.xfs0Image, copied);
    d.rootCopyLength = copied == 0 ? 0 : m_destination.GetFFatChainLen(copied);
  }
}

// A file's chain onto the destination. The clusters before the first one an earlier chain copied
// are copied, and the copy links on into that one's copy: a cluster the source's chains share is
// written once, as the destination was sized from the source's clusters in use. kFileCopyFailed
// on failure, with *noRoom when the destination had no room for it. Without share the chain is
// copied whole and no other links into its copy.
uint32_t CTreeCopy::CopyChainOnce(uint32_t first, bool share, bool* noRoom) {
  if (first == 0) return 0;
  std::vector<uint32_t> own;
  std::unordered_set<uint32_t> met;
  uint32_t join = 0;
  for (uint32_t c = first; share && m_source.IsFileCluster(c); c = m_source.volume.ffatImage[c] & CXtvDrive::kLinkMask) {
    if (auto copied = m_fileClusters.find(c); copied != m_fileClusters.end()) {
      join = copied->second;
      break;
    }
    // A chain that loops is copied (and fails) as before: its own clusters have no copy yet.
    if (!met.insert(c).second) {
      join = 0;
      own.clear();
      break;
    }
    own.push_back(c);
  }
  if (join != 0 && own.empty()) {
    LogPrintf("  The file starts inside a chain already copied - shares its copy\n");
    return join;
  }
  const uint32_t n = join != 0 ? static_cast<uint32_t>(own.size()) : m_source.GetFFatChainLen(first);
  if (n == 0) return kFileCopyFailed;
  uint32_t copy = m_destination.AllocFileChain(n);
  if (copy == 0 || m_destination.GetFFatChainLen(copy) < n) {
    LogPrintf("  Destination has no room for a file of %u clusters\n", n);
    if (copy != 0) m_destination.FreeFileChain(copy);
    *noRoom = true;
    return kFileCopyFailed;
  }
  // The root's copy, written over at the end of the root, is copied again by a resume.
  CCopyResume* resume = share ? m_resume : nullptr;
  ClusterHashes written;
  if (resume && resume->Skip(false, first, n, copy, m_destination, &written)) {
    if (m_hashes) m_hashes->Store(false, copy, std::move(written));
  } else {
    const uint64_t unreadable = m_job.UnreadableSectors();
    CSourceHashScope hashes(m_source, false, m_hashes, resume != nullptr);
    // A chain copied whole must end where its length said (one that loops fails, as it always has).
    if (m_source.C_FFatChain(first, m_destination, copy, m_buffers, join != 0 ? n : UINT32_MAX) == 0) {
      m_destination.FreeFileChain(copy);
      return kFileCopyFailed;
    }
    if (resume)
      resume->Record(false, first, n, copy, m_destination, hashes.Collected(),
                     static_cast<uint32_t>(m_job.UnreadableSectors() - unreadable));
    hashes.Keep(copy);
  }
  if (share) NoteCopied(first, copy, n);
  if (join == 0) return copy;
  LogPrintf("  The file's chain meets one already copied after %u clusters - links into its copy\n", n);
  uint32_t last = copy;
  for (uint32_t i = 1; i < n; ++i) last = m_destination.volume.ffatImage[last] & CXtvDrive::kLinkMask;
  m_destination.volume.ffatImage[last] = join;
  if (const ClusterHashes* own = m_hashes ? m_hashes->Find(false, copy) : nullptr) {
    // The verification compares the whole chain: the shared clusters' hashes follow the file's own.
    ClusterHashes whole = *own;
    const uint32_t bound = m_destination.volume.ffatClusters;
    for (uint32_t c = join, i = 0; m_destination.IsFileCluster(c) && i < bound;
         c = m_destination.volume.ffatImage[c] & CXtvDrive::kLinkMask, ++i) {
      auto hash = m_clusterHashes.find(c);
      if (hash == m_clusterHashes.end()) break;
      whole.push_back(hash->second);
    }
    m_hashes->Store(false, copy, std::move(whole));
  }
  return copy;
}

// Records which destination cluster holds each of the clusters just copied (and its hash).
void CTreeCopy::NoteCopied(uint32_t sourceFirst, uint32_t destinationFirst, uint32_t clusters) {
  const ClusterHashes* hashes = m_hashes ? m_hashes->Find(false, destinationFirst) : nullptr;
  uint32_t a = sourceFirst, b = destinationFirst;
  for (uint32_t i = 0; i < clusters && m_source.IsFileCluster(a) && m_destination.IsFileCluster(b); ++i) {
    m_fileClusters.emplace(a, b);
    if (hashes && i < hashes->size()) m_clusterHashes[b] = (*hashes)[i];
    a = m_source.volume.ffatImage[a] & CXtvDrive::kLinkMask;
    b = m_destination.volume.ffatImage[b] & CXtvDrive::kLinkMask;
  }
}

// "/DIR/SUB/NAME.EXT" of an entry of the directory being copied ("/DIR/SUB" for the directory).
std::string CTreeCopy::PathOf(const std::string& display) const {
  std::string path;
  for (const std::string& name : m_names) path += "/" + name;
  if (!display.empty()) path += "/" + display;
  return path.empty() ? "/" : path;
}

// The edited directory onto its new chain (and, for the root, onto ROOT_DIR.CP0's).
CTreeCopy::Step CTreeCopy::WriteDirectory(Directory& d) {
  // Only the root's own call refreshes its copy; a sub-directory's buffer never goes there.
  if (d.isRoot && Xfs0RootCopyCluster(m_destination.volume.xfs0Image) != 0 && d.rootCopyLength != 0) {
    LogPrintf("Update ROOT_DIR.CP0\n");
    if (m_destination.W_FFatChain(Xfs0RootCopyCluster(m_destination.volume.xfs0Image), d.buffer.data(),
                                  std::min(d.n, d.rootCopyLength)) == 0) {
      LogPrintf("Error writing ROOT_DIR.CP0\n");
      return Step::Failed;
    }
  }
  if (m_destination.W_FFatChain(d.newCluster, d.buffer.data(), d.n) == 0) {
    LogPrintf("Error writing directory\n");
    return Step::Failed;
  }
  return Step::Next;
}

uint32_t CTreeCopy::Finish(Directory& d) {
  // TRANSLATORS: the directory's name and the number of its files.
  auto finished = [&] {
    return Format(TrN("Finished copying directory: %s (%d file).", "Finished copying directory: %s (%d files).",
                      static_cast<unsigned long>(d.count)),
                  d.name.c_str(), static_cast<int>(d.count));
  };
  LogPrintf("%s\n", InEnglish(finished).c_str());
  ShowStatus(finished());
  if (d.recording) SetCopyState(*d.recording, d.newVideoCluster != 0 ? CopyDone : CopyNotCopied);
  SetOverallPosition(d.finalPosition);
  return d.newCluster;
}

// The one failure guard: the new chain freed, the recording marked not copied, the bar moved on.
uint32_t CTreeCopy::Fail(Directory& d) {
  // A step can fail before the chain is allocated, so newCluster may still be 0. Returning 0 makes
  // the caller drop the entry.
  if (d.newCluster != 0) m_destination.FreeFileChain(d.newCluster);
  if (d.recording) SetCopyState(*d.recording, CopyNotCopied);
  SetOverallPosition(d.finalPosition);
  return 0;
}

}  // namespace

uint32_t CopyDirectoryTree(uint32_t sourceCluster, uint32_t parentCluster, CXtvDrive& source, CXtvDrive& destination,
                           const std::string& name, CJobBuffers& buffers, CCopyHashes* hashes,
                           const RecordingSet* leftOut, std::vector<std::string>* noRoom, CCopyResume* resume) {
  CTreeCopy copy(source, destination, buffers, hashes, leftOut, resume);
  const uint32_t root = copy.Copy(sourceCluster, parentCluster, name);
  if (noRoom) *noRoom = copy.NoRoom();
  return root;
}

uint32_t CopiedOtvertMapSize(uint32_t size) {
  return size % kOtvertMapUnit == 0 && size / kOtvertMapUnit > 1 ? kOtvertMapUnit : size;
}

namespace {

// A chain the unfinished copy wrote already: its hashes go to the verification as if read now.
bool WrittenBefore(bool video, uint32_t sourceCluster, uint32_t n, uint32_t first, CXtvDrive& destination,
                   CCopyHashes* copyHashes, CCopyResume* resume) {
  ClusterHashes written;
  if (!resume || !resume->Skip(video, sourceCluster, n, first, destination, &written)) return false;
  if (copyHashes) copyHashes->Store(video, first, std::move(written));
  return true;
}

}  // namespace

uint32_t CopyFileChain(uint32_t sourceCluster, CXtvDrive& source, CXtvDrive& destination, CJobBuffers& buffers,
                       CCopyHashes* copyHashes, CCopyResume* resume) {
  if (sourceCluster == 0) return 0;
  uint32_t n = source.GetFFatChainLen(sourceCluster);
  if (n == 0) return kFileCopyFailed;
  uint32_t first = destination.AllocFileChain(n);
  if (first == 0 || destination.GetFFatChainLen(first) < n) {
    LogPrintf("  Destination has no room for a file of %u clusters\n", n);
    if (first != 0) destination.FreeFileChain(first);
    return kFileCopyFailed;
  }
  if (WrittenBefore(false, sourceCluster, n, first, destination, copyHashes, resume)) return first;
  const uint64_t unreadable = source.Job().UnreadableSectors();
  CSourceHashScope hashes(source, false, copyHashes, resume != nullptr);
  if (source.C_FFatChain(sourceCluster, destination, first, buffers) != 0) {
    if (resume)
      resume->Record(false, sourceCluster, n, first, destination, hashes.Collected(),
                     static_cast<uint32_t>(source.Job().UnreadableSectors() - unreadable));
    hashes.Keep(first);
    return first;
  }
  destination.FreeFileChain(first);
  return kFileCopyFailed;
}

uint32_t CopyVideoChain(uint32_t sourceCluster, CXtvDrive& source, CXtvDrive& destination, CJobBuffers& buffers,
                        CCopyHashes* copyHashes, CCopyResume* resume) {
  if (sourceCluster == 0) return 0;
  uint32_t n = source.GetVFatChainLen(sourceCluster);
  if (n == 0) return 0;
  uint32_t first = destination.AllocVideoChain(n);
  if (first == 0) {
    LogPrintf("  Destination has no free video clusters for a video of %u - not copied\n", n);
    return 0;
  }
  uint32_t got = destination.GetVFatChainLen(first);
  if (got < n) {
    LogPrintf("  Destination has %u free video clusters for a video of %u - not copied\n", got, n);
    destination.FreeVideoChain(first);
    return 0;
  }
  IProgressDisplay& display = source.Job().Progress();
  display.SetRange(ProgressBar::Current, 0, n);
  display.SetPos(ProgressBar::Current, 0);
  if (WrittenBefore(true, sourceCluster, n, first, destination, copyHashes, resume)) {
    display.SetPos(ProgressBar::Current, n);
    return first;
  }
  const uint64_t unreadable = source.Job().UnreadableSectors();
  CSourceHashScope hashes(source, true, copyHashes, resume != nullptr);
  CBlockCopier* copier = buffers.BlockCopier();
  if (copier && copier->C_VFatChain(source, sourceCluster, destination, first) != 0) {
    if (resume)
      resume->Record(true, sourceCluster, n, first, destination, hashes.Collected(),
                     static_cast<uint32_t>(source.Job().UnreadableSectors() - unreadable));
    hashes.Keep(first);
    return first;
  }
  if (!copier) LogPrintf("No block copier for the video copy\n");
  destination.FreeVideoChain(first);
  return 0;
}
