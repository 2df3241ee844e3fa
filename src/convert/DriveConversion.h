// SPDX-License-Identifier: GPL-3.0-or-later
// The drive conversion job: locks a disk, walks its whole directory tree and converts every data
// file it recognises to the byte order opposite to the planner's. Progress goes to the program's
// progress display; the abort request is polled between directory entries only, so no file is
// ever left half converted.
#pragma once

#include "planner/PlannerFormat.h"
#include "planner/XtvVolume.h"

#include <cstdint>
#include <string>

class CJob;
struct ConversionJournal;

// How a conversion job ended. The job's messages are logged and shown before it returns.
enum class ConvertOutcome {
  Success,     // "Drive Conversion Successful."
  LockFailed,  // "Error locking drive."; nothing was changed
  // A data file cannot be converted (each named with its reason in the box shown): nothing was
  // changed, so that the disk never ends up with files of both byte orders.
  Unconvertible,
  Failed,      // "Error converting files.": the root directory could not be read, or the
               // converted files could not be flushed to the disk (the journal is kept)
  Aborted      // the job's stop was seen; files already converted stay converted
};

// The caption and notes a front end shows after a successful conversion.
extern const char kConversionCompleteCaption[];
extern const char kConversionCompleteNotes[];

// The job on the caller's thread, the volume's drive working for job (one that works for another
// job is refused as LockFailed): the files are converted from the drive's planner byte order to
// the other one, and the drive's own byte order (dataByteOrder) is not changed. Every data file is
// first read and converted in memory only; when one cannot be converted nothing is written
// (Unconvertible). A file already in the target order is left as it is. The job's stop ends it
// between two files; its port shows the error boxes.
ConvertOutcome ConvertDrive(CJob& job, IXtvVolume& volume);

// The journal a conversion keeps (see ConversionJournal.h): each file is recorded, flushed, before
// and after its chain is written back; the journal is removed when the conversion ends complete and
// the disk has been flushed.
struct ConvertJournalOptions {
  std::string path, identity;  // path "" keeps no journal
  // Finishing the conversion this journal records: its target, and its files skipped when their
  // chain already holds the converted bytes.
  const ConversionJournal* finish = nullptr;
};
ConvertOutcome ConvertDrive(CJob& job, IXtvVolume& volume, const ConvertJournalOptions& journal);

// Whether the files a journal records are this volume's: each holds its bytes from before or after
// its conversion (only one begun and cut short may hold neither), and at least one does. For a
// journal found by a name that other disks may share.
bool JournalFilesAreOnVolume(IXtvVolume& volume, const ConversionJournal& journal);

// Converts one directory and everything below it, from the byte order other than target to
// target. depth 1 drives the overall bar, deeper levels the current-item bar. 1 when the
// directory was walked to its end, 0 when it could not be read or the job was aborted. A
// sub-directory leading back to the root or to a directory already walked, and a file whose chain
// was already converted, are skipped (logged).
int ConvertDirectory(uint32_t cluster, IXtvVolume& volume, int depth, const std::string& name, ByteOrder target);

// Reads one file, converts it with the converter its name selects and writes it back in one
// chain write when the converter succeeded. entry is the file's 32-byte directory entry.
void ConvertFile(IXtvVolume& volume, const std::string& displayName, const uint8_t* entry, ByteOrder target);

// Which converter a display name selects (case-insensitive).
enum class FileConverter { None, Ext, Map, Db3, SetupDat, Dbf };
FileConverter SelectConverter(const std::string& displayName);
