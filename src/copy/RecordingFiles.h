// SPDX-License-Identifier: GPL-3.0-or-later
// The recordings of a disk as files: where each stream lies, and the file name it gets outside
// the box ("YYYY-MM-DD HHMM Channel - Title.ts"), made safe for any file system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xtvfs/ChainReader.h"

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
  uint8_t streamEntry[32] = {};  // the directory entry of its video stream (a deleted one restored)
  uint32_t streamFirst = 0;
  uint64_t streamSize = 0;        // from the entry (40 bits)
  bool streamRecovered = false;   // the box had marked the stream's entry deleted
  std::vector<uint8_t> extents;   // the extent file's records, as stored
  std::string problem;            // why the recording has no stream to read; empty when it has one
};

// Every recording of the planner's list, in its order, with unique file names, each with its
// stream and extent files found as the recording scan finds them (a stream the box marked
// deleted is taken, as a copy recovers it). A recording whose directory or files are missing
// keeps its place with the reason in problem (logged). False, with *error, when the root
// directory cannot be read.
bool ListDiskRecordings(CXtvDrive& drive, std::vector<DiskRecording>* recordings, std::string* error);

// Opens the recording's stream for reading: its VFAT chain, or, where the chain cannot be walked
// or disagrees with the extent file on the length, the clusters the extent file names (the
// chain a copy's repair would build; the disk's tables are not changed). False, with *error
// (why the stream cannot be read), for a recording with a problem or neither a chain nor extents
// to read. *fromExtents tells which was used.
bool OpenRecordingStream(CXtvDrive& drive, const DiskRecording& recording, ChainReadMode mode, CChainReader* reader,
                         std::string* error, bool* fromExtents = nullptr);
