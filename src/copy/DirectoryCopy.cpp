#include "copy/DirectoryCopy.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/JobState.h"
#include "app/Progress.h"
#include "app/RunLog.h"
#include "planner/DriveVolume.h"
#include "planner/ExtentFile.h"
#include "widgets/MessageBox.h"
#include "widgets/TimedPrompt.h"
#include "xtvfs/BlockCopier.h"
#include "xtvfs/DirEntry.h"
#include "xtvfs/DiskBuffer.h"
#include "xtvfs/VolumeFormat.h"
#include "xtvfs/XtvDrive.h"

CBlockCopier* JobBlockCopier = nullptr;

bool CreateJobBlockCopier(uint32_t videoClusterSectors) {
  if (JobBlockCopier) return true;
  auto* copier = new CBlockCopier(kMaxTransferSectors, videoClusterSectors);
  if (!copier->IsValid()) {
    delete copier;
    return false;
  }
  JobBlockCopier = copier;
  return true;
}

void DestroyJobBlockCopier() {
  delete JobBlockCopier;
  JobBlockCopier = nullptr;
}

const char* CJobCopyResources::Create(uint32_t videoClusterSectors) {
  if (!AllocDiskBuffer()) return "Error allocating disk buffer.";
  if (!CreateJobBlockCopier(videoClusterSectors)) return "Error creating block copier.";
  return nullptr;
}

void CJobCopyResources::Release() {
  FreeDiskBuffer();
  DestroyJobBlockCopier();
}

namespace {

constexpr uint32_t kFileCopyFailed = 0xFFFFFFFF;
constexpr uint32_t kOtvertMapUnit = 86016;

void ShowStatus(const std::string& text) {
  if (IProgressDisplay* display = GetProgressDisplay()) display->SetStatusText(text);
}

uint32_t OverallPosition() {
  IProgressDisplay* display = GetProgressDisplay();
  return display ? display->GetPos(ProgressBar::Overall) : 0;
}

void SetOverallPosition(uint32_t pos) {
  if (IProgressDisplay* display = GetProgressDisplay()) display->SetPos(ProgressBar::Overall, pos);
}

bool SameText(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Files of a directory take part when their name starts like the directory's or is "STREAM".
bool PassesNameFilter(const uint8_t* entry, const std::string& directoryName) {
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

void StoreCluster(uint8_t* entry, uint32_t cluster) {
  SetDirEntryFirstCluster(entry, cluster);
  if (cluster == 0) SetDirEntrySize(entry, 0);
}

class CTreeCopy {
 public:
  CTreeCopy(CXtvDrive& source, CXtvDrive& destination) : m_source(source), m_destination(destination) {}
  uint32_t Copy(uint32_t sourceCluster, uint32_t parentCluster, const std::string& name);

 private:
  CXtvDrive& m_source;
  CXtvDrive& m_destination;
  std::vector<uint32_t> m_path;  // source clusters of the directories being copied, root first
};

uint32_t CTreeCopy::Copy(uint32_t sourceCluster, uint32_t parentCluster, const std::string& name) {
  const bool isRoot = parentCluster == 1;
  RecordingEntry* recording = m_source.recordings.Find(name);
  const uint32_t p0 = OverallPosition();
  if (recording && !recording->copyMark) {
    LogPrintf("Ommit recording... %s: %s\n", recording->channel.c_str(), recording->title.c_str());
    return 0;
  }
  std::string status;
  uint32_t finalPosition = p0;
  if (recording) {
    status = "Copying recording... " + recording->channel + ": " + recording->title;
    SetCopyState(*recording, CopyInProgress);
    ScrollIntoView(*recording);
    finalPosition = p0 + recording->videoClusterCount;
  } else {
    status = "Copying directory " + name;
  }
  LogPrintf("\n%s\n", status.c_str());
  ShowStatus(status);

  const uint32_t n = sourceCluster == 0 ? 0 : m_source.GetFFatChainLen(sourceCluster);
  uint32_t newCluster = 0;
  std::vector<uint8_t> buffer;
  uint32_t streamIndex = UINT32_MAX, extentIndex = UINT32_MAX;
  uint32_t newVideoCluster = 0, extentLength = 0, basePosition = 0, count = 0, rootCopyLength = 0;
  const uint32_t entries = n * static_cast<uint32_t>(kDirEntriesPerCluster);
  auto entryAt = [&](uint32_t i) { return buffer.data() + static_cast<size_t>(i) * kDirEntrySize; };

  if (sourceCluster == 0) {
    LogPrintf("ERROR Directory has null cluster ID!\n");
    goto fail;
  }
  if (n == 0) {
    LogPrintf("ERROR reading directory!\n");
    goto fail;
  }
  newCluster = m_destination.AllocFileChain(n);
  if (newCluster != 0 && m_destination.GetFFatChainLen(newCluster) < n) {
    LogPrintf("Destination has no room for a directory of %u clusters\n", n);
    goto fail;
  }
  if (newCluster == 0) goto fail;
  buffer.assign(static_cast<size_t>(n) * kFileClusterBytes, 0);
  if (m_source.R_FFatChain(sourceCluster, buffer.data(), n) == 0) {
    LogPrintf("ERROR reading directory!\n");
    goto fail;
  }

  if (!isRoot) {
    struct {
      const char* name;
      const char* log;
    } dots[2] = {{kDotName, "Current directory entry invalid - corrected\n"},
                 {kDotDotName, "Parent directory entry invalid - corrected\n"}};
    for (uint32_t i = 0; i < 2; ++i) {
      uint8_t* e = entryAt(i);
      if (memcmp(e, dots[i].name, 11) != 0 || e[DirField::Attributes] != kAttrDotEntry) {
        LogPrintf("%s", dots[i].log);
        memcpy(e, dots[i].name, 11);
        e[DirField::Attributes] = kAttrDotEntry;
      }
    }
  }

  {
    // A deleted stream is recovered only into a directory without a live stream of its own.
    bool liveStream = false;
    for (uint32_t i = 0; i < entries && !IsEndOfDirectory(entryAt(i)); ++i) {
      const uint8_t* e = entryAt(i);
      if (IsPlainFile(e) && IsVideoStreamEntry(e) && PassesNameFilter(e, name)) liveStream = true;
    }

    for (uint32_t i = 0; i < entries; ++i) {
      if (AbortRequested) return 0;
      uint8_t* e = entryAt(i);
      if (IsEndOfDirectory(e)) break;
      if (IsDeletedEntry(e)) {
        if (memcmp(e + DirField::Extension, "STR", 3) != 0 || liveStream || name.empty() || isRoot) continue;
        uint8_t recovered[kDirEntrySize];
        memcpy(recovered, e, kDirEntrySize);
        recovered[0] = static_cast<uint8_t>(name[0]);
        if (!PassesNameFilter(recovered, name)) continue;
        LogPrintf("Deleted %s.STR file was recovered\n", name.c_str());
        SourceErrorsDetected = true;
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
      if (!PassesNameFilter(e, name)) continue;
      if (HasExtension(e, "EXT")) {
        if (extentIndex != UINT32_MAX) {
          LogPrintf("Multiple EXT files found!\n");
          TimedMessageBox("Multiple Extent files!", 0);
          goto fail;
        }
        extentIndex = i;
      } else if ((e[DirField::Attributes] & kAttrVideoStream) && HasExtension(e, "STR")) {
        if (streamIndex != UINT32_MAX) {
          LogPrintf("Multiple STR files found!\n");
          TimedMessageBox("Multiple Video files!", 0);
          goto fail;
        }
        streamIndex = i;
      }
    }
  }

  if (streamIndex != UINT32_MAX && extentIndex != UINT32_MAX) {
    const uint8_t* stream = entryAt(streamIndex);
    const uint8_t* extent = entryAt(extentIndex);
    uint32_t videoCluster = DirEntryFirstCluster(stream);
    CDriveVolume volume(m_source);
    extentLength = ParseExtentFile(true, DirEntryFirstCluster(extent), volume, DirEntrySize(extent), videoCluster,
                                   DirEntrySize(stream), basePosition);
    if (extentLength != 0) {
      std::string display = MakeShortName(stream);
      if (!recording) {
        LogPrintf("  Recording %s omitted as missing from planner...\n", display.c_str());
      } else {
        LogPrintf("  Copying video %s (%d)...\n", display.c_str(), static_cast<int>(videoCluster));
        newVideoCluster = CopyVideoChain(videoCluster, m_source, m_destination);
      }
    }
  }

  for (uint32_t i = 0; i < entries; ++i) {
    if (AbortRequested) return 0;
    uint8_t* e = entryAt(i);
    if (IsEndOfDirectory(e)) break;
    if (IsDeletedEntry(e) || IsVolumeLabelEntry(e)) continue;
    const std::string display = MakeShortName(e);
    if (IsDirectoryEntry(e)) {
      if (display == "..") {
        StoreCluster(e, newCluster);
      } else if (display == "...") {
        StoreCluster(e, parentCluster);
      } else if (SameText(display, "RECYCLER.") || SameText(display, "SYSTEM~1.") || SameText(display, "RECYCLED.")) {
        LogPrintf("  Ignore spurious Windows directory %s\n", display.c_str());
        DeleteDirEntry(e);
      } else {
        ++count;
        const uint32_t child = DirEntryFirstCluster(e);
        if (std::find(m_path.begin(), m_path.end(), child) != m_path.end() || child == sourceCluster) {
          LogPrintf("  Directory %s leads back to itself or a parent directory - left out\n", display.c_str());
          DeleteDirEntry(e);
          continue;
        }
        m_path.push_back(sourceCluster);
        uint32_t copied = Copy(child, isRoot ? 0 : newCluster, DirEntryRawName(e));
        m_path.pop_back();
        if (AbortRequested) return 0;
        if (copied == 0)
          DeleteDirEntry(e);
        else
          StoreCluster(e, copied);
      }
      continue;
    }
    if (i == streamIndex) {
      LogPrintf("  Updating video: %s (%d)...\n", display.c_str(), static_cast<int>(DirEntryFirstCluster(e)));
      if (newVideoCluster == 0) {
        LogPrintf("  This video file was not mapped\n");
        DeleteDirEntry(e);
      } else {
        ++count;
        StoreCluster(e, newVideoCluster);
      }
      continue;
    }
    if (IsVideoStreamEntry(e)) {
      // A second stream that did not pass the name filter: its cluster is a video cluster, which
      // the file copy would read as a file chain.
      LogPrintf("  Updating video: %s (%d)...\n", display.c_str(), static_cast<int>(DirEntryFirstCluster(e)));
      LogPrintf("  This video file was not mapped\n");
      DeleteDirEntry(e);
      continue;
    }
    if (i == extentIndex) {
      LogPrintf("  Creating new extent file: %s...\n", display.c_str());
      uint32_t extentCluster = 0;
      if (newVideoCluster != 0) {
        CDriveVolume volume(m_destination);
        extentCluster = CreateExtentFile(newVideoCluster, extentLength, basePosition, volume);
      }
      if (extentCluster == 0) {
        LogPrintf("  This extent file was not mapped\n");
        DeleteDirEntry(e);
      } else {
        ++count;
        StoreCluster(e, extentCluster);
        SetDirEntrySize(e, 16);
      }
      continue;
    }
    if (isRoot && SameText(display, "OTVERT.MAP")) {
      uint32_t size = DirEntrySize(e);
      if (size % kOtvertMapUnit == 0 && size / kOtvertMapUnit > 1) {
        LogPrintf("  Truncating file %s...\n", display.c_str());
        SetDirEntrySize(e, kOtvertMapUnit);
        m_source.TruncateFileChain(DirEntryFirstCluster(e), 3);
      }
    }
    if (SameText(display, "PAGEFILE.SYS")) {
      LogPrintf("  Ignore spurious Windows file %s\n", display.c_str());
      DeleteDirEntry(e);
      continue;
    }
    LogPrintf("  Copying file: %s...\n", display.c_str());
    ++count;
    uint32_t copied = CopyFileChain(DirEntryFirstCluster(e), m_source, m_destination);
    if (copied == kFileCopyFailed) {
      DeleteDirEntry(e);
      continue;
    }
    StoreCluster(e, copied);
    if (isRoot && SameText(display, "ROOT_DIR.CP0")) {
      SetXfs0RootCopyCluster(m_destination.xfs0Image, copied);
      rootCopyLength = copied == 0 ? 0 : m_destination.GetFFatChainLen(copied);
    }
  }

  // Only the root's own call refreshes its copy; a sub-directory's buffer never goes there.
  if (isRoot && Xfs0RootCopyCluster(m_destination.xfs0Image) != 0 && rootCopyLength != 0) {
    LogPrintf("Update ROOT_DIR.CP0\n");
    if (m_destination.W_FFatChain(Xfs0RootCopyCluster(m_destination.xfs0Image), buffer.data(),
                                  std::min(n, rootCopyLength)) == 0) {
      LogPrintf("Error writing ROOT_DIR.CP0\n");
      goto fail;
    }
  }
  if (m_destination.W_FFatChain(newCluster, buffer.data(), n) == 0) {
    LogPrintf("Error writing directory\n");
    goto fail;
  }
  {
    char text[320];
    snprintf(text, sizeof text, "Finished copying directory: %s (%d %s).", name.c_str(), static_cast<int>(count),
             count == 1 ? "file" : "files");
    LogPrintf("%s\n", text);
    ShowStatus(text);
  }
  if (recording) SetCopyState(*recording, newVideoCluster != 0 ? CopyDone : CopyNotCopied);
  SetOverallPosition(finalPosition);
  return newCluster;

fail:
  if (newCluster != 0) m_destination.FreeFileChain(newCluster);
  if (recording) SetCopyState(*recording, CopyNotCopied);
  SetOverallPosition(finalPosition);
  return 0;
}

}  // namespace

uint32_t CopyDirectoryTree(uint32_t sourceCluster, uint32_t parentCluster, CXtvDrive& source, CXtvDrive& destination,
                           const std::string& name) {
  CTreeCopy copy(source, destination);
  return copy.Copy(sourceCluster, parentCluster, name);
}

uint32_t CopyFileChain(uint32_t sourceCluster, CXtvDrive& source, CXtvDrive& destination) {
  if (sourceCluster == 0) return 0;
  uint32_t n = source.GetFFatChainLen(sourceCluster);
  if (n == 0) return kFileCopyFailed;
  uint32_t first = destination.AllocFileChain(n);
  if (first == 0) return kFileCopyFailed;
  if (source.C_FFatChain(sourceCluster, destination, first) != 0) return first;
  destination.FreeFileChain(first);
  return kFileCopyFailed;
}

uint32_t CopyVideoChain(uint32_t sourceCluster, CXtvDrive& source, CXtvDrive& destination) {
  if (sourceCluster == 0) return 0;
  uint32_t n = source.GetVFatChainLen(sourceCluster);
  if (n == 0) return 0;
  uint32_t first = destination.AllocVideoChain(n);
  if (first == 0) return 0;
  uint32_t got = destination.GetVFatChainLen(first);
  if (got < n) {
    LogPrintf("  Destination has %u free video clusters for a video of %u - not copied\n", got, n);
    destination.FreeVideoChain(first);
    return 0;
  }
  if (IProgressDisplay* display = GetProgressDisplay()) {
    display->SetRange(ProgressBar::Current, 0, n);
    display->SetPos(ProgressBar::Current, 0);
  }
  if (JobBlockCopier && JobBlockCopier->C_VFatChain(source, sourceCluster, destination, first) != 0) return first;
  if (!JobBlockCopier) LogPrintf("No block copier for the video copy\n");
  destination.FreeVideoChain(first);
  return 0;
}
