// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Clock.h"

#include <ctime>
#include <mutex>

namespace {
std::mutex g_clockMutex;
std::function<int64_t()> g_clock;
}  // namespace

int64_t NowSeconds() {
  {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    // The replacement runs with the mutex held, so it must not itself call NowSeconds or
    // SetClockForTesting: std::mutex cannot be locked again by its owner.
    if (g_clock) return g_clock();
  }
  return static_cast<int64_t>(std::time(nullptr));
}

void SetClockForTesting(std::function<int64_t()> clock) {
  std::lock_guard<std::mutex> lock(g_clockMutex);
  g_clock = std::move(clock);
}
