// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: an abort request is lost or honoured when no job runs, a job's end skips a step or runs
// them out of order, or a worker task is killed instead of joined or reports after a stop.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "ScriptedPrompt.h"
#include "TestFiles.h"
#include "session/JobControl.h"
#include "job/Job.h"
#include "app/RunLog.h"
#include "app/WorkerTask.h"
#include "xtvfs/JobBuffers.h"

namespace {

TEST(JobControl, ConfirmAbortStopsTheJobOnlyOnYesWhileItRuns) {
  struct Case {
    bool running;
    int answer;
    bool aborted;
  } cases[] = {{true, IdYes, true}, {true, IdNo, false}, {false, IdYes, false}};
  for (const Case& c : cases) {
    ScriptedPrompt prompt;
    prompt.Answer(c.answer);
    CJob job("Copy");
    job.SetRunning(c.running);
    EXPECT_EQ(ConfirmAbort(&prompt, &job), c.aborted);
    EXPECT_EQ(job.StopRequested(), c.aborted);
    ASSERT_EQ(prompt.Count(), 1u);
    EXPECT_EQ(prompt.Boxes()[0].text, "Abort Copy: Are you sure?");
    EXPECT_EQ(prompt.Boxes()[0].defaultButton, IdNo);
  }
  // An abort already requested stays requested whatever the answer; without a job nothing stops.
  ScriptedPrompt prompt;
  prompt.Answer(IdNo);
  CJob job("Copy");
  job.SetRunning(true);
  job.RequestStop();
  EXPECT_TRUE(ConfirmAbort(&prompt, &job));
  prompt.Answer(IdYes);
  EXPECT_FALSE(ConfirmAbort(&prompt, nullptr));
}

TEST(JobControl, JobEndReportsReleasesRotatesAndClearsInOrder) {
  for (bool sourceErrors : {false, true}) {
    TempDir dir;
    OpenRunLogIn(dir.path());
    ScriptedPrompt prompt;
    std::vector<std::string> steps;
    CJob job("Copy");
    job.SetRunning(true);
    if (sourceErrors) job.NoteSourceErrors();
    job.RequestStop();
    JobEndHooks hooks;
    hooks.ui = &prompt;
    hooks.status = [&](const std::string& text) { steps.push_back("status " + text); };
    hooks.rescanDrives = [&] { steps.push_back("rescan " + std::to_string(prompt.Count())); };
    FinishJob(job, "Copy", hooks, true, [&] { steps.push_back("release"); });
    std::vector<std::string> expected = {"status Copy aborted.", std::string("rescan ") + (sourceErrors ? "1" : "0"),
                                         "release"};
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(prompt.Count(), sourceErrors ? 1u : 0u);
    if (sourceErrors) {
      EXPECT_EQ(prompt.Boxes()[0].text.rfind("Serious errors were detected on your source disk.", 0), 0u);
    }
    EXPECT_FALSE(job.Running());
    std::string listing;
    RunCommand("cat " + dir.path() + "/Zarmo\\ *.log", &listing);
    EXPECT_NE(listing.find("Copy aborted\n"), std::string::npos);
    EXPECT_NE(listing.find("Copy terminated at "), std::string::npos);
    CloseRunLog();
  }
}

// The copy job's end releases the buffers of the job that ends, and only those.
TEST(JobControl, CopyJobEndReleasesTheEndingJobsBuffers) {
  TempDir dir;
  OpenRunLogIn(dir.path());
  ScriptedPrompt prompt;
  CJobBuffers ending, other;
  for (CJobBuffers* buffers : {&ending, &other}) {
    ASSERT_TRUE(buffers->AllocDiskBuffer());
    ASSERT_TRUE(buffers->CreateBlockCopier(64));
  }
  uint8_t* const kept = other.DiskBuffer();
  CJob job("Copy");
  job.SetRunning(true);
  OnCopyJobEnd(job, JobEndHooks(), ending);
  EXPECT_EQ(ending.DiskBuffer(), nullptr);
  EXPECT_EQ(ending.BlockCopier(), nullptr);
  EXPECT_EQ(other.DiskBuffer(), kept);
  EXPECT_NE(other.BlockCopier(), nullptr);
  EXPECT_FALSE(job.Running());
  CloseRunLog();
}

TEST(WorkerTask, ResultsAndAStopThatWaitsForTheCallback) {
  for (bool value : {true, false}) {
    CWorkerTask task([value](CWorkerTask&) { return value; });
    ASSERT_TRUE(task.Start());
    EXPECT_EQ(task.Wait(), value ? CWorkerTask::kSucceeded : CWorkerTask::kFailed);
  }
  // A stop is a request: the callback sees it, its later reports are dropped, and Wait joins it.
  std::mutex m;
  std::condition_variable cv;
  bool reported = false;
  std::vector<std::string> texts;
  std::atomic<bool> finished{false};
  CWorkerTask task(
      [&](CWorkerTask& t) {
        t.SetText("working");
        {
          std::unique_lock<std::mutex> lock(m);
          reported = true;
          cv.notify_all();
        }
        while (!t.StopRequested()) std::this_thread::yield();
        t.SetText("after the stop");
        finished = true;
        return true;
      },
      [&](const std::string& text) { texts.push_back(text); });
  ASSERT_TRUE(task.Start());
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return reported; });
  }
  EXPECT_TRUE(task.Running());
  task.RequestStop();
  EXPECT_EQ(task.Wait(), CWorkerTask::kStopped);
  EXPECT_TRUE(finished);
  EXPECT_FALSE(task.Running());
  EXPECT_EQ(texts, std::vector<std::string>{"working"});
  // The same task runs again after a stop.
  EXPECT_TRUE(task.Start());
  task.RequestStop();
  EXPECT_EQ(task.Wait(), CWorkerTask::kStopped);
}

}  // namespace
