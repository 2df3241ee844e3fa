// SPDX-License-Identifier: GPL-3.0-or-later
#include "xtvfs/RecordingList.h"

#include "xtvfs/DirEntry.h"

#include <cctype>

namespace {
// Both names go through FormatName11 first, so the loop relies on it returning at least 11
// characters.
bool SameName11(const std::string& a, const std::string& b) {
  std::string x = FormatName11(a), y = FormatName11(b);
  for (size_t i = 0; i < 11; ++i)
    if (toupper(static_cast<unsigned char>(x[i])) != toupper(static_cast<unsigned char>(y[i]))) return false;
  return true;
}
}  // namespace

RecordingEntry* CRecordingList::Find(const std::string& name) const {
  size_t first = name.find_first_not_of(' ');
  // An empty or all-space name gives npos, which substr would answer with an exception, so the
  // search uses an empty string.
  std::string wanted = first == std::string::npos ? std::string() : name.substr(first);
  // The test comes before the decrement: three entries give i = 2, 1, 0, and an empty list ends at
  // once.
  for (size_t i = m_entries.size(); i-- > 0;)
    if (SameName11(m_entries[i]->directory, wanted)) return m_entries[i].get();
  return nullptr;
}

RecordingEntry& CRecordingList::Append() {
  m_entries.push_back(std::make_unique<RecordingEntry>());
  return *m_entries.back();
}

void CRecordingList::Remove(const RecordingEntry& entry) {
  for (size_t i = 0; i < m_entries.size(); ++i) {
    // Matched by address, so another entry with the same directory name stays.
    if (m_entries[i].get() != &entry) continue;
    // The view must hear of it before erase destroys the entry; the caller's reference dangles
    // afterwards.
    if (m_entries[i]->view) m_entries[i]->view->RemoveEntry(*m_entries[i]);
    m_entries.erase(m_entries.begin() + static_cast<long>(i));
    return;
  }
}

// Going through Remove tells each entry's view.
void CRecordingList::Clear() {
  while (!m_entries.empty()) Remove(*m_entries.back());
}

std::set<const RecordingEntry*> CRecordingList::Unmarked() const {
  std::set<const RecordingEntry*> unmarked;
  for (const auto& entry : m_entries)
    if (!entry->copyMark) unmarked.insert(entry.get());
  return unmarked;
}

// The 64-bit sum keeps 32-bit counts from wrapping.
uint64_t CRecordingList::KeptVideoClusters(const std::set<const RecordingEntry*>& leftOut) const {
  uint64_t sum = 0;
  for (const auto& entry : m_entries)
    if (!leftOut.count(entry.get())) sum += entry->videoClusterCount;
  return sum;
}

void SetCopyState(RecordingEntry& entry, uint32_t state) {
  // Stored first, so ShowEntry sees the new state.
  entry.copyState = state;
  if (entry.view) entry.view->ShowEntry(entry);
}

void ScrollIntoView(RecordingEntry& entry) {
  if (entry.view) entry.view->RevealEntry(entry);
}
