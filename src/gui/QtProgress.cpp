// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/QtProgress.h"

#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>

#include "gui/UiThread.h"

// Keeps progress values under a mutex and copies them to the Qt widgets on the UI thread. Each
// setter stores its value, releases the lock and calls Changed, which applies at once on the UI
// thread or else queues one Apply for many writes. The lock must be released first, because Apply
// takes the same mutex through Snapshot.
int ScaledBarValue(uint32_t value, uint32_t upper) {
  // Ranges above INT_MAX (sector counts of big disks) are shown in units of 2^k.
  int shift = 0;
  while ((upper >> shift) > 0x7FFFFFFFu) ++shift;
  return static_cast<int>(value >> shift);
}

CQtProgressDisplay::CQtProgressDisplay(QProgressBar* current, QProgressBar* overall, QLabel* time, QLabel* status,
                                       QObject* parent)
    : QObject(parent), m_bars{current, overall}, m_time(time), m_status(status) {}

void CQtProgressDisplay::SetRange(ProgressBar bar, uint32_t lower, uint32_t upper) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state.lower[int(bar)] = lower;
    m_state.upper[int(bar)] = upper;
  }
  Changed();
}

void CQtProgressDisplay::SetPos(ProgressBar bar, uint32_t pos) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state.pos[int(bar)] = pos;
  }
  Changed();
}

uint32_t CQtProgressDisplay::GetPos(ProgressBar bar) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state.pos[int(bar)];
}

uint32_t CQtProgressDisplay::GetUpper(ProgressBar bar) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state.upper[int(bar)];
}

void CQtProgressDisplay::SetTimeText(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state.timeText = text;
  }
  Changed();
}

void CQtProgressDisplay::SetStatusText(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state.statusText = text;
  }
  Changed();
}

ProgressSnapshot CQtProgressDisplay::Snapshot() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_state;
}

void CQtProgressDisplay::Changed() {
  if (OnUiThread()) {
    Apply();
    return;
  }
  if (m_pending.exchange(true)) return;  // an update is on its way and will read the latest values
  QMetaObject::invokeMethod(this, [this] { Apply(); }, Qt::QueuedConnection);
}

void CQtProgressDisplay::Apply() {
  // Cleared before the snapshot: a write that comes after it then queues a new update instead of
  // being lost.
  m_pending = false;
  const ProgressSnapshot s = Snapshot();
  for (int i = 0; i < 2; ++i) {
    if (!m_bars[i]) continue;
    // A lower bound above the upper one is pulled down, since qBound needs its minimum not to
    // exceed its maximum.
    const uint32_t lower = qMin(s.lower[i], s.upper[i]);
    m_bars[i]->setRange(ScaledBarValue(lower, s.upper[i]), ScaledBarValue(s.upper[i], s.upper[i]));
    m_bars[i]->setValue(ScaledBarValue(qBound(lower, s.pos[i], s.upper[i]), s.upper[i]));
  }
  if (m_time) m_time->setText(QString::fromStdString(s.timeText));
  if (m_status) m_status->setText(QString::fromStdString(s.statusText));
}
