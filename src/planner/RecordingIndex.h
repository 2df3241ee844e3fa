// SPDX-License-Identifier: GPL-3.0-or-later
// The recording list indexed by directory name, so that the scan and the copy find a recording
// without walking the whole list.
#pragma once

#include "xtvfs/RecordingList.h"

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

// Finds as CRecordingList::Find does: leading spaces of the asked name ignored, case-insensitive
// on the 11-character names, and of several entries with one name the last in list order. The
// list and the index must change together: Add each appended entry, Update an entry after its
// directory changed, Remove an entry before it leaves the list.
class CRecordingIndex {
 public:
  CRecordingIndex() = default;
  // Indexes every entry of a list, in order.
  explicit CRecordingIndex(const CRecordingList& list);
  RecordingEntry* Find(const std::string& name) const;
  // An entry just appended to the list (it is the last in list order).
  void Add(RecordingEntry& entry);
  // Files the entry under its current directory name.
  void Update(RecordingEntry& entry);
  void Remove(const RecordingEntry& entry);

 private:
  struct Place {
    std::string key;
    uint64_t order;
  };
  // Entries by key, ordered by their place in the list.
  std::unordered_map<std::string, std::map<uint64_t, RecordingEntry*>> m_byKey;
  std::unordered_map<const RecordingEntry*, Place> m_places;
  uint64_t m_next = 0;
};
