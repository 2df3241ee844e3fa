// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the time estimate counts time spent waiting on the user, or shows wrong texts.
#include "app/JobState.h"
#include "app/Progress.h"
#include "uimodel/MessageBoxDialog.h"

#include "ScriptedPrompt.h"
#include "uimodel/TimedPrompt.h"

#include <gtest/gtest.h>

namespace {

// Checks the wording of the remaining time and the state a job keeps from start to end. The later
// tests run on a clock that moves only when a test changes it, so elapsed and paused seconds are
// exact. Progress steps and prompts act on shared job state, and the results are read back from
// the progress model and the globals.
TEST(JobState, RemainingTimeTexts) {
  // At most two units are shown and a zero second unit is dropped: 3725 s is 1 hour 2 minutes with
  // 5 s left over, and 7200 s is just 2 hours. Seconds still show at 61 s but no longer at 605 s.
  struct Case {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {3725, "1 hour 2 minutes remaining"}, {36000, "10 hours remaining"},   {90000, "1 day 1 hour remaining"},
      {864000, "10 days remaining"},        {59, "59 seconds remaining"},  {60, "1 minute remaining"},
      {0, "0 seconds remaining"},           {61, "1 minute 1 second remaining"}, {7200, "2 hours remaining"},
      {172800 + 7200, "2 days 2 hours remaining"}, {600 + 5, "10 minutes remaining"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatTimeRemaining(c.seconds), c.text) << c.seconds;
  EXPECT_EQ(FormatTimeUnit(1, "day"), "1 day");
  EXPECT_EQ(FormatTimeUnit(0, "hour"), "0 hours");
}

// Replaces the global clock and progress display for one test.
class FakeClock : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClockForTesting([this] { return m_now; });
    SetProgressDisplay(&m_progress);
  }
  // The clock lambda and the display pointer refer to this fixture, so both must be unset before
  // it is destroyed. Ending the job here keeps its state from reaching the next test.
  void TearDown() override {
    SetClockForTesting(nullptr);
    SetProgressDisplay(nullptr);
    EndJobState();
  }
  // Not zero, so a job start time left at 0 would fail the comparison with it.
  int64_t m_now = 1'000'000;
  CProgressModel m_progress;
};

TEST_F(FakeClock, PromptTimeIsPausedAndLeftOutOfTheEstimate) {
  BeginJobState(false);
  m_progress.SetRange(ProgressBar::Overall, 0, 100);
  m_progress.SetRange(ProgressBar::Current, 0, 100);
  m_progress.SetTimeText("untouched");

  // The first advance with nothing done changes nothing.
  AdvanceProgress(0);
  EXPECT_EQ(m_progress.Snapshot().timeText, "untouched");

  m_now += 100;
  AdvanceProgress(10);  // 100 s for 10 %: 900 s to go
  EXPECT_EQ(m_progress.Snapshot().timeText, "15 minutes remaining");

  ScriptedPrompt prompt;
  // Moving the clock while the box is showing stands for a user who takes 300 s to answer.
  prompt.OnShow([this](const CMessageBoxDialog&) { m_now += 300; });  // left open five minutes
  EXPECT_EQ(TimedMessageBox("Question?", Mb::YesNo | Mb::IconQuestion), IdYes);
  EXPECT_EQ(PausedSeconds.load(), 300);

  // The clock is now 500 s past the start; less the 300 s paused, 200 s remain. 200 * 80 / 20
  // gives 800 s, shown as 13 minutes. Counting the pause would give 2000 s, or 33 minutes.
  m_now += 100;
  AdvanceProgress(10);  // 200 s of work (not 500) for 20 %: 800 s to go
  EXPECT_EQ(m_progress.Snapshot().timeText, "13 minutes remaining");
  ProgressSnapshot s = m_progress.Snapshot();
  // AdvanceProgress takes a step, not a position: 0, 10 and 10 add up to 20 on both bars.
  EXPECT_EQ(s.pos[static_cast<int>(ProgressBar::Current)], 20u);
  EXPECT_EQ(s.pos[static_cast<int>(ProgressBar::Overall)], 20u);
}

TEST_F(FakeClock, JobStartClearsSkipsAndAbortAndTakesSourceErrors) {
  // Leftovers of an earlier job, set so that the checks below fail if the start does not reset
  // them.
  AbortRequested = true;
  SkipAllVideoReadErrors = true;
  SkipAllVideoWriteErrors = true;
  PausedSeconds = 12;
  FatCorruptionAnswer = 15;  // "No to all" in the last job: the next one asks again
  BeginJobState(true);
  EXPECT_TRUE(JobRunning);
  EXPECT_FALSE(AbortRequested);
  EXPECT_FALSE(SkipAllVideoReadErrors);
  EXPECT_FALSE(SkipAllVideoWriteErrors);
  EXPECT_EQ(FatCorruptionAnswer.load(), 1);
  // Comes from the argument of BeginJobState.
  EXPECT_TRUE(SourceErrorsDetected);
  EXPECT_EQ(PausedSeconds.load(), 0);
  EXPECT_EQ(JobStartTime.load(), m_now);
  // Raised again because the start has already cleared it; the last check thus tests EndJobState
  // itself.
  AbortRequested = true;
  EndJobState();
  EXPECT_FALSE(JobRunning);
  EXPECT_FALSE(AbortRequested);
}

TEST_F(FakeClock, CountdownPromptArmsTenSeconds) {
  ScriptedPrompt prompt;
  // DefButton2 makes the second button, Retry, the default.
  CMessageBoxDialog box("Retry?", "Caption", Mb::AbortRetryIgnore | Mb::DefButton2);
  EXPECT_EQ(TimedModalWithCountdown(box), IdRetry);  // unanswered: the default
  // Must stop the test on failure, since the next line indexes the first box.
  ASSERT_EQ(prompt.Count(), 1u);
  EXPECT_EQ(prompt.Boxes()[0].timeoutSeconds, 10);
}

}  // namespace
