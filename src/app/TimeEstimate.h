// SPDX-License-Identifier: GPL-3.0-or-later
// The time a job has left, from its progress over time: none until there is something to go on,
// then an estimate that counts down steadily and follows a change of speed within seconds rather
// than jumping with every burst or stall of the disks.
#pragma once

#include <cstdint>
#include <deque>
#include <utility>

class CTimeEstimate {
 public:
  // The job's progress at a moment: seconds of work since it began (without the time it waited for
  // the user), and done of total in any unit (bytes, or a bar's steps). A done that falls back is
  // taken as no progress.
  void Add(double seconds, uint64_t done, uint64_t total);
  // Whole seconds left, or -1 while there is no estimate: before kFirstEstimateSeconds of work,
  // before anything is done, or without a total.
  int64_t Remaining() const;

  static constexpr double kFirstEstimateSeconds = 3;

 private:
  std::deque<std::pair<double, uint64_t>> m_samples;  // (seconds, done) over the speed window
  uint64_t m_done = 0;
  double m_smoothed = 0, m_last = 0;
  bool m_has = false, m_finished = false;
};
