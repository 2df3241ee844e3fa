// SPDX-License-Identifier: GPL-3.0-or-later
// Small source disks for the copy tests: an XTVFS volume on a memory image built with the
// destination-build steps, holding files, directories and recordings whose video clusters carry
// a pattern, and a reader that walks a copied volume back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "VolumeReader.h"
#include "copy/CopyJob.h"
#include "xtvfs/DirEntry.h"
#include "xtvfs/XtvDrive.h"

struct FixtureEntry {
  std::string name11;
  uint8_t attributes;
  uint32_t cluster;
  uint32_t size;
};

class CSourceDisk {
 public:
  // A volume from sector 63 over the given number of cylinders, UK layout, in memory or in a
  // new image file at imagePath.
  explicit CSourceDisk(uint32_t cylinders = 10, const XtvLayout* layout = &kXtvLayouts[0],
                       const std::string& imagePath = "");
  CXtvDrive& Drive() { return m_drive; }
  // Bytes on a new FFAT chain (first fit); returns its first cluster.
  uint32_t AddFile(const std::vector<uint8_t>& bytes);
  // A chain of consecutive video clusters, each filled with the pattern of (tag, index).
  uint32_t AddVideo(uint32_t clusters, uint8_t tag);
  // A sound extent file for a video of consecutive clusters from first.
  std::vector<uint8_t> ExtentFor(uint32_t first, uint32_t clusters) const;
  // A sub-directory with "." and ".." (parent 0 for the root) before the entries, or with the
  // entries alone.
  uint32_t AddDirectory(const std::vector<FixtureEntry>& entries, uint32_t parent = 0, bool dots = true);
  // The cluster the next one-cluster allocation takes.
  uint32_t NextFileCluster();
  // A recording directory "<name8>   " holding "<name8>STR" (video) and "<name8>EXT".
  FixtureEntry AddRecording(const std::string& name8, uint32_t clusters, uint8_t tag);
  // Writes the root: the "XTV_STR_DSK" label, then the entries.
  void SetRoot(const std::vector<FixtureEntry>& entries);
  // Links the free video runs, commits the tables, sets type 0x0C; returns the image bytes (none
  // for an image file).
  std::vector<uint8_t> Finish();

 private:
  void WriteDirectory(uint32_t cluster, const std::vector<FixtureEntry>& entries);
  CXtvDrive m_drive;
  class CMemorySectorIo* m_memory = nullptr;
};

// The pattern byte at offset i of video cluster `index` of a recording tagged `tag`.
uint8_t VideoPatternByte(uint8_t tag, uint32_t index, size_t offset);
std::vector<uint8_t> VideoPattern(uint8_t tag, uint32_t index, uint32_t clusterSectors);

// Probes bytes as an image on a memory disk: true when ProbeDrive gives 1.
bool OpenVolume(CXtvDrive& drive, const std::vector<uint8_t>& bytes);
// A recording-list entry for a directory.
RecordingEntry& ListRecording(CXtvDrive& drive, const std::string& directory, uint32_t clusters, bool mark = true);

// Whether the video chain from first is `clusters` long and holds the pattern of `tag`.
bool VideoMatches(CXtvDrive& drive, uint32_t first, uint32_t clusters, uint8_t tag);

// Bytes of a recognisable pattern.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed);

struct JobRun {
  CopyJobResult result = CopyJobResult::Failed;
  std::string error;
  std::vector<uint8_t> destinationBytes;
  bool sourceErrors = false;
  std::vector<uint32_t> copyStates;  // of the source's list entries, in order, at the job's end
};

// Runs a backup of the source bytes onto a memory image (under a fault layer) sized as the
// window sizes it, with no partition wait. prepare fills the source's recording list;
// configure may change the options and the destination's faults before the job. The job runs as
// job when given (its questions, progress and counters are the test's), else as a job of its own.
JobRun RunBackup(const std::vector<uint8_t>& sourceBytes, const std::function<void(CXtvDrive&)>& prepare,
                 const std::function<void(CopyJobOptions&, CFaultSectorIo&, CXtvDrive&)>& configure = nullptr,
                 CJob* job = nullptr);
