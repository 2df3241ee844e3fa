// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the session a window and the command line share loses a step between choosing drives and
// the job (marks, size, the warning chain, the image left behind), answers prompts by their text,
// or cannot be stopped while it scans or copies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "FixtureImage.h"
#include "LogCapture.h"
#include "ScriptedPrompt.h"
#include "TestFiles.h"
#include "job/Job.h"
#include "planner/DriveVolume.h"
#include "planner/PlannerReader.h"
#include "session/AutoAnswers.h"
#include "session/Session.h"
#include "uimodel/MessageBoxDialog.h"
#include "xtvfs/XtvDrive.h"

namespace {

// Answers every box as an unattended run with --yes does, and records what it was asked.
class AutoPrompt : public IMessageBoxUi {
 public:
  AutoPrompt() { m_answers.yes = true; }
  MessageBoxAnswer Show(const CMessageBoxDialog& box) override {
    ids.push_back(box.Id());
    int id = AutoAnswer(m_answers, box);
    return {id ? id : box.DefaultButton(), false};
  }
  std::vector<PromptId> ids;

 private:
  AutoAnswers m_answers;
};

// Records what the session reports.
class RecordingView : public ISessionView {
 public:
  void SizeChanged(const SessionSize& size) override { sizes.push_back(size); }
  void ThankYou(const std::string& caption) override { thanks.push_back(caption); }
  void WaitProgress(const std::string& text, int percent) override {
    waits.push_back(text);
    if (onWait) onWait(percent);
  }
  void TaskFinished(SessionTask task, bool ok) override { finished.push_back({task, ok}); }
  std::vector<SessionSize> sizes;
  std::vector<std::string> thanks, waits;
  std::vector<std::pair<SessionTask, bool>> finished;
  std::function<void(int)> onWait;
};

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

FixtureDiskInfo WriteSource(const std::string& path, FixtureOptions options = FixtureOptions()) {
  return WriteFixtureImage(path, options);
}

TEST(Session, BackupThroughTheSessionLeavesOutTheUnmarkedRecording) {
  TempDir dir;
  LogCapture log;
  FixtureDiskInfo info = WriteSource(dir.file("source.xtv"));
  AutoPrompt prompt;
  RecordingView view;
  CSession session(&view);
  session.SetMessageBoxUi(&prompt);
  session.SetPlatform(static_cast<int>(info.layout->PlatformType), false);
  ASSERT_TRUE(session.OpenSource(dir.file("source.xtv"), AccessRead));
  ASSERT_TRUE(session.ScanSource(false).Ok());
  EXPECT_EQ(session.Title(), std::string("Zarmo Sky+ / XTV Drive Copy Utility - ") + info.layout->name);
  const size_t listed = session.Recordings()->Size();
  ASSERT_GE(listed, 2u);
  const std::string omitted = (*session.Recordings())[0].directory;
  EXPECT_TRUE(session.SetMarkByDirectory(omitted, false));
  EXPECT_FALSE(session.SetMarkByDirectory("NOSUCHDIR", false));
  EXPECT_FALSE(session.Size().enabled);  // no destination yet

  ASSERT_EQ(session.CreateDestinationImage(dir.file("backup.xtv"), false), DestinationCheck::Ok);
  ASSERT_TRUE(session.Size().enabled);
  EXPECT_EQ(session.Size().startState, 1) << session.Size().status;
  EXPECT_EQ(session.Size().low, session.Size().high);  // an image takes one computed size
  ASSERT_TRUE(session.ConfirmCopy());
  EXPECT_NE(std::find(prompt.ids.begin(), prompt.ids.end(), PromptId::CopyConfirm), prompt.ids.end());

  SessionCopyOptions options;
  options.partitionWaitMs = 0;
  ASSERT_TRUE(session.StartCopy(options));
  EXPECT_EQ(session.Wait(), CWorkerTask::kSucceeded);
  EXPECT_EQ(session.CopyResult(), CopyJobResult::Succeeded) << session.CopyError();
  EXPECT_EQ(view.thanks, std::vector<std::string>{"Drive Backup Complete"});
  ASSERT_FALSE(view.finished.empty());
  EXPECT_EQ(view.finished.back(), std::make_pair(SessionTask::Copy, true));
  EXPECT_FALSE(session.JobRunning());

  // The backup is a source of its own with every recording but the omitted one, once the session that
  // wrote it lets it go.
  session.DropDestination();
  CSession check;
  check.SetMessageBoxUi(&prompt);
  check.SetPlatform(static_cast<int>(info.layout->PlatformType), false);
  ASSERT_TRUE(check.OpenSource(dir.file("backup.xtv"), AccessRead));
  ASSERT_TRUE(check.ScanSource(false).Ok());
  EXPECT_EQ(check.Recordings()->Size(), listed - 1);
  EXPECT_EQ(check.Recordings()->Find(omitted), nullptr);
}

TEST(Session, AnImageNoCopyStartedOnIsDeletedAndADestinationMustDifferFromTheSource) {
  TempDir dir;
  LogCapture log;
  FixtureDiskInfo info = WriteSource(dir.file("source.xtv"));
  EXPECT_TRUE(CSession::SameDisk(dir.file("source.xtv"), dir.path() + "/./source.xtv"));
  EXPECT_FALSE(CSession::SameDisk(dir.file("source.xtv"), dir.file("other.xtv")));
  {
    ScriptedPrompt prompt;  // every box takes its default: the confirmation's default is Cancel
    CSession session;
    session.SetMessageBoxUi(&prompt);
    session.SetPlatform(static_cast<int>(info.layout->PlatformType), false);
    ASSERT_TRUE(session.OpenSource(dir.file("source.xtv"), AccessRead));
    ASSERT_TRUE(session.ScanSource(false).Ok());
    EXPECT_EQ(session.CreateDestinationImage(dir.file("source.xtv"), false), DestinationCheck::SameAsSource);
    EXPECT_EQ(session.CreateDestinationImage(dir.file("source.xtv"), true), DestinationCheck::SameAsSource);
    ASSERT_EQ(session.CreateDestinationImage(dir.file("new.xtv"), false), DestinationCheck::Ok);
    // The image is written under a temporary name beside it until a copy succeeds.
    EXPECT_FALSE(Exists(dir.file("new.xtv")));
    EXPECT_TRUE(Exists(session.ImageWorkPath()));
    const std::string firstWork = session.ImageWorkPath();
    EXPECT_FALSE(session.ConfirmCopy());
    ASSERT_FALSE(prompt.Boxes().empty());
    EXPECT_EQ(prompt.Boxes().back().id, PromptId::CopyConfirm);
    // Choosing another destination drops the image that was never copied to.
    ASSERT_EQ(session.CreateDestinationImage(dir.file("second.xtv"), false), DestinationCheck::Ok);
    EXPECT_FALSE(Exists(firstWork));
  }
  EXPECT_FALSE(Exists(dir.file("second.xtv")));
  EXPECT_TRUE(Exists(dir.file("source.xtv")));
}

TEST(Session, AFailedRecordingScanShowsItsMessageByIdAndDropsTheSource) {
  TempDir dir;
  LogCapture log;
  std::vector<uint8_t> zeros(4096, 0);
  WriteFileBytes(dir.file("blank.xtv"), 0, zeros.data(), zeros.size());
  FixtureOptions newer;
  newer.fsnData = true;
  WriteSource(dir.file("fsn.xtv"), newer);
  struct Case {
    const char* file;
    PromptId id;
    const char* text;
  } cases[] = {{"blank.xtv", PromptId::NotValidXtv, "Not a valid XTV file system for UK - Sky+/Sky+HD!"},
               {"fsn.xtv", PromptId::NewerEpg, "not compatible with the new 'Darwin' EPG"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ScriptedPrompt prompt;
    CSession session;
    session.SetMessageBoxUi(&prompt);
    session.SetPlatform(0, false);
    ASSERT_TRUE(session.OpenSource(dir.file(c.file), AccessRead));
    EXPECT_FALSE(session.ScanSource(true).Ok());
    EXPECT_EQ(session.Source(), nullptr);
    ASSERT_EQ(prompt.Count(), 1u);
    EXPECT_EQ(prompt.Boxes()[0].id, c.id);
    EXPECT_NE(prompt.Boxes()[0].text.find(c.text), std::string::npos) << prompt.Boxes()[0].text;
  }
}

TEST(Session, ARecordingScanStopsWhenAskedOnTheWorkerOrInPlace) {
  TempDir dir;
  LogCapture log;
  FixtureDiskInfo info = WriteSource(dir.file("source.xtv"));
  ScriptedPrompt prompt;
  RecordingView view;
  CSession session(&view);
  session.SetMessageBoxUi(&prompt);
  session.SetPlatform(static_cast<int>(info.layout->PlatformType), false);
  ASSERT_TRUE(session.OpenSource(dir.file("source.xtv"), AccessRead));
  // The first progress report of the planner's records asks the scan to stop.
  int reports = 0;
  view.onWait = [&](int) {
    if (++reports == 2) session.Stop();
  };
  ASSERT_TRUE(session.StartSourceScan(true));
  EXPECT_EQ(session.Wait(), CWorkerTask::kStopped);
  EXPECT_EQ(session.LastSourceScan().planner, 0);
  EXPECT_TRUE(log.Has("Recording scan stopped\n"));
  EXPECT_EQ(prompt.Count(), 0u);  // a stop is no failure to report
  ASSERT_NE(session.Recordings(), nullptr);
  EXPECT_EQ(session.Recordings()->Size(), 0u);

  // Run again without a stop, the same source lists its recordings.
  view.onWait = nullptr;
  ASSERT_TRUE(session.StartSourceScan(true));
  EXPECT_EQ(session.Wait(), CWorkerTask::kSucceeded);
  EXPECT_GT(session.Recordings()->Size(), 0u);
  EXPECT_EQ(view.waits.back(), "Recording scan complete.");

  // The scan the window runs in place, behind its wait window, stops through RequestStop (its Cancel):
  // it ends as stopped, with no message; the next scan is a job of its own and lists the recordings.
  view.onWait = [&](int) { session.RequestStop(); };
  const size_t boxes = prompt.Count();
  const SourceScanResult stopped = session.ScanSource(true);
  EXPECT_FALSE(stopped.Ok());
  EXPECT_EQ(stopped.stopped, "Scan aborted.");
  EXPECT_EQ(prompt.Count(), boxes);
  EXPECT_TRUE(log.Has("Recording scan stopped: Scan aborted.\n"));
  view.onWait = nullptr;
  EXPECT_TRUE(session.ScanSource(true).Ok());
  EXPECT_GT(session.Recordings()->Size(), 0u);
}

// A grid that keeps the entries it shows, as the window's does.
class Grid : public IRecordingView {
 public:
  void ShowEntry(RecordingEntry& entry) override {
    entry.view = this;
    shown.insert(&entry);
  }
  void RemoveEntry(RecordingEntry& entry) override { shown.erase(&entry); }
  void SuspendRedraw() override {}
  void ResumeRedraw() override {}
  std::set<RecordingEntry*> shown;
};

TEST(Session, TheGridSeesEveryRecordingOfTheSourceAndLetsGoOfThemWithIt) {
  TempDir dir;
  LogCapture log;
  FixtureDiskInfo info = WriteSource(dir.file("source.xtv"));
  Grid grid;
  CSession session;
  session.SetRecordingView(&grid);
  session.SetPlatform(static_cast<int>(info.layout->PlatformType), false);
  ASSERT_TRUE(session.OpenSource(dir.file("source.xtv"), AccessRead));
  ASSERT_TRUE(session.ScanSource(false).Ok());
  ASSERT_GT(session.Recordings()->Size(), 0u);
  EXPECT_EQ(grid.shown.size(), session.Recordings()->Size());
  // Opening another source drops this one: no row may point at a destroyed entry.
  ASSERT_TRUE(session.OpenSource(dir.file("source.xtv"), AccessRead));
  EXPECT_TRUE(grid.shown.empty());
  ASSERT_TRUE(session.ScanSource(false).Ok());
  EXPECT_EQ(grid.shown.size(), session.Recordings()->Size());
  session.DropSource();
  EXPECT_TRUE(grid.shown.empty());
}

TEST(Session, AJobsStopRequestIsItsAbortRequest) {
  ScriptedPrompt prompt;
  prompt.Answer(IdYes);
  CSession session;
  session.SetMessageBoxUi(&prompt);
  std::atomic<bool> started{false}, sawStop{false};
  ASSERT_TRUE(session.StartTask(SessionTask::Custom, [&](CWorkerTask& task) {
    started = true;
    while (!task.StopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    sawStop = session.Job()->StopRequested();
    return true;
  }));
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(session.JobRunning());
  // The abort confirmation stops the job, which the worker sees as its stop request.
  EXPECT_TRUE(session.RequestAbort());
  session.Wait();
  EXPECT_TRUE(sawStop);
  ASSERT_EQ(prompt.Count(), 1u);
  EXPECT_EQ(prompt.Boxes()[0].id, PromptId::AbortConfirm);
  EXPECT_FALSE(session.JobRunning());
}

TEST(AutoAnswers, ChosenByThePromptsIdNotItsText) {
  struct Case {
    PromptId id;
    const char* text;
    uint32_t style;
    AutoAnswers answers;
    int expected;
  } cases[] = {
      {PromptId::CopyConfirm, "any wording", Mb::OkCancel, {true}, IdOk},
      {PromptId::LargePartitionWarning, "any wording", Mb::YesNo, {true}, IdYes},
      {PromptId::OverOneTbWarning, "", Mb::YesNo, {true}, IdYes},
      {PromptId::PlatformMismatchWarning, "", Mb::YesNo, {true}, IdYes},
      {PromptId::InitialiseDisk, "", Mb::YesNo, {true}, IdYes},
      {PromptId::CopyConfirm, "", Mb::OkCancel, {false}, 0},
      // Text that once selected an answer no longer does without the id.
      {PromptId::Unnamed, "WARNING: Partition sizes over 507GB", Mb::YesNo, {true}, 0},
      {PromptId::RepairBootRecord, "", Mb::YesNo, {true}, 0},
      // The failing-sector problems are the jobs' own (JobPolicy), never --yes's.
      {PromptId::FileSystemReadError, "", Mb::AbortRetryIgnore, {true}, 0},
      {PromptId::VideoWriteError, "", Mb::YesNo | Mb::NoToAll, {true}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(PromptIdName(c.id));
    CMessageBoxDialog box(c.id, c.text, "", c.style);
    EXPECT_EQ(AutoAnswer(c.answers, box), c.expected);
  }
}

// --bad-sectors as a job's fixed answers: every failing-sector problem of the job answered without
// asking, Abort also for the video prompts that have no such button; Ask leaves them to the user,
// with the unattended retries when given.
TEST(JobPolicy, BadSectorAnswersAreTheJobsFixedAnswers) {
  struct Case {
    BadSectorAnswer answer;
    int fsRead, fsWrite, videoRead, videoWrite;
  } cases[] = {{BadSectorAnswer::Skip, IdIgnore, IdIgnore, IdNoToAll, IdNoToAll},
               {BadSectorAnswer::Abort, IdAbort, IdAbort, IdAbort, IdAbort},
               {BadSectorAnswer::Ask, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    CJob job("Copy");
    JobPolicy policy;
    policy.badSectors = c.answer;
    policy.badSectorRetries = 3;
    policy.retryAdvice = "advice";
    ApplyJobPolicy(policy, job);
    CPromptPort& port = job.Prompts();
    EXPECT_EQ(port.StandingAnswer(PromptId::FileSystemReadError), c.fsRead);
    EXPECT_EQ(port.StandingAnswer(PromptId::FileSystemWriteError), c.fsWrite);
    EXPECT_EQ(port.StandingAnswer(PromptId::VideoReadError), c.videoRead);
    EXPECT_EQ(port.StandingAnswer(PromptId::VideoWriteError), c.videoWrite);
    EXPECT_EQ(port.StandingAnswer(PromptId::CopyConfirm), 0);
    // Retries only where the user would be asked.
    EXPECT_EQ(job.BadSectorRetries(), c.answer == BadSectorAnswer::Ask ? 3 : 0);
  }
}

}  // namespace
