// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the time estimate counts time spent waiting on the user or shows wrong texts, or two jobs
// share a stop, a counter, an answer or a clock.
#include "app/Clock.h"
#include "app/Progress.h"
#include "job/Job.h"
#include "uimodel/MessageBoxDialog.h"

#include "ScriptedPrompt.h"

#include <gtest/gtest.h>

namespace {

TEST(Job, RemainingTimeTexts) {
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

class FakeClock : public ::testing::Test {
 protected:
  void SetUp() override { SetClockForTesting([this] { return m_now.load(); }); }
  void TearDown() override { SetClockForTesting(nullptr); }
  std::atomic<int64_t> m_now{1'000'000};
};

TEST_F(FakeClock, PromptTimeIsPausedAndLeftOutOfTheEstimate) {
  ScriptedPrompt prompt;
  CProgressModel progress;
  CJob job("Copy", prompt.Prompts(), &progress);
  progress.SetRange(ProgressBar::Overall, 0, 100);
  progress.SetRange(ProgressBar::Current, 0, 100);
  progress.SetTimeText("untouched");

  // The first advance with nothing done changes nothing.
  job.AdvanceProgress(0);
  EXPECT_EQ(progress.Snapshot().timeText, "untouched");

  m_now += 100;
  job.AdvanceProgress(10);  // 100 s for 10 %: 900 s to go
  EXPECT_EQ(progress.Snapshot().timeText, "15 minutes remaining");

  prompt.OnShow([this](const CMessageBoxDialog&) { m_now += 300; });  // left open five minutes
  EXPECT_EQ(job.Prompts().Ask({PromptId::Unnamed, "Question?", "", Mb::YesNo | Mb::IconQuestion, 0}), IdYes);
  EXPECT_EQ(job.PausedSeconds(), 300);

  m_now += 100;
  job.AdvanceProgress(10);  // 200 s of work (not 500) for 20 %: 800 s to go
  EXPECT_EQ(progress.Snapshot().timeText, "13 minutes remaining");
  EXPECT_EQ(job.ElapsedSeconds(), 200);
  ProgressSnapshot s = progress.Snapshot();
  EXPECT_EQ(s.pos[static_cast<int>(ProgressBar::Current)], 20u);
  EXPECT_EQ(s.pos[static_cast<int>(ProgressBar::Overall)], 20u);
}

// What the old program-wide state had to clear at each job's start is simply another job's: a job
// that stopped, paused, latched a "No to all", counted bytes or met source errors leaves the next
// one untouched, and the clock starts when the job is made.
TEST_F(FakeClock, TwoJobsShareNothing) {
  ScriptedPrompt prompt;
  CJob first("Copy", prompt.Prompts()), second("Copy", prompt.Prompts());
  prompt.OnShow([this](const CMessageBoxDialog&) { m_now += 12; });
  prompt.Answer(IdNoToAll);
  EXPECT_EQ(first.Prompts().Ask(PromptId::VideoReadError, "Video read error"), IdNoToAll);
  first.RequestStop();
  first.StopFor("a fault");
  first.NoteSourceErrors();
  first.SetBytesTotal(100);
  first.AddBytesDone(40);
  first.NoteUnreadableSector(true);
  first.SetBadSectorRetries(3, "advice");

  EXPECT_FALSE(second.StopRequested());
  EXPECT_EQ(second.StopReason(), "");
  EXPECT_FALSE(second.SourceErrors());
  EXPECT_EQ(second.BytesTotal(), 0u);
  EXPECT_EQ(second.BytesDone(), 0u);
  EXPECT_EQ(second.UnreadableSectors(), 0u);
  EXPECT_EQ(second.PausedSeconds(), 0);
  EXPECT_EQ(second.BadSectorRetries(), 0);
  EXPECT_EQ(second.Prompts().StandingAnswer(PromptId::VideoReadError), 0);
  EXPECT_EQ(first.Prompts().StandingAnswer(PromptId::VideoReadError), IdNoToAll);
  EXPECT_EQ(first.PausedSeconds(), 12);
  EXPECT_EQ(first.StopReason(), "a fault");
  EXPECT_EQ(first.UnreadableSectors(), 1u);
  EXPECT_EQ(first.SkippedVideoSectors(), 1u);

  CJob third("Copy");
  EXPECT_EQ(third.StartTime(), m_now.load());
}

// The first fault is the job's result; the user's stop alone leaves no reason.
TEST(Job, TheFirstFaultIsTheStopReason) {
  CJob job;
  job.RequestStop();
  EXPECT_TRUE(job.StopRequested());
  EXPECT_EQ(job.StopReason(), "");
  job.StopFor("Destination disk is full");
  job.StopFor("Video read error at LBA 00001000");
  EXPECT_EQ(job.StopReason(), "Destination disk is full");
}

// The count of running jobs is what keeps an update's installer from starting under one.
TEST(Job, RunningJobsCountsOnlyJobsBetweenTheirStartAndEnd) {
  const int before = CJob::RunningJobs();
  {
    CJob a, b;
    EXPECT_EQ(CJob::RunningJobs(), before);
    a.SetRunning(true);
    b.SetRunning(true);
    a.SetRunning(true);  // twice is once
    EXPECT_EQ(CJob::RunningJobs(), before + 2);
    a.SetRunning(false);
    EXPECT_EQ(CJob::RunningJobs(), before + 1);
  }
  // A job destroyed while running no longer counts.
  EXPECT_EQ(CJob::RunningJobs(), before);
}

}  // namespace
