// SPDX-License-Identifier: GPL-3.0-or-later
#include "planner/PlannerReader.h"

#include "app/PlatformSetting.h"
#include "app/RunLog.h"
#include "app/Utilities.h"
#include "planner/ExtentFile.h"
#include "planner/DirectoryIndex.h"
#include "planner/LayoutMatch.h"
#include "planner/PlannerFormat.h"
#include "planner/RecordingFields.h"
#include "planner/RecordingIndex.h"
#include "xtvfs/XtvDrive.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

// Turns a source disk's planner into the drive's recording list. ReadPlannerRecordings clears the
// list and hands over to ReadPlanner, which picks the planner file, loads it, checks its header,
// matches a layout and then has ReadRecords build the entries; a step that fails ends the scan.
// Byte order and layout are stored on the drive along the way, and the layout has to be there
// before the records are read, because ValidateRecordingDirectory takes the cluster size from it.
// An entry stays listed only if its directory is found in the root and holds usable stream and
// extent files.
void IPlannerScanTask::Pause(unsigned milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace {

// CheckPlannerHeader accepts a directory size equal to the exact length or to that length rounded
// up to a multiple of this unit.
constexpr uint64_t kRoundedLengthUnit = 32768;

// "%-8.8s" of the directory's name followed by the extension.
std::string MemberName(const RawDirEntry& directory, const char* extension) {
  // Name and extension are joined without a dot, in the same form as the literal "STREAM  STR"
  // used by FindRecordingFiles.
  std::string name = FormatName11(directory.Name11()).substr(0, 8);
  return name + extension;
}

// Chooses the planner file as the box would: the newer XSETUP tells which planner it keeps up to
// date; otherwise the newer of JOPA and JOPA.DB3. Returns false (logged) when there is none.
bool ChoosePlannerFile(CDirectoryIndex& root, bool haveDbf, const RawDirEntry& dbf, bool haveDb3,
                       const RawDirEntry& db3, RawDirEntry* planner, bool* db3Format) {
  // With only one XSETUP file, or none, both flags stay true and the planner files' own date
  // stamps decide.
  bool lookJopa = true, lookJopaDb3 = true;
  if (haveDbf && haveDb3) {
    LogPrintf("XSETUP.DBF and XSETUP.DB3 both present\n");
    LogPrintf("Date/Time stamps XSETUP.DBF=%08lx XSETUP.DB3=%08lx\n", static_cast<unsigned long>(dbf.DateStamp()),
              static_cast<unsigned long>(db3.DateStamp()));
    // Equal stamps count as DB3 being the latest, here and in the planner comparison below.
    if (dbf.DateStamp() > db3.DateStamp()) {
      LogPrintf("XSETUP.DBF latest - Using JOPA...\n");
      lookJopaDb3 = false;
    } else {
      LogPrintf("XSETUP.DB3 latest - Using JOPA.DB3...\n");
      lookJopa = false;
    }
  }
  RawDirEntry jopa, jopaDb3;
  // A planner ruled out by the XSETUP stamps is not looked up at all, so if the favoured one is
  // missing the choice fails rather than falling back to the other.
  bool haveJopa = lookJopa && root.Find("JOPA       ", &jopa);
  bool haveJopaDb3 = lookJopaDb3 && root.Find("JOPA    DB3", &jopaDb3);
  if (haveJopa && haveJopaDb3) {
    LogPrintf("JOPA and JOPA.DB3 both present\n");
    LogPrintf("Date/Time stamps JOPA=%08lx JOPA.DB3=%08lx\n", static_cast<unsigned long>(jopa.DateStamp()),
              static_cast<unsigned long>(jopaDb3.DateStamp()));
    if (jopa.DateStamp() > jopaDb3.DateStamp()) {
      LogPrintf("JOPA latest - Using JOPA...\n");
      haveJopaDb3 = false;
    } else {
      LogPrintf("JOPA.DB3 latest - Using JOPA.DB3...\n");
      haveJopa = false;
    }
  } else if (haveJopa) {
    LogPrintf("Only JOPA present\n");
  } else if (haveJopaDb3) {
    LogPrintf("Only JOPA.DB3 present\n");
  } else {
    LogPrintf("ERROR could not find JOPA\n");
    return false;
  }
  // At this point exactly one of the two flags is true.
  if (haveJopa) {
    LogPrintf("Standard byte aligned V2 DBF database format\n");
    *planner = jopa;
    *db3Format = false;
  } else {
    LogPrintf("Sector aligned V3 DB3 database format\n");
    *planner = jopaDb3;
    *db3Format = true;
  }
  return true;
}

// Loads the planner along its FFAT chain: at most the clusters its size needs plus one, and never
// more than the chain has. False (logged) when nothing could be read.
bool LoadPlanner(IXtvVolume& volume, const RawDirEntry& planner, std::vector<uint8_t>& bytes) {
  // The extra cluster covers a partly filled last one; a size that is an exact multiple, or zero,
  // also gets one more.
  uint64_t bufferClusters = planner.Size() / kFileClusterBytes + 1;
  uint64_t chainClusters = volume.GetFFatChainLen(planner.FirstCluster());
  uint32_t clusters = static_cast<uint32_t>(chainClusters < bufferClusters ? chainClusters : bufferClusters);
  // The buffer is zeroed first, so any bytes that the read does not fill are zeros and not
  // leftovers.
  bytes.assign(uint64_t(clusters) * kFileClusterBytes, 0);
  if (clusters == 0 || volume.R_FFatChain(planner.FirstCluster(), bytes.data(), clusters) == 0) {
    LogPrintf("ERROR reading planner JOPA file\n");
    return false;
  }
  return true;
}

// The header checks; every length in 64 bits, and nothing past the loaded bytes is accepted.
bool CheckPlannerHeader(JopaFile& file, const JopaHeader& header, uint32_t directorySize) {
  uint32_t wantedFieldOffset = file.IsDb3Format ? kV3FieldOffset : kV2FieldOffset;
  if (header.fieldOffset != wantedFieldOffset) {
    LogPrintf("JOPA tag start is not correct\n");
    return false;
  }
  // The difference is taken in signed 64 bits, so a record offset below the field offset shows up
  // as negative instead of wrapping. The descriptor list must fill the gap between the two offsets
  // exactly.
  int64_t span = int64_t(header.recordOffset) - int64_t(header.fieldOffset);
  if (span < 0 || uint64_t(span) != DescriptorListSpan(header.fieldCount, file.IsDb3Format) ||
      header.recordOffset > file.size) {
    LogPrintf("JOPA record start or tag count is not correct\n");
    return false;
  }
  uint64_t recordSize = ComputeJopaRecordSize(file);
  // An overflow saturates to UINT64_MAX, which no 32-bit directory size can equal, so such a
  // header is refused below.
  uint64_t expected;
  if (__builtin_mul_overflow(recordSize, uint64_t(header.recordCount), &expected) ||
      __builtin_add_overflow(expected, uint64_t(header.recordOffset), &expected))
    expected = UINT64_MAX;
  // The guard keeps the rounding sum from wrapping. A length of 40000 rounds to 65536, while 65536
  // stays as it is.
  uint64_t rounded = expected > UINT64_MAX - kRoundedLengthUnit
                         ? UINT64_MAX
                         : (expected + kRoundedLengthUnit - 1) / kRoundedLengthUnit * kRoundedLengthUnit;
  if (directorySize != expected && directorySize != rounded) {
    LogPrintf("JOPA file is not correct length (expected %08lx actual %08lx)\n", static_cast<unsigned long>(expected),
              static_cast<unsigned long>(directorySize));
    return false;
  }
  if (expected > file.size) {
    // The directory size fits, but the chain holds fewer bytes than the records need.
    LogPrintf("JOPA file is not correct length (expected %08lx actual %08lx)\n", static_cast<unsigned long>(expected),
              static_cast<unsigned long>(file.size));
    return false;
  }
  return true;
}

// An absent slot has tag -1, which would become 0xFFFFFFFF here, so an optional slot such as
// SkipSlot must be compared with -1 before its tag is used.
uint32_t SlotTag(const XtvLayout& layout, FieldSlot slot) { return static_cast<uint32_t>(layout.fields[slot].tag); }

// False when the task asked to stop before the last record.
bool ReadRecords(IXtvVolume& volume, CDirectoryIndex& root, const JopaFile& file, const JopaHeader& header,
                 const XtvLayout& layout, IPlannerScanTask* task) {
  CRecordingList& list = volume.Drive().planner.recordings;
  CRecordingIndex index(list);
  for (uint32_t p = 0; p < header.recordCount; ++p) {
    // The caller clears the list when this returns false, so the entries built so far do not
    // survive a stop.
    if (task && task->StopRequested()) return false;
    if (task) {
      // The product is formed in 64 bits because p * 100 could pass 32 bits. The last of 200
      // records reports 99, so the loop itself does not reach 100.
      task->SetProgress(static_cast<int>(uint64_t(p) * 100 / header.recordCount));
      // Record 0 pauses too: 250 records give three pauses, at 0, 100 and 200.
      if (p % 100 == 0) task->Pause(100);
    }
    // A record's dozen trace lines (fields, directory and extent reads) in one write.
    CLogBatch batch;
    uint32_t id = GetJopaLong(file, p, SlotTag(layout, IdSlot));
    if (id == 0) continue;
    std::string text = GetJopaString(file, p, SlotTag(layout, DirectorySlot));
    if (text.empty()) continue;
    char name[16];
    // Pads with spaces or cuts to exactly 11 characters, the length of the names the index
    // compares.
    snprintf(name, sizeof name, "%-11.11s", text.c_str());
    if (layout.fields[SkipSlot].tag != -1 && GetJopaByte(file, p, SlotTag(layout, SkipSlot)) == 1) continue;

    LogPrintf("\n");
    // Several records may name one directory, and the highest signed identifier supplies the
    // entry's fields. With identifiers 5, 9 and 7 the entry is added from 5, refilled from 9 and
    // left alone by 7.
    RecordingEntry* entry = index.Find(name);
    bool added = !entry;
    if (added) {
      entry = &list.Append();
      index.Add(*entry);
    }
    // A new entry always takes its record, also when the identifier is negative as a signed value.
    if (added || entry->identifier < static_cast<int32_t>(id)) {
      FillRecordingEntry(file, p, layout, id, name, *entry);
      // Filling sets the directory name, which is the index key, so the entry has to be filed
      // again under it.
      index.Update(*entry);
    }

    RawDirEntry directory;
    // This check runs for each record that gets here, even one that did not refill its entry.
    // After a removal, a later record with the same name starts a new entry.
    if (!root.Find(FormatName11(entry->directory), &directory)) {
      LogPrintf("Could not find associated recording directory!\n");
      // The index finds its place by the entry's address, so it must let go before the list drops
      // the entry.
      index.Remove(*entry);
      list.Remove(*entry);
    } else if (!ValidateRecordingDirectory(directory, volume, *entry)) {
      LogPrintf("The recording directory is not valid!\n");
      index.Remove(*entry);
      list.Remove(*entry);
    } else {
      if (IRecordingView* view = list.View()) view->ShowEntry(*entry);
      LogPrintf("The recording was added to the planner view.\n");
    }
  }
  return true;
}

// The rows of the other platforms that match, and the one to use when they all agree on the
// disk's layout values.
const XtvLayout* SearchPlatforms(const JopaFile& file, int platformSetting, const JopaHeader& header,
                                 PlatformSearch& search) {
  search.tried = true;
  LogPrintf("No layout of platform %d matches - trying every platform\n", platformSetting);
  for (int p = 0; p < kPlatformCount; ++p) {
    // The caller has already tried the rows of this setting without a match.
    if (p == platformSetting) continue;
    if (const XtvLayout* row = MatchPlannerLayout(file, p, header.versionMajor, header.versionMinor)) {
      LogPrintf("Platform %d matches with %s\n", p, row->name);
      search.matches.push_back(row);
    }
  }
  if (search.matches.empty()) return nullptr;
  const XtvLayout* first = search.matches.front();
  // A disagreement leaves search.matches filled and search.chosen null, so the caller can still
  // see which rows matched.
  for (const XtvLayout* row : search.matches)
    if (row->VideoClusterSectors != first->VideoClusterSectors || row->FileAreaBaseSectors != first->FileAreaBaseSectors) {
      LogPrintf("The matching layouts disagree on the disk layout - no layout chosen\n");
      return nullptr;
    }
  search.chosen = first;
  return first;
}

// Returns the codes of ReadPlannerRecordings. *suspended becomes true only once the view's redraw
// has been suspended, so after an earlier return the caller has nothing to resume.
int ReadPlanner(IXtvVolume& volume, int platformSetting, IPlannerScanTask* task, bool* suspended,
                PlatformSearch* search) {
  CXtvDrive& drive = volume.Drive();
  CDirectoryIndex root(volume, volume.RootDirectoryCluster());
  RawDirEntry dbf, db3;
  bool haveDbf = root.Find("XSETUP  DBF", &dbf);
  bool haveDb3 = root.Find("XSETUP  DB3", &db3);
  if (root.Find("FSN_DATA   ", nullptr)) return -1;

  RawDirEntry planner;
  bool db3Format = false;
  if (!ChoosePlannerFile(root, haveDbf, dbf, haveDb3, db3, &planner, &db3Format)) return 0;

  std::vector<uint8_t> bytes;
  if (!LoadPlanner(volume, planner, bytes)) return 0;
  // This scan's own reading state: nothing of it is shared with another scan or job.
  JopaFile file{bytes.data(), bytes.size()};
  file.IsDb3Format = db3Format;

  // This first read serves only to get the signature. The other fields count once the byte order
  // is set and the header is read again.
  JopaHeader header = ReadJopaHeader(file);
  ByteOrder order = ByteOrderOfSignature(header.endianSignature);
  if (order == ByteOrderUnknown) {
    LogPrintf("JOPA endian signature is incorrect\n");
    return 0;
  }
  file.DataByteOrder = order;
  LogPrintf(order == ByteOrderLittle ? "JOPA is LITTLE endian\n" : "JOPA is BIG endian\n");
  drive.planner.dataByteOrder = order;
  header = ReadJopaHeader(file);
  if (!CheckPlannerHeader(file, header, planner.Size())) return 0;

  std::string country = GetUserCountryCode();
  LogPrintf("User Country Code %s %i\n", country.c_str(), platformSetting);
  const XtvLayout* layout = MatchPlannerLayout(file, platformSetting, header.versionMajor, header.versionMinor);
  // Without a search object the other platforms are not tried and an unmatched planner ends the
  // scan.
  if (!layout && search) layout = SearchPlatforms(file, platformSetting, header, *search);
  if (!layout) {
    LogPrintf("JOPA tag list does not match any known XTV layout\n");
    return 0;
  }
  LogPrintf("This appears to be a %s XTV System\n", layout->name);
  // ValidateRecordingDirectory reads VideoClusterSectors through this pointer, so it must be set
  // before ReadRecords runs.
  drive.planner.layout = layout;
  volume.ComputeVolumeLayout();
  LogPrintf("Video cluster size set to %lu\n", static_cast<unsigned long>(layout->VideoClusterSectors));
  if (IRecordingView* view = drive.planner.recordings.View()) {
    view->SuspendRedraw();
    *suspended = true;
  }
  if (!ReadRecords(volume, root, file, header, *layout, task)) {
    LogPrintf("Recording scan stopped\n");
    // The index that pointed into the list was local to ReadRecords and is gone by now, so
    // clearing leaves no stale pointers there.
    drive.planner.recordings.Clear();
    return 0;
  }
  return 1;
}

}  // namespace

int ReadPlannerRecordings(IXtvVolume& volume, int platformSetting, IPlannerScanTask* task) {
  return ReadPlannerRecordings(volume, platformSetting, task, nullptr);
}

int ReadPlannerRecordings(IXtvVolume& volume, int platformSetting, IPlannerScanTask* task, PlatformSearch* search) {
  LogPrintf("Reading planner file for recording entries...\n");
  CRecordingList& list = volume.Drive().planner.recordings;
  // Each scan builds the list afresh.
  list.Clear();
  bool suspended = false;
  // Wipes what an earlier scan left in the caller's object, so its fields speak for this scan
  // alone.
  if (search) *search = PlatformSearch();
  int result = ReadPlanner(volume, platformSetting, task, &suspended, search);
  // Resuming here covers every return of ReadPlanner after the suspension, a stopped scan
  // included.
  if (suspended && list.View()) list.View()->ResumeRedraw();
  return result;
}

bool FindRecordingFiles(const RawDirEntry& directory, IXtvVolume& volume, RecordingDirFiles* files) {
  // Its few entries lie in the first sector: the rest of the cluster is read only if needed.
  CDirectoryLookup lookup(volume, directory.FirstCluster(), true);
  // Three names are tried in turn: the directory's own, that name marked deleted, and the fixed
  // STREAM name. The first hit wins.
  std::string streamName = MemberName(directory, "STR");
  std::string extentName = MemberName(directory, "EXT");
  files->streamDeleted = false;
  bool haveStream = lookup.Find(streamName, &files->stream);
  if (!haveStream) {
    // A stream file the box marked deleted still holds the recording.
    std::string deleted = streamName;
    // FAT marks a deleted entry by overwriting the first byte of its name with 0xE5, so "1A2B
    // STR" is looked up as that byte followed by "A2B    STR".
    deleted[0] = static_cast<char>(0xE5);
    haveStream = files->streamDeleted = lookup.Find(deleted, &files->stream);
  }
  if (!haveStream) {
    // Both names change together. After a hit on a deleted stream, the extent file is still sought
    // under the directory's unmarked name.
    streamName = "STREAM  STR";
    extentName = "STREAM  EXT";
    haveStream = lookup.Find(streamName, &files->stream);
  }
  return haveStream && lookup.Find(extentName, &files->extent);
}

bool ValidateRecordingDirectory(const RawDirEntry& directory, IXtvVolume& volume, RecordingEntry& entry) {
  RecordingDirFiles files;
  if (!FindRecordingFiles(directory, volume, &files)) return false;
  entry.videoStartCluster = files.stream.FirstCluster();
  // This chain length is only an input to ParseExtentFile; the count derived from the extents
  // replaces it below.
  entry.videoClusterCount = volume.GetVFatChainLen(entry.videoStartCluster);
  uint32_t basePosition = 0;
  uint32_t length = ParseExtentFile(false, files.extent.FirstCluster(), volume, files.extent.Size(),
                                    entry.videoStartCluster, entry.videoClusterCount, basePosition);
  // A length of zero means the extents are unusable. The entry's start cluster and count have
  // already been overwritten by then, and ReadRecords removes such an entry.
  if (length == 0) return false;
  uint32_t sectors = volume.Drive().planner.layout->VideoClusterSectors;
  // Rounds the length in sectors up to whole clusters, with the sum in 64 bits so that it cannot
  // wrap. With 1000 sectors a cluster, a length of 2500 gives 3.
  entry.videoClusterCount = static_cast<uint32_t>((uint64_t(length) + sectors - 1) / sectors);
  return true;
}
