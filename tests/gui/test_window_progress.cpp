// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the window shows "0 seconds remaining" before it can know, hides the elapsed time, or ends
// a job with a Donate button as the default instead of a summary of what was written.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <atomic>

#include "FixtureImage.h"
#include "app/Clock.h"
#include "job/Job.h"
#include "MainWindowFixture.h"
#include "WindowDriver.h"

namespace {

TEST(WindowTimeLine, ElapsedAlwaysTheTimeLeftOnceEstimated) {
  struct Case {
    int64_t elapsed, remaining;
    const char* text;
  } cases[] = {
      {0, -1, "Elapsed: 0 seconds"},
      {65, -1, "Elapsed: 1 minute 5 seconds"},
      {65, 120, "Elapsed: 1 minute 5 seconds, 2 minutes remaining"},
      {3725, 0, "Elapsed: 1 hour 2 minutes, 0 seconds remaining"},
  };
  for (const Case& c : cases) EXPECT_EQ(CMainDialog::JobTimeText(c.elapsed, c.remaining), c.text);
}

class WindowProgressTest : public MainWindowTest {
 protected:
  void TearDown() override {
    MainWindowTest::TearDown();
    SetClockForTesting(nullptr);
  }
};

// The time line follows the job clock, leaves out the time a prompt was open, and gives the time
// left only once the estimate has something to go on.
TEST_F(WindowProgressTest, TheTimeLineFollowsTheJobClock) {
  std::atomic<int64_t> now{2000000};
  SetClockForTesting([&now] { return now.load(); });
  Open();
  QLabel* time = m_window->findChild<QLabel*>("timeRemaining");
  // A job of the window's session that runs until the test lets it end.
  std::atomic<bool> release{false};
  ASSERT_TRUE(m_window->Session().StartTask(SessionTask::Custom, [&](CWorkerTask&) {
    while (!release) std::this_thread::yield();
    return true;
  }));
  CJob* job = m_window->Session().Job();
  ASSERT_NE(job, nullptr);
  job->SetBytesTotal(1000000);
  now += 2;
  job->AddBytesDone(100000);
  m_window->UpdateJobTime();
  EXPECT_EQ(time->text(), "Elapsed: 2 seconds");
  now += 8;
  job->AddBytesDone(400000);
  m_window->UpdateJobTime();
  EXPECT_TRUE(time->text().startsWith("Elapsed: 10 seconds, ")) << time->text().toStdString();
  EXPECT_TRUE(time->text().endsWith(" remaining")) << time->text().toStdString();
  // A question of the job open for 60 of the next 65 seconds.
  job->Prompts().Timed([&] {
    now += 60;
    return 0;
  });
  now += 5;
  m_window->UpdateJobTime();
  EXPECT_TRUE(time->text().startsWith("Elapsed: 15 seconds, ")) << time->text().toStdString();
  release = true;
  m_window->Session().Wait();
}

TEST_F(WindowProgressTest, ABackupShowsItsElapsedTimeAndEndsWithItsSummary) {
  FixtureDiskInfo info = WriteFixtureImage(m_dir.file("sample.xtv"), FixtureOptions());
  std::atomic<int64_t> now{1000000};
  SetClockForTesting([&now] { return now.load(); });
  WindowOptions options = Options();
  options.partitionWaitMs = 3000;  // the job waits here while the clock is moved
  std::vector<std::pair<std::string, std::string>> ends;
  WindowHooks hooks;
  hooks.thankYou = [&](QWidget*, const std::string& caption, const std::string& message) {
    ends.push_back({caption, message});
  };
  Open(options, std::move(hooks));
  CBoxAnswerer answerer(ConfirmCopy);
  StartWith(m_dir.file("sample.xtv"));
  m_window->ChooseDestinationImage(m_dir.file("backup.xtv"));
  SelectRows(Table(), 2, 2);
  ASSERT_TRUE(ClickMenuItem(OpenGridMenu(Table(), 2), "Omit"));
  QLabel* time = m_window->findChild<QLabel*>("timeRemaining");
  QTest::mouseClick(StartButton(), Qt::LeftButton);
  ASSERT_TRUE(m_window->JobActive());
  // No estimate at the start, and never "0 seconds remaining" before there is one.
  EXPECT_EQ(time->text(), "Elapsed: 0 seconds");
  ASSERT_TRUE(WaitForJobEnd());
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].first, "Drive Backup Complete");
  const QString summary = QString::fromStdString(ends[0].second);
  EXPECT_TRUE(summary.startsWith("Drive Backup Successful.\n\nWritten: the image file " +
                                 QString::fromStdString(m_dir.file("backup.xtv")) + ".\n"))
      << ends[0].second;
  EXPECT_TRUE(summary.contains(QRegularExpression("\n[0-9.]+ [kMG]B copied in ([0-9]+ seconds?|under a second)(, [0-9.]+ [kMG]?B/s on average)?\\.\n")))
      << ends[0].second;
  EXPECT_TRUE(summary.contains(QString("Recordings: %1 copied, 1 left out.\n").arg(info.recordings.size() - 1)));
  EXPECT_TRUE(summary.contains("\nSource sectors that could not be read: none.")) << ends[0].second;
}

}  // namespace
