// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: "0 seconds remaining" shown before anything is known, an estimate that jumps with every
// burst of the disks (26 s, 12 s, 21 s), or one that never catches up with a slower disk.
#include "app/TimeEstimate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

TEST(TimeEstimate, NoneUntilThereIsSomethingToGoOn) {
  struct Case {
    const char* name;
    double seconds;
    uint64_t done, total;
    int64_t remaining;
  } cases[] = {
      {"first second", 1, 500, 10000, -1},
      {"just before the first estimate", 2.9, 500, 10000, -1},
      {"nothing done yet", 10, 0, 10000, -1},
      {"no total", 10, 500, 0, -1},
      {"first estimate", 3, 300, 10000, 97},
      {"finished", 2, 10000, 10000, 0},
  };
  for (const Case& c : cases) {
    CTimeEstimate estimate;
    estimate.Add(c.seconds, c.done, c.total);
    EXPECT_EQ(estimate.Remaining(), c.remaining) << c.name;
  }
}

// A job at 100 units a second that ends at 10,000: what is left, second by second.
TEST(TimeEstimate, ASteadySpeedCountsDownExactly) {
  CTimeEstimate estimate;
  for (int t = 1; t <= 99; ++t) {
    estimate.Add(t, 100ull * t, 10000);
    if (t >= 3) EXPECT_EQ(estimate.Remaining(), 100 - t) << t;
  }
}

// Bursts: 180 units in one second, 20 in the next, on average 100 a second. The shown time counts
// down about a second a second and stays near the truth instead of swinging with each burst.
TEST(TimeEstimate, BurstsDoNotMakeItJump) {
  CTimeEstimate estimate;
  uint64_t done = 0;
  int64_t previous = -1;
  for (int t = 1; t <= 180; ++t) {
    done += t % 2 ? 180 : 20;
    estimate.Add(t, done, 20000);
    const int64_t now = estimate.Remaining();
    // The first seconds settle the measure; from then on it only counts down.
    if (t > 10 && previous >= 0) {
      EXPECT_LE(now, previous + 1) << t;  // never up by more than the rounding
      EXPECT_GE(now, previous - 4) << t;  // never down by more than a few seconds at once
    }
    const double truth = (20000.0 - static_cast<double>(done)) / 100;
    if (t >= 30) EXPECT_LT(std::fabs(static_cast<double>(now) - truth), truth * 0.1 + 3) << t;
    previous = now;
  }
}

// The disk slows to half speed: the estimate follows within well under a minute.
TEST(TimeEstimate, ItFollowsAChangeOfSpeed) {
  CTimeEstimate estimate;
  uint64_t done = 0;
  for (int t = 1; t <= 200; ++t) {
    done += t <= 60 ? 100 : 50;
    estimate.Add(t, done, 30000);
    const double truth = (30000.0 - static_cast<double>(done)) / (t <= 60 ? 100 : 50);
    if (t >= 120) EXPECT_LT(std::fabs(static_cast<double>(estimate.Remaining()) - truth), truth * 0.05 + 2) << t;
  }
}

TEST(TimeEstimate, ABarThatFallsBackIsNoProgressAndAStallLetsItGrow) {
  CTimeEstimate estimate;
  for (int t = 1; t <= 10; ++t) estimate.Add(t, 100ull * t, 10000);
  EXPECT_EQ(estimate.Remaining(), 90);
  estimate.Add(11, 200, 10000);  // a bar set back: taken as 1,000 done, nothing more
  const int64_t afterFall = estimate.Remaining();
  EXPECT_GE(afterFall, 89);
  for (int t = 12; t <= 40; ++t) estimate.Add(t, 1000, 10000);
  EXPECT_GT(estimate.Remaining(), afterFall);  // nothing moves: the time left does not shrink to 0
}

}  // namespace
