// SPDX-License-Identifier: GPL-3.0-or-later
// The window's progress display: the current-item and overall bars, the time text and the status
// line. Jobs write it from their thread; the values are kept here (GetPos never waits for the UI
// thread) and the widgets follow through one queued update at a time, so a copy is never slowed
// by painting.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <mutex>

#include "app/Progress.h"

class QLabel;
class QProgressBar;

class CQtProgressDisplay : public QObject, public IProgressDisplay {
  Q_OBJECT
 public:
  CQtProgressDisplay(QProgressBar* current, QProgressBar* overall, QLabel* time, QLabel* status,
                     QObject* parent = nullptr);
  void SetRange(ProgressBar bar, uint32_t lower, uint32_t upper) override;
  void SetPos(ProgressBar bar, uint32_t pos) override;
  uint32_t GetPos(ProgressBar bar) const override;
  uint32_t GetUpper(ProgressBar bar) const override;
  void SetTimeText(const std::string& text) override;
  void SetStatusText(const std::string& text) override;
  ProgressSnapshot Snapshot() const;
  // Brings the widgets up to date now (UI thread).
  void Apply();

 private:
  void Changed();
  QPointer<QProgressBar> m_bars[2];
  QPointer<QLabel> m_time, m_status;
  mutable std::mutex m_mutex;
  ProgressSnapshot m_state;
  std::atomic<bool> m_pending{false};
};

// A bar's range scaled to what QProgressBar holds (int), keeping the ratio.
int ScaledBarValue(uint32_t value, uint32_t upper);
