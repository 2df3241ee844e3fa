// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: two jobs running at once in one process share something that is one job's alone: a stop, a
// byte count, an unreadable-sector count, an answer a "to all" latched, the questions, the
// progress, or the run log (one job's lines in the other's log, or one job's end rotating the
// other's log or the program's).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <tuple>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FaultDisk.h"
#include "FixtureImage.h"
#include "LogCapture.h"
#include "ScriptedPrompt.h"
#include "TestFiles.h"
#include "session/Session.h"
#include "xtvfs/XtvDrive.h"

namespace {

// Waits, polling, until ready() holds or a generous bound passes (a hang is the failure it guards).
bool PollUntil(const std::function<bool()>& ready) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

// One backup: a recorder image with a failing sector in a recording's video, behind zarmo-faultfs,
// its own session, questions, progress display and answer to the failing sector.
struct Backup {
  Backup(int recordings, int answer) : disk(0, {}, {.loopDevice = false}) {
    if (!disk.ok()) return;
    FixtureOptions options;
    options.sizeGb = 0.3;
    options.recordings = recordings;
    {
      // Over the fault disk's backing file, which zarmo-faultfs serves.
      CXtvDrive drive;
      std::string error;
      EXPECT_TRUE(drive.CreateImageFile(disk.backingPath(), true));
      EXPECT_TRUE(WriteFixtureDisk(drive, options, &error, &info)) << error;
      badLba = StreamSectorLba(info, drive.volume.lbaVideo, info.recordings[1], 0, 7);
    }
    disk.setBadSectors({static_cast<uint32_t>(badLba)});
    prompt.Answer(IdOk);    // the confirmation
    prompt.Answer(answer);  // the video read error
    session.SetMessageBoxUi(&prompt);
    session.SetProgressDisplay(&progress);
    session.SetOwnJobLogs(true);
    session.SetPlatform(static_cast<int>(info.layout->PlatformType), false);
  }
  FaultDisk disk;
  TempDir dir;
  FixtureDiskInfo info;
  uint64_t badLba = 0;
  ScriptedPrompt prompt;
  CProgressModel progress;
  CSession session;
};

TEST(ParallelJobs, TwoBackupsAtOnceEachWithItsOwnCountersAnswersAndLog) {
  LogCapture programLog;  // the program's run log (Zarmo.log) and the folder the jobs' logs go to
  Backup a(3, IdNo), b(5, IdNoToAll);
  if (!a.disk.ok()) GTEST_SKIP() << a.disk.skipReason();
  if (!b.disk.ok()) GTEST_SKIP() << b.disk.skipReason();
  // Both jobs wait at their file copy until the other has reached its own: they run at once.
  std::atomic<int> copying{0};
  std::atomic<bool> overlapped{true};
  for (Backup* backup : {&a, &b})
    backup->progress.SetListener([&copying, &overlapped, seen = std::make_shared<bool>(false)](const ProgressSnapshot& s) {
      if (s.statusText != "Copying files..." || *seen) return;
      *seen = true;
      ++copying;
      if (!PollUntil([&] { return copying.load() == 2; })) overlapped = false;
    });
  for (Backup* backup : {&a, &b}) {
    ASSERT_TRUE(backup->session.OpenSource(backup->disk.diskFile(), AccessRead));
    ASSERT_TRUE(backup->session.ScanSource(false).Ok());
    ASSERT_EQ(backup->session.CreateDestinationImage(backup->dir.file("backup.xtv"), false), DestinationCheck::Ok);
    ASSERT_TRUE(backup->session.ConfirmCopy()) << backup->session.Size().status;
  }
  SessionCopyOptions options;
  options.partitionWaitMs = 0;
  ASSERT_TRUE(a.session.StartCopy(options));
  ASSERT_TRUE(b.session.StartCopy(options));
  a.session.Wait();
  b.session.Wait();
  EXPECT_TRUE(overlapped) << "the two jobs did not run at the same time";
  EXPECT_EQ(copying.load(), 2);

  // Both succeed, each with its own figures: bytes of its own source, its one unreadable sector.
  for (Backup* backup : {&a, &b}) {
    EXPECT_EQ(backup->session.CopyResult(), CopyJobResult::Succeeded) << backup->session.CopyError();
    const CJob& job = *backup->session.Job();
    EXPECT_EQ(job.UnreadableSectors(), 1u);
    EXPECT_GT(job.BytesDone(), 0u);
    EXPECT_EQ(job.BytesDone(), job.BytesTotal());
    EXPECT_FALSE(job.StopRequested());
  }
  EXPECT_LT(a.session.Job()->BytesDone(), b.session.Job()->BytesDone());  // three recordings against five
  // Each asked its own questions and kept its own answer: only b's "No to all" latched.
  for (Backup* backup : {&a, &b}) {
    ASSERT_EQ(backup->prompt.Count(), 2u);
    EXPECT_EQ(backup->prompt.Boxes()[1].id, PromptId::VideoReadError);
  }
  EXPECT_EQ(a.session.Job()->Prompts().StandingAnswer(PromptId::VideoReadError), 0);
  EXPECT_EQ(b.session.Job()->Prompts().StandingAnswer(PromptId::VideoReadError), IdNoToAll);
  // Each display saw its own job's end.
  EXPECT_EQ(a.progress.Snapshot().statusText, "Drive Backup Successful.");
  EXPECT_EQ(b.progress.Snapshot().statusText, "Drive Backup Successful.");

  // Each job's lines are in its own log, which its end rotated; the program's log was not rotated
  // and holds neither job's work.
  ASSERT_NE(a.session.Job()->Log(), nullptr);
  ASSERT_NE(b.session.Job()->Log(), nullptr);
  const std::string logA = ReadWholeFile(a.session.Job()->Log()->Path());
  const std::string logB = ReadWholeFile(b.session.Job()->Log()->Path());
  EXPECT_NE(a.session.Job()->Log()->Path(), b.session.Job()->Log()->Path());
  for (const auto& [mine, theirs, own, other] :
       {std::tuple(&logA, &logB, &a, &b), std::tuple(&logB, &logA, &b, &a)}) {
    EXPECT_NE(mine->find("Copy started at "), std::string::npos) << *mine;
    EXPECT_NE(mine->find("Image saved as " + own->dir.file("backup.xtv")), std::string::npos) << *mine;
    EXPECT_EQ(mine->find(other->dir.file("backup.xtv")), std::string::npos) << *mine;
    char bad[64];
    snprintf(bad, sizeof bad, "Sector %08lx could not be read", static_cast<unsigned long>(own->badLba));
    EXPECT_NE(mine->find(bad), std::string::npos) << *mine;
    const std::string end = mine->substr(mine->rfind("Copy terminated at "));
    EXPECT_EQ(end.find('\n'), end.size() - 1) << "a line after the end: " << end;
    (void)theirs;
  }
  const std::string program = programLog.Text();
  EXPECT_EQ(program.find("Copy started at "), std::string::npos) << program;
  EXPECT_EQ(program.find("Copy terminated at "), std::string::npos) << program;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(RunLogFolder()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 3u) << ::testing::PrintToString(names);
  EXPECT_EQ(names[2], "Zarmo.log");
  for (int i = 0; i < 2; ++i) EXPECT_NE(names[i].find(" Copy "), std::string::npos) << names[i];
}

}  // namespace
