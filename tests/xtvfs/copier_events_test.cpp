// SPDX-License-Identifier: GPL-3.0-or-later
// The copier's auto-reset events: a set event is consumed by exactly one wait, the first listed
// of several set events wins, and a hand-over between two threads loses no signal.
#include "xtvfs/EventSet.h"

#include <gtest/gtest.h>

#include <thread>

TEST(CopierEvents, AWaitConsumesTheEventAndTheFirstListedWins) {
  CEventSet events(3);
  events.Set(1);
  events.Set(1);  // not counted: still one pending wake-up
  events.Set(2);
  EXPECT_EQ(events.WaitAny({1, 2}), 1u);
  EXPECT_EQ(events.WaitAny({1, 2}), 2u) << "1 was consumed by the first wait";
  events.Set(0);
  events.Reset(0);
  events.Set(2);
  EXPECT_EQ(events.WaitAny({0, 2}), 2u) << "0 was reset";
  events.Set(0);
  events.Set(1);
  events.ResetAll();
  events.Set(1);
  EXPECT_EQ(events.WaitAny({0, 1}), 1u);
}

// The copier's protocol in miniature: the writer announces Free, the reader hands over values
// with Filled, and a Finish set after the last Free ends the writer with every value taken.
TEST(CopierEvents, HandOverBetweenThreadsLosesNothing) {
  enum { Free, Filled, Finish };
  CEventSet events(3);
  int slots[2] = {0, 0};
  long sum = 0;
  std::thread writer([&] {
    events.Set(Free);
    int j = 0;
    while (events.WaitAny({Filled, Finish}) == Filled) {
      sum += slots[j];
      j = 1 - j;
      events.Set(Free);
    }
  });
  int k = 0;
  for (int i = 1; i <= 20000; ++i) {
    // Slot k is free: the writer announced it finished with it before the last Free.
    slots[k] = i;
    events.Wait(Free);
    k = 1 - k;
    events.Set(Filled);
  }
  events.Wait(Free);
  events.Set(Finish);
  writer.join();
  EXPECT_EQ(sum, 20000L * 20001 / 2);
}
