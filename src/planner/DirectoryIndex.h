// SPDX-License-Identifier: GPL-3.0-or-later
// A directory read once and indexed by name, for the root directory that the recording scan
// asks about once per planner record.
#pragma once

#include "planner/DirectoryLookup.h"

#include <string>
#include <unordered_map>

// Answers as CDirectoryLookup::Find does (first entry of a name from entry 0, case-insensitive on
// "%-11.11s" of the names, deleted entries included, the same end rules), but walks the directory
// only once, at the first question.
class CDirectoryIndex {
 public:
  CDirectoryIndex(IXtvVolume& volume, uint32_t firstCluster) : m_lookup(volume, firstCluster) {}
  bool Find(const std::string& name11, RawDirEntry* found);
  // The key both sides are compared by: "%-11.11s", upper case.
  static std::string Key(const std::string& name);

 private:
  void Build();

  CDirectoryLookup m_lookup;
  bool m_built = false;
  std::unordered_map<std::string, RawDirEntry> m_entries;
};
