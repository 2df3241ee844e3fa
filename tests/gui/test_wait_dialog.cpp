// SPDX-License-Identifier: GPL-3.0-or-later
// The wait window runs its callback on a worker while the UI thread keeps serving it: results,
// text and progress arrive, a stop waits for the worker instead of abandoning it, and a worker's
// blocking call into the UI thread cannot deadlock.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <thread>

#include "GuiTestUtil.h"
#include "gui/UiThread.h"
#include "gui/WaitDialog.h"

TEST(WaitDialog, ResultsOfTheCallback) {
  struct Case {
    bool returns;
    int expected;
  } cases[] = {{true, CWaitDialog::kSucceeded}, {false, CWaitDialog::kFailed}};
  for (const Case& c : cases) {
    CWaitDialog dialog(nullptr, [&](CWaitTask&) { return c.returns; }, nullptr, "Please Wait..", true);
    EXPECT_EQ(dialog.Show(), c.expected);
    EXPECT_EQ(dialog.Show(), c.expected);  // shown again
  }
}

TEST(WaitDialog, TextAndProgressAreShownWhileTheWorkerWaits) {
  std::atomic<bool> release{false};
  CWaitDialog dialog(
      nullptr,
      [&](CWaitTask& task) {
        task.SetText("Scanning drive 1 of 2...");
        task.SetProgress(50);
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return true;
      },
      nullptr, "", false);
  bool seen = false, cancelHidden = false;
  WhenOpen<CWaitDialog>([&](CWaitDialog* d) {
    cancelHidden = !d->CancelButton()->isVisible();
    seen = WaitUntil([&] { return d->TextLabel()->text() == "Scanning drive 1 of 2..." && d->ProgressBar()->value() == 50; });
    // Without cancel, Escape and the close box do nothing.
    QTest::keyClick(d, Qt::Key_Escape);
    d->close();
    release = true;
  });
  EXPECT_EQ(dialog.Show(), CWaitDialog::kSucceeded);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(cancelHidden);
}

TEST(WaitDialog, CancelWaitsForTheWorker) {
  std::atomic<bool> working{false}, stopSeen{false}, returned{false}, looked{false};
  CWaitDialog dialog(
      nullptr,
      [&](CWaitTask& task) {
        working = true;
        // Bounded, so that a lost click fails the test instead of hanging it.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!task.Terminate() && std::chrono::steady_clock::now() < giveUp)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stopSeen = task.Terminate();
        // A slow last step, until the test has looked: the window must not close before it ends.
        while (!looked && std::chrono::steady_clock::now() < giveUp)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        task.SetText("too late");
        returned = true;
        return true;
      },
      nullptr, "Please Wait..", true);
  // The work's own stop hears each stop request once, on this thread.
  int onStops = 0;
  const Qt::HANDLE uiThread = QThread::currentThreadId();
  dialog.SetOnStop([&] { onStops += QThread::currentThreadId() == uiThread ? 1 : 100; });
  QString textAfterCancel;
  bool openWhileWorking = false;
  WhenOpen<CWaitDialog>([&](CWaitDialog* d) {
    // A stop asked before the worker's thread runs skips the callback; this case is the one
    // where the worker is already busy.
    WaitUntil([&] { return working.load(); });
    QTest::mouseClick(d->CancelButton(), Qt::LeftButton);
    textAfterCancel = d->TextLabel()->text();
    WaitUntil([&] { return stopSeen.load(); });
    QTest::qWait(300);  // time for the window to close, were it to close too soon
    openWhileWorking = d->isVisible() && !returned;
    looked = true;
  }, 60000);
  EXPECT_EQ(dialog.Show(), CWaitDialog::kStopped);
  EXPECT_TRUE(returned);  // Show returned only after the worker did
  EXPECT_EQ(textAfterCancel, "Termination Initiated..");
  EXPECT_TRUE(openWhileWorking);
  EXPECT_EQ(dialog.TextLabel()->text(), "Termination Initiated..");  // the late text was dropped
  EXPECT_EQ(onStops, 1);
}

TEST(WaitDialog, WorkerCallsIntoTheUiThread) {
  QLabel label;
  Qt::HANDLE uiThread = QThread::currentThreadId();
  Qt::HANDLE ranOn = nullptr;
  CWaitDialog dialog(
      nullptr,
      [&](CWaitTask& task) {
        RunOnUiThread([&] {
          label.setText("from the worker");
          ranOn = QThread::currentThreadId();
        });
        return task.RunModal([] { return 7; }) == 7;
      },
      nullptr, "", false);
  EXPECT_EQ(dialog.Show(), CWaitDialog::kSucceeded);
  EXPECT_EQ(label.text(), "from the worker");
  EXPECT_EQ(ranOn, uiThread);
}

TEST(WaitDialog, LongTitleIsCut) {
  CWaitDialog dialog(nullptr, [](CWaitTask&) { return true; }, nullptr, std::string(300, 'x'), false);
  EXPECT_EQ(dialog.windowTitle().size(), 255);
}
