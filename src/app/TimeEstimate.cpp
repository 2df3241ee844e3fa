// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TimeEstimate.h"

#include <algorithm>
#include <cmath>

namespace {
// The speed is measured over the last half minute; the estimate follows a new figure with a time
// constant of ten seconds.
constexpr double kSpeedWindow = 30;
constexpr double kFollowSeconds = 10;
}  // namespace

void CTimeEstimate::Add(double seconds, uint64_t done, uint64_t total) {
  done = std::max(done, m_done);
  m_done = done;
  m_finished = total > 0 && done >= total;
  m_samples.emplace_back(seconds, done);
  while (m_samples.size() > 2 && seconds - m_samples.front().first > kSpeedWindow) m_samples.pop_front();
  if (m_finished || total == 0 || done == 0 || seconds < kFirstEstimateSeconds) return;
  const auto& first = m_samples.front();
  double span = seconds - first.first;
  uint64_t progress = done - first.second;
  // Too short a window to measure (the first seconds): the average since the start.
  if (span < 1) {
    span = seconds;
    progress = done;
  }
  if (progress == 0 && !m_has) return;
  const double raw = progress == 0 ? 1e9 : static_cast<double>(total - done) * span / static_cast<double>(progress);
  if (!m_has) {
    m_smoothed = raw;
  } else {
    // What was left at the last estimate, less the time since, drawn towards the new figure.
    const double elapsed = std::max(0.0, seconds - m_last);
    const double projected = std::max(0.0, m_smoothed - elapsed);
    const double weight = std::min(1.0, elapsed / kFollowSeconds);
    m_smoothed = projected + weight * (raw - projected);
  }
  m_smoothed = std::min(m_smoothed, 1e9);
  m_last = seconds;
  m_has = true;
}

int64_t CTimeEstimate::Remaining() const {
  if (m_finished) return 0;
  return m_has ? static_cast<int64_t>(std::llround(m_smoothed)) : -1;
}
