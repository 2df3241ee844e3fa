// SPDX-License-Identifier: GPL-3.0-or-later
#include "planner/DirectoryIndex.h"

#include <cctype>
#include <cstring>

// Answers name searches from a map filled by a single walk of the directory at the first Find. Key
// brings stored and requested names to the same form, so case does not matter. The walk is not
// repeated, so later changes on the disk stay unseen.
std::string CDirectoryIndex::Key(const std::string& name) {
  std::string key = FormatName11(name);
  for (char& c : key) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return key;
}

void CDirectoryIndex::Build() {
  m_built = true;
  for (uint64_t i = 0;; ++i) {
    const uint8_t* entry = m_lookup.EntryAt(i);
    // A zero first byte ends the directory, except in entry 0, which is indexed regardless.
    if (!entry || (i > 0 && entry[0] == 0x00)) return;
    std::string key = Key(std::string(reinterpret_cast<const char*>(entry), 11));
    // The first entry of a name is the one a search from entry 0 meets.
    auto [it, added] = m_entries.try_emplace(key);
    if (added) memcpy(it->second.raw, entry, 32);
  }
}

bool CDirectoryIndex::Find(const std::string& name11, RawDirEntry* found) {
  if (!m_built) Build();
  auto it = m_entries.find(Key(name11));
  if (it == m_entries.end()) return false;
  if (found) *found = it->second;
  return true;
}
