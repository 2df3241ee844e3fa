// SPDX-License-Identifier: GPL-3.0-or-later
// The window's progress display follows a job's writes from its thread: bars, time text and
// status line show the last values, and ranges beyond an int still show the right fraction.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <thread>

#include "GuiTestUtil.h"
#include "gui/QtProgress.h"

TEST(QtProgressDisplay, WorkerWritesReachTheWidgets) {
  QProgressBar current, overall;
  QLabel time, status;
  CQtProgressDisplay display(&current, &overall, &time, &status);
  std::thread worker([&] {
    display.SetRange(ProgressBar::Current, 0, 200);
    display.SetRange(ProgressBar::Overall, 0, 4000000000u);
    for (uint32_t i = 0; i <= 100; ++i) display.SetPos(ProgressBar::Current, i);
    display.SetPos(ProgressBar::Overall, 3000000000u);
    display.SetTimeText("2 minutes remaining");
    display.SetStatusText("Copying recording 3 of 6...");
    EXPECT_EQ(display.GetPos(ProgressBar::Current), 100u);
    EXPECT_EQ(display.GetUpper(ProgressBar::Overall), 4000000000u);
  });
  worker.join();
  ASSERT_TRUE(WaitUntil([&] { return status.text() == "Copying recording 3 of 6..."; }));
  EXPECT_EQ(current.value(), 100);
  EXPECT_EQ(current.maximum(), 200);
  EXPECT_NEAR(double(overall.value()) / overall.maximum(), 0.75, 0.001);
  EXPECT_EQ(time.text(), "2 minutes remaining");
}
