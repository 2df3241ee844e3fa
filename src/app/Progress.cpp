// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Progress.h"

// Stores the progress values under one mutex and hands a copy of them to the listener after each
// change. The setters lock, store and end in Changed, which unlocks before it calls the listener
// on the setter's thread. The getters and Snapshot read under the same mutex.
void CProgressModel::SetListener(Listener listener) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_listener = std::move(listener);
}

// Must be a setter's last step, since the lock may be gone on return. Calling outside the lock
// lets the listener use the getters without deadlock; the copied listener stays valid if
// SetListener replaces it meanwhile.
void CProgressModel::Changed(std::unique_lock<std::mutex>& lock) {
  if (!m_listener) return;
  ProgressSnapshot copy = m_state;
  Listener listener = m_listener;
  lock.unlock();
  listener(copy);
}

// Both limits change under one lock and bring one call; the position is not clamped to them.
void CProgressModel::SetRange(ProgressBar bar, uint32_t lower, uint32_t upper) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_state.lower[static_cast<int>(bar)] = lower;
  m_state.upper[static_cast<int>(bar)] = upper;
  Changed(lock);
}

void CProgressModel::SetPos(ProgressBar bar, uint32_t pos) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_state.pos[static_cast<int>(bar)] = pos;
  Changed(lock);
}

uint32_t CProgressModel::GetPos(ProgressBar bar) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state.pos[static_cast<int>(bar)];
}

uint32_t CProgressModel::GetUpper(ProgressBar bar) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state.upper[static_cast<int>(bar)];
}

void CProgressModel::SetTimeText(const std::string& text) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_state.timeText = text;
  Changed(lock);
}

void CProgressModel::SetStatusText(const std::string& text) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_state.statusText = text;
  Changed(lock);
}

ProgressSnapshot CProgressModel::Snapshot() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state;
}
