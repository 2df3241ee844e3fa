// SPDX-License-Identifier: GPL-3.0-or-later
// Reads an XTVFS volume back through a drive's own chain readers, for checking what a job wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "xtvfs/DirEntry.h"
#include "xtvfs/XtvDrive.h"

// Reads a volume back through the drive's own chain readers.
class CVolumeReader {
 public:
  explicit CVolumeReader(CXtvDrive& drive) : m_drive(drive) {}
  // The directory's live entries up to its end marker (deleted ones included when asked).
  std::vector<XtvDirEntry> List(uint32_t cluster, bool withDeleted = false);
  bool Find(uint32_t directory, const std::string& name11, XtvDirEntry* found);
  // A file's bytes (its size), read along its chain.
  std::vector<uint8_t> ReadFile(const XtvDirEntry& entry);
  // The raw clusters of a directory.
  std::vector<uint8_t> ReadClusters(uint32_t first);
  // The clusters of the video chain from first, in order (empty when it leaves the video clusters).
  std::vector<uint32_t> VideoChain(uint32_t first);
  // Every FFAT chain starting at a directory entry stays before the video start.
  bool FileChainsBeforeVideo(uint32_t directory);

 private:
  CXtvDrive& m_drive;
};
