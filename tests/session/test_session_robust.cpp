// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a destination that fills up mid-copy is reported as an abort (or twice), leaves its partial
// image behind, or replaces the image that was there before.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "FixtureImage.h"
#include "LogCapture.h"
#include "TestFiles.h"
#include "job/Job.h"
#include "app/Progress.h"
#include "session/AutoAnswers.h"
#include "session/Session.h"
#include "uimodel/MessageBoxDialog.h"

namespace {

// Answers as an unattended run with --yes does.
class YesPrompt : public IMessageBoxUi {
 public:
  YesPrompt() { m_answers.yes = true; }
  MessageBoxAnswer Show(const CMessageBoxDialog& box) override {
    texts.push_back(box.Text());
    int id = AutoAnswer(m_answers, box);
    return {id ? id : box.DefaultButton(), false};
  }
  std::vector<std::string> texts;

 private:
  AutoAnswers m_answers;
};

class StatusView : public ISessionView {
 public:
  void JobStatus(const std::string& text) override { statuses.push_back(text); }
  std::vector<std::string> statuses;
};

TEST(SessionRobust, AFullDestinationFailsNamingItAndLeavesTheOldImageAlone) {
  TempDir dir, small;
  if (mount("tmpfs", small.path().c_str(), "tmpfs", 0, "size=4m") != 0) GTEST_SKIP() << "cannot mount a tmpfs";
  struct Unmount {
    std::string path;
    ~Unmount() { umount(path.c_str()); }
  } unmount{small.path()};
  LogCapture log;
  FixtureOptions options;
  options.recordings = 2;
  FixtureDiskInfo info = WriteFixtureImage(dir.file("source.xtv"), options);
  const std::string old = small.file("backup.xtv"), kept = "the image from last week";
  ASSERT_TRUE(WriteFileBytes(old, 0, kept.data(), kept.size()));

  YesPrompt prompt;
  StatusView view;
  CSession session(&view);
  session.SetMessageBoxUi(&prompt);
  session.SetPlatform(static_cast<int>(info.layout->PlatformType), false);
  // The folder claims plenty of room, as a disk shared with other writers may until the copy runs.
  session.SetFreeSpaceQuery([](const std::string&, uint64_t& available, uint64_t& total, uint64_t& free, int&) {
    available = total = free = 1ull << 40;
    return true;
  });
  ASSERT_TRUE(session.OpenSource(dir.file("source.xtv"), AccessRead));
  ASSERT_TRUE(session.ScanSource(false).Ok());
  ASSERT_EQ(session.CreateDestinationImage(old, true), DestinationCheck::Ok);
  EXPECT_EQ(ReadWholeFile(old), kept);
  ASSERT_TRUE(session.ConfirmCopy()) << session.Size().status;
  SessionCopyOptions copyOptions;
  copyOptions.partitionWaitMs = 0;
  ASSERT_TRUE(session.StartCopy(copyOptions));
  session.Wait();
  EXPECT_EQ(session.CopyResult(), CopyJobResult::Failed);
  EXPECT_EQ(session.CopyError(), "Destination disk is full: " + old + " has no space left.");
  for (const std::string& status : view.statuses) EXPECT_EQ(status.find("aborted"), std::string::npos) << status;
  EXPECT_EQ(std::count(prompt.texts.begin(), prompt.texts.end(), std::string("Destination disk is full")), 1);
  session.DropDestination();
  EXPECT_EQ(ReadWholeFile(old), kept);
  // What the copy wrote before the disk was full stays beside it, with its journal, for the same copy
  // to resume once there is room.
  std::string listing;
  RunCommand("ls -A " + small.path(), &listing);
  const std::string partial = "backup.xtv.zarmo-partial-" + std::to_string(getpid());
  EXPECT_EQ(listing, "backup.xtv\n" + partial + "\nbackup.xtv.zarmo-resume\n");
  EXPECT_NE(session.LastJobSummary().keptImage.find(partial), std::string::npos);
  EXPECT_FALSE(session.JobRunning());
}

// Stopped while the files are copied, the backup leaves the older image whole and no partial one.
TEST(SessionRobust, AnAbortedBackupRemovesItsPartialImageAndKeepsTheOldOne) {
  TempDir dir;
  LogCapture log;
  FixtureOptions options;
  options.recordings = 2;
  FixtureDiskInfo info = WriteFixtureImage(dir.file("source.xtv"), options);
  const std::string old = dir.file("backup.xtv"), kept = "the image from last week";
  ASSERT_TRUE(WriteFileBytes(old, 0, kept.data(), kept.size()));
  CProgressModel progress;
  std::string workPath;
  bool sawWorkFile = false;
  YesPrompt prompt;
  CSession session;
  session.SetMessageBoxUi(&prompt);
  progress.SetListener([&](const ProgressSnapshot& s) {
    if (s.statusText == "Copying files..." && !session.Job()->StopRequested()) {
      // Mid-job: DEST is still the old image; the new one grows beside it.
      sawWorkFile = ReadWholeFile(old) == kept && access(workPath.c_str(), F_OK) == 0;
      session.RequestStop();
    }
  });
  session.SetProgressDisplay(&progress);
  session.SetPlatform(static_cast<int>(info.layout->PlatformType), false);
  ASSERT_TRUE(session.OpenSource(dir.file("source.xtv"), AccessRead));
  ASSERT_TRUE(session.ScanSource(false).Ok());
  ASSERT_EQ(session.CreateDestinationImage(old, true), DestinationCheck::Ok);
  workPath = session.ImageWorkPath();
  EXPECT_EQ(workPath.rfind(old + ".zarmo-partial-", 0), 0u) << workPath;
  ASSERT_TRUE(session.ConfirmCopy()) << session.Size().status;
  SessionCopyOptions copyOptions;
  copyOptions.partitionWaitMs = 0;
  ASSERT_TRUE(session.StartCopy(copyOptions));
  session.Wait();
  EXPECT_TRUE(sawWorkFile);
  EXPECT_EQ(session.CopyResult(), CopyJobResult::Aborted);
  EXPECT_EQ(ReadWholeFile(old), kept);
  EXPECT_NE(access(workPath.c_str(), F_OK), 0);
}

// A question the user leaves open during a backup (the chain repair of a damaged recording, answered
// after seconds) is not the job's time: the summary's time is the job's own, so its speed is too.
TEST(SessionRobust, TimeAtAQuestionIsLeftOutOfTheSummarysTime) {
  TempDir dir;
  LogCapture log;
  FixtureOptions options;
  options.recordings = 4;
  options.extentMismatch = true;  // recording 2: the copy asks whether to repair its chain
  FixtureDiskInfo info = WriteFixtureImage(dir.file("source.xtv"), options);
  struct SlowAnswer : public YesPrompt {
    MessageBoxAnswer Show(const CMessageBoxDialog& box) override {
      if (box.Caption() == "FAT Corruption") {
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // the user reading the question
        waited += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }
      return YesPrompt::Show(box);
    }
    double waited = 0;
  } prompt;
  CSession session;
  session.SetMessageBoxUi(&prompt);
  session.SetPlatform(static_cast<int>(info.layout->PlatformType), false);
  ASSERT_TRUE(session.OpenSource(dir.file("source.xtv"), AccessRead));
  ASSERT_TRUE(session.ScanSource(false).Ok());
  ASSERT_EQ(session.CreateDestinationImage(dir.file("backup.xtv"), false), DestinationCheck::Ok);
  ASSERT_TRUE(session.ConfirmCopy()) << session.Size().status;
  SessionCopyOptions copyOptions;
  copyOptions.partitionWaitMs = 0;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(session.StartCopy(copyOptions));
  session.Wait();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(session.CopyResult(), CopyJobResult::Succeeded) << session.CopyError();
  ASSERT_GE(prompt.waited, 2.5);
  // The pause is counted in whole seconds of the job's clock: within a second of what was waited.
  const double elapsed = session.LastJobSummary().elapsedSeconds;
  EXPECT_LE(elapsed, wall - prompt.waited + 1.0) << "wall " << wall << " s, waited " << prompt.waited << " s";
  EXPECT_GE(elapsed, wall - prompt.waited - 1.0) << "wall " << wall << " s, waited " << prompt.waited << " s";
}

// An abort while the recordings are scanned is reported as the abort, not as a disk without a volume.
TEST(SessionRobust, AnAbortedScanSaysSo) {
  TempDir dir;
  LogCapture log;
  FixtureOptions options;
  options.recordings = 2;
  FixtureDiskInfo info = WriteFixtureImage(dir.file("source.xtv"), options);
  // Ctrl+C while the scan runs: the view's first report of it comes on the scan's worker.
  struct StopWhenScanning : ISessionView {
    CSession* session = nullptr;
    void WaitProgress(const std::string& text, int) override {
      if (text == "Scanning recordings...") session->RequestStop();
    }
  } view;
  CSession session(&view);
  view.session = &session;
  session.SetPlatform(static_cast<int>(info.layout->PlatformType), false);
  ASSERT_TRUE(session.OpenSource(dir.file("source.xtv"), AccessRead));
  ASSERT_TRUE(session.StartSourceScan(false));
  session.Wait();
  SourceScanResult scan = session.LastSourceScan();
  session.SetView(nullptr);
  EXPECT_FALSE(scan.Ok());
  EXPECT_EQ(scan.stopped, "Scan aborted.");
  EXPECT_EQ(CSession::ScanFailureMessage(scan, 0), "Scan aborted.");
  // The same disk scanned again, unhindered, is a source.
  EXPECT_TRUE(session.ScanSource(false).Ok());
}

}  // namespace
