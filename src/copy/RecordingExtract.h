// SPDX-License-Identifier: GPL-3.0-or-later
// Getting recordings off a disk or image without restoring it: opening a disk for reading only,
// and writing recordings' video streams out as .ts files. A stream plays on a computer only when
// its channel was free-to-air; otherwise it is a faithful copy of what the box stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "copy/RecordingFiles.h"
#include "xtvfs/ChainReader.h"

class CXtvDrive;

// Opens DISK for reading only: a drive number, a block device path or an image file. False with
// *error (the system's reason).
bool OpenDiskForReading(CXtvDrive& drive, const std::string& disk, std::string* error);

// Probes the open disk and reads its planner with the platform setting (0..7). False with *error.
bool ReadDiskRecordings(CXtvDrive& drive, int platform, std::vector<DiskRecording>* recordings, std::string* error);

// Bytes of a stream read and written at a time: a multiple of 1 MiB, so that every write of a
// stream but its last starts and ends on a 1 MiB boundary of the file and goes direct whole.
constexpr uint64_t kExtractPieceBytes = 12u << 20;

// Writes each recording's stream into folder under its file name (made unique among the files
// already there), reading only the stream's own clusters in chain order. Progress: the current bar
// in video clusters of the recording, the overall bar over all of them, and the status text.
// mode Prompted leaves failing sectors to the retry prompts. Returns how many failed (each logged
// and in *failures as "name: reason"); written gets the paths written.
int ExtractRecordings(CXtvDrive& drive, const std::vector<DiskRecording>& chosen, const std::string& folder,
                      ChainReadMode mode, std::vector<std::string>* written, std::vector<std::string>* failures);
