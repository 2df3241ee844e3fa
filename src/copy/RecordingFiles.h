// SPDX-License-Identifier: GPL-3.0-or-later
// The recordings of a disk as files: where each stream lies, and the file name it gets outside
// the box ("YYYY-MM-DD HHMM Channel - Title.ts"), made safe for any file system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CXtvDrive;
struct RecordingEntry;

// A name part made safe: path separators, control characters and the characters other file
// systems refuse (< > : " | ? * \) become '_', a leading dot becomes '_', trailing dots and spaces
// go, and the result is cut to maxBytes without splitting a UTF-8 sequence. Never empty.
std::string MakeSafeFileName(const std::string& name, size_t maxBytes = 200);

// "YYYY-MM-DD HHMM Channel - Title.ts" from the planner's texts, made safe (not yet unique).
std::string RecordingFileName(const RecordingEntry& entry);

// Makes name unique in used (adding " (2)", " (3)" ... before the extension) and records it.
std::string MakeUniqueName(const std::string& name, std::vector<std::string>& used);

struct DiskRecording {
  const RecordingEntry* entry = nullptr;
  std::string fileName;          // unique among the disk's recordings
  std::string directory;         // the recording directory's 11-character name
  uint8_t streamEntry[32] = {};  // the directory entry of its video stream
  uint32_t streamFirst = 0;
  uint64_t streamSize = 0;  // from the entry (40 bits)
};

// The planner's recordings whose directory holds a video stream, in planner order, with unique
// file names. Recordings without a directory or stream are logged and left out. False, with
// *error, when the root directory cannot be read.
bool ListDiskRecordings(CXtvDrive& drive, std::vector<DiskRecording>* recordings, std::string* error);
