// SPDX-License-Identifier: GPL-3.0-or-later
#include "xtvfs/EventSet.h"

// Keeps one flag per event under a single mutex: Set raises a flag and wakes the waiters, and
// WaitAny rescans its list after each wake, sleeping again if another thread consumed the event
// first.
void CEventSet::Set(size_t event) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set[event] = true;
  }
  // Waiters for different events share this condition variable, so waking just one could pick a
  // thread that waits for something else.
  m_changed.notify_all();
}

void CEventSet::Reset(size_t event) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_set[event] = false;
}

void CEventSet::ResetAll() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_set.assign(m_set.size(), false);
}

void CEventSet::Wait(size_t event) { WaitAny({event}); }

size_t CEventSet::WaitAny(std::initializer_list<size_t> events) {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (true) {
    for (size_t event : events) {
      if (m_set[event]) {
        m_set[event] = false;
        return event;
      }
    }
    m_changed.wait(lock);
  }
}
