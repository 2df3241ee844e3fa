// SPDX-License-Identifier: GPL-3.0-or-later
#include "copy/RecordingFiles.h"

#include <strings.h>

#include <cstring>

#include "app/RunLog.h"
#include "planner/DirectoryIndex.h"
#include "planner/DriveVolume.h"
#include "planner/ExtentFile.h"
#include "planner/PlannerReader.h"
#include "xtvfs/ChainReader.h"
#include "xtvfs/DirEntry.h"
#include "xtvfs/XtvDrive.h"

// Turns the planner's recordings into files that can be read out, with a safe and unique name for
// each and the place of its video stream. ListDiskRecordings fills one DiskRecording per planner
// entry from the disk's directories; OpenRecordingStream later takes such a record and opens a
// reader on it. A reason that the first leaves in problem makes the second refuse. The records
// point into drive.planner.recordings, so that list must stay in place while they are used.
std::string MakeSafeFileName(const std::string& name, size_t maxBytes) {
  std::string out;
  out.reserve(name.size());
  for (unsigned char ch : name) {
    if (ch < 0x20 || ch == 0x7F || strchr("/\\<>:\"|?*", ch) != nullptr)
      out += '_';
    else
      out += static_cast<char>(ch);
  }
  if (out.size() > maxBytes) {
    size_t cut = maxBytes;
    // Back up to the start of a UTF-8 sequence, so that no character is cut in half.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  if (!out.empty() && out[0] == '.') out[0] = '_';
  if (out.empty()) out = "_";
  return out;
}

std::string RecordingFileName(const RecordingEntry& entry) {
  // recorded is "%Y/%m/%d %H:%M".
  std::string when = "0000-00-00 0000";
  // Only the length and the separators are tested: "2011/03/05 20:15" becomes "2011-03-05 2015",
  // and a text of another shape keeps the zeros.
  const std::string& r = entry.recorded;
  if (r.size() >= 16 && r[4] == '/' && r[7] == '/' && r[10] == ' ' && r[13] == ':')
    when = r.substr(0, 4) + "-" + r.substr(5, 2) + "-" + r.substr(8, 2) + " " + r.substr(11, 2) + r.substr(14, 2);
  std::string base = when + " " + entry.channel + " - " + entry.title;
  // The extension is added after the cut to 200 bytes, so a long title cannot push it off; the
  // whole name has at most 203 bytes.
  return MakeSafeFileName(base) + ".ts";
}

// The result is recorded even if the caller then rejects it. ExtractRecordings relies on this: it
// calls again with the same name until the folder has no such file, and each call moves on to the
// next number.
std::string MakeUniqueName(const std::string& name, std::vector<std::string>& used) {
  auto taken = [&](const std::string& n) {
    for (const std::string& u : used)
      if (strcasecmp(u.c_str(), n.c_str()) == 0) return true;
    return false;
  };
  std::string result = name;
  size_t dot = name.rfind('.');
  // Without an extension, or with the only dot in front, the number goes at the end.
  if (dot == std::string::npos || dot == 0) dot = name.size();
  // Each try starts from name, not from the last result: "a.ts", "a (2).ts", "a (3).ts".
  for (int i = 2; taken(result); ++i) result = name.substr(0, dot) + " (" + std::to_string(i) + ")" + name.substr(dot);
  used.push_back(result);
  return result;
}

bool ListDiskRecordings(CXtvDrive& drive, std::vector<DiskRecording>* recordings, std::string* error) {
  recordings->clear();
  // The root read whole first, so that an unreadable root fails the listing instead of every recording.
  std::vector<DirListEntry> rootEntries;
  if (!ReadDirectoryEntries(drive, drive.RootCluster(), &rootEntries, error)) return false;
  CDriveVolume volume(drive);
  CDirectoryIndex root(volume, drive.RootCluster());
  std::vector<std::string> used;
  for (size_t i = 0; i < drive.planner.recordings.Size(); ++i) {
    const RecordingEntry& entry = drive.planner.recordings[i];
    DiskRecording r;
    r.entry = &entry;
    r.directory = entry.directory;
    r.fileName = MakeUniqueName(RecordingFileName(entry), used);
    RawDirEntry directory;
    RecordingDirFiles files;
    if (!root.Find(FormatName11(entry.directory), &directory) || !IsDirectoryEntry(directory.raw)) {
      r.problem = "its recording directory is missing";
    } else if (!FindRecordingFiles(directory, volume, &files)) {
      r.problem = "its directory holds no video stream with an extent file";
    } else {
      // A copy of the entry, so the recovery below changes memory only and not the disk.
      memcpy(r.streamEntry, files.stream.raw, sizeof r.streamEntry);
      if (files.streamDeleted) {
        // Restored as a copy restores it: the directory's first letter and the stream attribute.
        r.streamEntry[0] = static_cast<uint8_t>(entry.directory[0]);
        r.streamEntry[DirField::Attributes] |= kAttrVideoStream;
        r.streamRecovered = true;
        LogPrintf("Recording %s: its deleted stream entry was recovered\n", entry.directory.c_str());
      }
      // Read from the copy, as the extent records are then loaded for this first cluster.
      r.streamFirst = DirEntryFirstCluster(r.streamEntry);
      r.streamSize = EntryDataSize(r.streamEntry);
      if (!LoadExtentRecords(files.extent.FirstCluster(), volume, files.extent.Size(), r.streamFirst, &r.extents))
        r.problem = "its extent file cannot be used";
    }
    if (!r.problem.empty()) LogPrintf("Recording %s: %s\n", entry.directory.c_str(), r.problem.c_str());
    recordings->push_back(std::move(r));
  }
  return true;
}

bool OpenRecordingStream(CXtvDrive& drive, const DiskRecording& recording, ChainReadMode mode, CChainReader* reader,
                         std::string* error, bool* fromExtents) {
  if (fromExtents) *fromExtents = false;
  if (!recording.problem.empty()) {
    if (error) *error = recording.problem;
    return false;
  }
  std::string chainError;
  // A failure here is not final: the error is kept aside, because the extents may still give the
  // clusters.
  const bool chain = reader->Open(drive, recording.streamFirst, true, recording.streamSize, mode, &chainError);
  const uint8_t* records = recording.extents.data();
  const uint32_t count = static_cast<uint32_t>(recording.extents.size() / kExtentRecordSize);
  uint32_t extentLength = 0, chainLength = 0;
  // Without extent records there is nothing to compare with, so a chain that opens is taken as it
  // is.
  if (chain && (count == 0 || VideoChainAgrees(records, count, drive, recording.streamFirst, extentLength, chainLength)))
    return true;
  // The chain is broken or ends elsewhere than the extents say: the extents tell where the recording lies.
  std::vector<uint32_t> clusters;
  // With a count of 0 the chain must have failed, or the function would have returned above; so
  // chainError is set whenever chain is false.
  if (count == 0 || !VideoClustersFromExtents(records, count, drive, &clusters)) {
    if (error)
      *error = chain ? "its chain disagrees with its extent file, which names clusters outside the video area"
                     : chainError;
    return false;
  }
  LogPrintf("Recording %s: the stream is read from its extent file (%zu clusters)\n", recording.directory.c_str(),
            clusters.size());
  if (!reader->OpenClusters(drive, std::move(clusters), true, recording.streamSize, mode, error)) return false;
  if (fromExtents) *fromExtents = true;
  return true;
}
