// SPDX-License-Identifier: GPL-3.0-or-later
#include "planner/RecordingIndex.h"

#include "planner/DirectoryIndex.h"

// Keeps two maps in step: one leads from a directory key to its entries sorted by order number,
// the other from an entry's address back to its key and number. Numbers only rise, so the highest
// under a key is the latest added. Entries are held by pointer and must not move in memory while
// indexed.
CRecordingIndex::CRecordingIndex(const CRecordingList& list) {
  for (size_t i = 0; i < list.Size(); ++i) Add(list[i]);
}

RecordingEntry* CRecordingIndex::Find(const std::string& name) const {
  size_t first = name.find_first_not_of(' ');
  auto it = m_byKey.find(CDirectoryIndex::Key(first == std::string::npos ? std::string() : name.substr(first)));
  if (it == m_byKey.end() || it->second.empty()) return nullptr;
  return it->second.rbegin()->second;
}

void CRecordingIndex::Add(RecordingEntry& entry) {
  // Adding an entry again moves it to the end instead of filing it twice.
  Remove(entry);
  Place place{CDirectoryIndex::Key(entry.directory), m_next++};
  m_byKey[place.key][place.order] = &entry;
  m_places[&entry] = place;
}

void CRecordingIndex::Update(RecordingEntry& entry) {
  auto it = m_places.find(&entry);
  if (it == m_places.end()) {
    Add(entry);
    return;
  }
  std::string key = CDirectoryIndex::Key(entry.directory);
  if (key == it->second.key) return;
  // The entry keeps its place in the list; only its name changes.
  auto old = m_byKey.find(it->second.key);
  old->second.erase(it->second.order);
  if (old->second.empty()) m_byKey.erase(old);
  // The old number goes along, so a renamed early entry still loses to a later one of the same
  // name.
  m_byKey[key][it->second.order] = &entry;
  it->second.key = key;
}

void CRecordingIndex::Remove(const RecordingEntry& entry) {
  auto it = m_places.find(&entry);
  if (it == m_places.end()) return;
  auto bucket = m_byKey.find(it->second.key);
  bucket->second.erase(it->second.order);
  if (bucket->second.empty()) m_byKey.erase(bucket);
  m_places.erase(it);
}
