// SPDX-License-Identifier: GPL-3.0-or-later
// What the backup benchmarks share: a cold page cache, a timed backup job between two image
// paths, a timed shell command, the median of interleaved rounds and the load they ran under.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A fixture disk at path of eight recordings holding at least videoBytes of video between them;
// the bytes they hold, 0 on failure (logged to standard error).
uint64_t MakeVideoSource(const std::string& path, uint64_t videoBytes);

// Writes the page cache back and drops it (needs root; without it the caches stay warm).
void DropPageCache();

struct TimedRun {
  bool ok = false;
  double seconds = 0;
  double cpuSeconds = 0;  // user + system time of this process during the run
};

// A backup job of the image or block device at sourcePath into a new image at backupPath, from a cold page
// cache, timed from the job's start to the image's flush; verify reads the copy back as well.
TimedRun TimedBackup(const std::string& sourcePath, const std::string& backupPath, bool verify = false);

// Every recording of the image at sourcePath extracted into folder (made afresh), from a cold
// page cache, timed from the disk's opening to the last file's flush.
TimedRun TimedExtract(const std::string& sourcePath, const std::string& folder);

// The streams of every recording of the image at sourcePath, extracted through scratchFolder
// (removed again) and joined into one file at outPath: the bytes a backup or an extraction moves.
bool JoinStreams(const std::string& sourcePath, const std::string& scratchFolder, const std::string& outPath);

// A loop device over path ("" when none could be made), and its removal.
std::string AttachLoopDevice(const std::string& path);
void DetachLoopDevice(const std::string& device);

// A shell command from a cold page cache, timed.
TimedRun TimedCommand(const std::string& command);

double Median(std::vector<double> values);

// The one-minute load average, for the figures printed beside it.
double LoadAverage();
