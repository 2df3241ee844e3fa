// SPDX-License-Identifier: GPL-3.0-or-later
// The mount table: which file system holds a path, and which block devices are mounted.
#pragma once

#include <string>
#include <vector>

struct MountEntry {
  unsigned major = 0, minor = 0;  // device of the mounted file system
  std::string mountPoint;
  std::string fsType;
  std::string source;
};

// Parses /proc/self/mountinfo text (octal escapes such as \040 undone). Bad lines are skipped.
std::vector<MountEntry> ParseMountInfo(const std::string& text);
// The system's table, or the text given to SetMountInfoForTesting.
std::vector<MountEntry> ReadMountTable();
void SetMountInfoForTesting(const std::string& text);  // "" restores the system's

// The mount point (ending in '/') of the volume that holds the path; the nearest existing
// folder of a path that does not exist yet decides. "/" when nothing matches.
std::string GetVolumeRootOfPath(const std::string& path);
// The file-system type of that volume ("ext4"); "" when it cannot be told.
std::string GetFileSystemOfPath(const std::string& path);
