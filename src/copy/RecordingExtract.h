// SPDX-License-Identifier: GPL-3.0-or-later
// Writing recordings' video streams out of a disk as .ts files, without restoring it. A stream
// plays on a computer only when its channel was free-to-air; otherwise it is a faithful copy of
// what the box stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "copy/RecordingFiles.h"
#include "xtvfs/ChainReader.h"

class CJob;
class CXtvDrive;

// Bytes of a stream read and written at a time: a multiple of 1 MiB, so that every write of a
// stream but its last starts and ends on a 1 MiB boundary of the file and goes direct whole, and
// within the largest single transfer (kMaxTransferSectors), so that a run of clusters is one read.
constexpr uint64_t kExtractPieceBytes = 11u << 20;

// Writes each recording's stream (OpenRecordingStream) into folder under its file name, made
// unique among the files already there, each file created by CreateNewUserFile. The next piece
// is read while the last is written, and a file counts as written once it is flushed. Progress:
// the current bar in video clusters of the recording, the overall bar over all of them, and the
// status text. mode Prompted leaves failing sectors to the retry prompts. The drive works for job
// meanwhile: its stop ends the extraction between two reads, its port asks about failing sectors,
// its display shows the progress. Returns how many failed (each logged and in *failures as
// "name: reason"; a file not completed is removed); written gets the paths written. Recordings not
// reached because of a stop are in neither.
int ExtractRecordings(CJob& job, CXtvDrive& drive, const std::vector<DiskRecording>& chosen, const std::string& folder,
                      ChainReadMode mode, std::vector<std::string>* written, std::vector<std::string>* failures);
