// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a source disk's planner: choosing and loading the planner file from the root
// directory, recognising its layout, and building the drive's recording list from its records.
#pragma once

#include <vector>

#include "planner/DirectoryLookup.h"
#include "planner/XtvVolume.h"
#include "xtvfs/XtvLayout.h"
#include "xtvfs/RecordingList.h"

// The background task the scan runs on: progress for the wait window, and the short pause every
// 100 records that keeps the window responsive.
class IPlannerScanTask {
 public:
  virtual ~IPlannerScanTask() = default;
  // 0..100; dropped by the task when its window is gone or a stop was requested.
  virtual void SetProgress(int percent) = 0;
  // Sleeps by default.
  virtual void Pause(unsigned milliseconds);
  // Polled before each record: true ends the scan with no usable planner (an empty list).
  virtual bool StopRequested() const { return false; }
};

// 1: the planner was read (the list may be empty); 0: no usable planner; -1: the root holds
// "FSN_DATA" (a newer EPG whose planner is not read). platformSetting is the XTV platform setting
// (0..7) whose layout rows are tried. Sets the drive's layout, byte order and recording list.
int ReadPlannerRecordings(IXtvVolume& volume, int platformSetting, IPlannerScanTask* task);

// What trying every platform found, for a planner that no row of the setting matches.
struct PlatformSearch {
  bool tried = false;  // no row of the setting matched, so the other platforms' rows were tried
  // The first matching row of each other platform, in platform order.
  std::vector<const XtvLayout*> matches;
  // The row used: the first match, when every match agrees on the video cluster size and the
  // file-area base; nullptr when none matched or they disagree (the scan then gives 0).
  const XtvLayout* chosen = nullptr;
};
// The same; when no row of platformSetting matches and search is given, the rows of every other
// platform are tried and *search says what came of it.
int ReadPlannerRecordings(IXtvVolume& volume, int platformSetting, IPlannerScanTask* task, PlatformSearch* search);

// A recording directory's stream and extent files as the scan finds them: "<name>STR" (or that
// name marked deleted by the box, streamDeleted), else "STREAM  STR"; and the extent file named
// as the stream is. False when either is missing.
struct RecordingDirFiles {
  RawDirEntry stream, extent;
  bool streamDeleted = false;
};
bool FindRecordingFiles(const RawDirEntry& directory, IXtvVolume& volume, RecordingDirFiles* files);

// True when the recording directory holds a stream file and a sound extent file; fills the
// entry's video start cluster and video cluster count.
bool ValidateRecordingDirectory(const RawDirEntry& directory, IXtvVolume& volume, RecordingEntry& entry);
