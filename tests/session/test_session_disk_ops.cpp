// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the session's own disk operations (a new image, the partition table and type, sectors
// read as stored, an extraction, a verification) write without the question or against a No, read
// or write the wrong sectors, lose a failing sector's prompt, or cannot be stopped from a signal.
#include <fcntl.h>
#include <sys/resource.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <thread>

#include "FaultDisk.h"
#include "FixtureImage.h"
#include "FixtureStream.h"
#include "LogCapture.h"
#include "ScriptedPrompt.h"
#include "TestFiles.h"
#include "job/Job.h"
#include "session/ExtractJob.h"
#include "session/Session.h"
#include "uimodel/MessageBoxDialog.h"
#include "xtvfs/XtvDrive.h"

namespace {

// Keeps the end-of-task reports in the order they arrive, so a test can check after Wait() how
// many tasks ended, of which kind and with which result. The session holds a pointer to it, so it
// is declared before the session and outlives it.
class TaskView : public ISessionView {
 public:
  void TaskFinished(SessionTask task, bool ok) override { finished.push_back({task, ok}); }
  std::vector<std::pair<SessionTask, bool>> finished;
};

// Reads four bytes with the lowest first, so 3F 00 00 00 gives 63. The top byte is cast before its
// shift because a value of 0x80 or more moved up 24 bits does not fit a signed int. The caller
// must make sure that at + 3 lies inside the vector.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Goes through the session's own DumpSectors. A failed read is recorded as a test failure but does
// not end the test, and whatever data came back is still returned.
std::vector<uint8_t> SectorZero(CSession& session, const std::string& disk) {
  std::vector<uint8_t> data;
  EXPECT_EQ(session.DumpSectors(disk, 0, 1, &data).result, DiskOpResult::Done);
  return data;
}

// Inverting the lowest bit changes the byte whatever it held, and the file keeps its length. A
// failed ASSERT leaves only this helper, not the test that called it.
void FlipByteAt(const std::string& path, uint64_t offset) {
  int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  uint8_t b = 0;
  ASSERT_EQ(pread(fd, &b, 1, static_cast<off_t>(offset)), 1);
  b ^= 0x01;
  ASSERT_EQ(pwrite(fd, &b, 1, static_cast<off_t>(offset)), 1);
  close(fd);
}

bool WaitFor(const std::function<bool()>& condition) {
  // Up to a minute: a bound against a hang.
  for (int i = 0; i < 6000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return condition();
}

TEST(SessionDiskOps, ImageCreatedAndPartitionedOnlyAfterYesThenRetypedWithConsent) {
  TempDir dir;
  LogCapture log;
  ScriptedPrompt prompt;
  CSession session;
  session.SetMessageBoxUi(&prompt);
  const std::string image = dir.file("new.xtv");
  ASSERT_EQ(session.CreateImage(image, false).result, DiskOpResult::Done);
  EXPECT_EQ(session.CreateImage(image, false).result, DiskOpResult::ImageExists);
  EXPECT_EQ(session.CreateImage(dir.path(), true).result, DiskOpResult::NotImageFile);
  ASSERT_EQ(session.CreateImage(image, true).result, DiskOpResult::Done);
  const std::vector<uint8_t> blank = SectorZero(session, image);

  // No: the question was asked by its id, naming the disk and what it holds, and nothing was written.
  prompt.Answer(IdNo);
  EXPECT_EQ(session.PartitionDisk(image, 63, 1000000, 0xFF).result, DiskOpResult::Declined);
  ASSERT_EQ(prompt.Count(), 1u);
  const ScriptedPrompt::Shown asked = prompt.Boxes()[0];
  EXPECT_EQ(asked.id, PromptId::ChangePartitionTable);
  EXPECT_NE(asked.text.find("Write a new partition table to " + image), std::string::npos) << asked.text;
  EXPECT_NE(asked.text.find("The disk holds "), std::string::npos) << asked.text;
  EXPECT_EQ(asked.defaultButton, IdNo);
  EXPECT_EQ(SectorZero(session, image), blank);

  prompt.Answer(IdYes);
  ASSERT_EQ(session.PartitionDisk(image, 63, 1000000, 0xFF).result, DiskOpResult::Done);
  std::vector<uint8_t> table = SectorZero(session, image);
  ASSERT_EQ(table.size(), 512u);
  EXPECT_EQ(table[450], 0xFF);
  EXPECT_EQ(Le32(table, 454), 63u);
  EXPECT_EQ(Le32(table, 458), 1000000u - 63u);

  // Consent given beforehand: no box, the question and its answer are in the run log.
  ASSERT_EQ(session.SetPartitionType(image, 0x0C, "--yes").result, DiskOpResult::Done);
  EXPECT_EQ(prompt.Count(), 2u);
  EXPECT_TRUE(log.Has("Change the type of partition 1 to 0c on " + image)) << log.Text();
  EXPECT_TRUE(log.Has("-> Yes (--yes)")) << log.Text();
  table = SectorZero(session, image);
  EXPECT_EQ(table[450], 0x0C);
  EXPECT_EQ(Le32(table, 454), 63u);
}

TEST(SessionDiskOps, AMissingDiskIsNamedByItsErrorAndNothingIsAsked) {
  TempDir dir;
  ScriptedPrompt prompt;
  CSession session;
  session.SetMessageBoxUi(&prompt);
  const std::string missing = dir.file("missing.xtv");
  std::vector<uint8_t> data(1, 0xAA);
  struct Case {
    const char* what;
    DiskOpOutcome outcome;
  } cases[] = {{"partition", session.PartitionDisk(missing, 63, 1000, 0xFF, "")},
               {"set-type", session.SetPartitionType(missing, 0x0C, "--yes")},
               {"dump", session.DumpSectors(missing, 0, 1, &data)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.outcome.result, DiskOpResult::OpenFailed);
    EXPECT_EQ(c.outcome.error, ENOENT);
  }
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(prompt.Count(), 0u);
  EXPECT_NE(access(missing.c_str(), F_OK), 0);
}

TEST(SessionDiskOps, DumpReadsTheSectorsAsStored) {
  TempDir dir;
  FixtureOptions options;
  options.sizeGb = 0.3;
  FixtureDiskInfo info = WriteFixtureImage(dir.file("disk.xtv"), options);
  CSession session;
  std::vector<uint8_t> data;
  // A start other than sector 0 exposes a dump that ignores the sector it was given.
  const uint32_t lba = info.partitionStart + 1;
  ASSERT_EQ(session.DumpSectors(dir.file("disk.xtv"), lba, 3, &data).result, DiskOpResult::Done);
  ASSERT_EQ(data.size(), 3u * 512);
  std::vector<uint8_t> want(3 * 512);
  // The expected bytes are read by a drive object opened on the same image, without the session.
  // R_LBA returns a byte count, here 3 * 512 = 1536.
  CXtvDrive drive;
  ASSERT_TRUE(drive.OpenDiskFile(dir.file("disk.xtv"), AccessRead));
  ASSERT_EQ(drive.R_LBA(lba, 3, want.data()), 3u * 512);
  EXPECT_EQ(data, want);
  EXPECT_NE(std::count(data.begin(), data.end(), 0), static_cast<long>(data.size())) << "only zeros would prove little";
}

// A sector the disk cannot read is a failure with the system's error, not a retry prompt.
TEST(SessionDiskOps, DumpOfAFailingSectorFailsWithItsErrorWithoutAsking) {
  FaultDisk disk(64ull << 20, {40});
  if (!disk.ok()) GTEST_SKIP() << disk.skipReason();
  ScriptedPrompt prompt;
  CSession session;
  session.SetMessageBoxUi(&prompt);
  std::vector<uint8_t> data;
  ASSERT_EQ(session.DumpSectors(disk.devicePath(), 39, 1, &data).result, DiskOpResult::Done);
  const DiskOpOutcome failed = session.DumpSectors(disk.devicePath(), 40, 1, &data);
  EXPECT_EQ(failed.result, DiskOpResult::Failed);
  EXPECT_EQ(failed.error, EIO);
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(prompt.Count(), 0u);
}

// The extraction of the window and the command line: the scanned source's chosen recordings.
TEST(SessionExtraction, TheChosenStreamIsWrittenAsStoredAndADiskThatCannotBeReadIsNamed) {
  TempDir dir;
  FixtureOptions options;
  options.sizeGb = 0.4;
  options.fragments = 2;
  FixtureDiskInfo info = WriteFixtureImage(dir.file("disk.xtv"), options);
  const FixtureRecording& rec = info.recordings[2];
  RunCommand("mkdir " + dir.file("out"));
  TaskView view;
  CSession session(&view);
  session.SetPlatform(static_cast<int>(info.layout->PlatformType), false);
  ExtractJobResult result;
  EXPECT_FALSE(session.StartSourceExtraction({}, dir.file("out"), &result)) << "no source";

  ASSERT_TRUE(session.OpenSource(dir.file("disk.xtv"), AccessRead));
  ASSERT_TRUE(session.ScanSource(false).Ok());
  const RecordingEntry* entry = session.Recordings()->Find(rec.directory);
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(session.StartSourceExtraction({entry}, dir.file("out"), &result));
  session.Wait();
  EXPECT_TRUE(result.Ok());
  ASSERT_EQ(result.written.size(), 1u);
  EXPECT_EQ(result.written[0], dir.file("out/2009-04-01 1930 Sky One - Lost.ts"));
  const std::string data = ReadWholeFile(result.written[0]);
  const std::vector<uint8_t> want = FixtureStream(rec, info.layout->VideoClusterSectors);
  ASSERT_EQ(data.size(), want.size());
  EXPECT_EQ(memcmp(data.data(), want.data(), want.size()), 0);
  ASSERT_EQ(view.finished.size(), 1u);
  EXPECT_EQ(view.finished[0], std::make_pair(SessionTask::Extraction, true));
  EXPECT_FALSE(session.JobRunning());

  // A disk without a volume is named with the reason; a missing one by the system's error.
  CSession blank;
  blank.SetPlatform(static_cast<int>(info.layout->PlatformType), false);
  ASSERT_EQ(blank.CreateImage(dir.file("blank.xtv"), false).result, DiskOpResult::Done);
  DiskReadProblem problem = blank.PrepareVerification(dir.file("blank.xtv"), dir.file("disk.xtv"));
  EXPECT_EQ(problem.check, DiskReadCheck::ReadFailed);
  EXPECT_EQ(problem.disk, dir.file("blank.xtv"));
  EXPECT_EQ(problem.reason, "not a valid XTV file system");
  problem = blank.PrepareVerification(dir.file("disk.xtv"), dir.file("none.xtv"));
  EXPECT_EQ(problem.check, DiskReadCheck::OpenFailed);
  EXPECT_EQ(problem.disk, dir.file("none.xtv"));
  EXPECT_NE(problem.reason.find("No such file"), std::string::npos) << problem.reason;
}

// A failing sector inside the stream reaches the prompt by its id; No passes it on as zeros.
TEST(SessionExtraction, AFailingSectorIsAskedAboutAndSkippedOnNo) {
  FaultDisk disk(400000000ull, {});
  if (!disk.ok()) GTEST_SKIP() << disk.skipReason();
  TempDir dir;
  FixtureOptions options;
  options.fragments = 2;
  FixtureDiskInfo info;
  uint64_t lbaVideo = 0;
  ASSERT_NO_FATAL_FAILURE(WriteFixtureDevice(disk.devicePath(), options, &info, &lbaVideo));
  const FixtureRecording& rec = info.recordings[2];
  const uint32_t v = info.layout->VideoClusterSectors;
  disk.setBadSectors({static_cast<uint32_t>(StreamSectorLba(info, lbaVideo, rec, 1, 5))});
  RunCommand("mkdir " + dir.file("out"));
  ScriptedPrompt prompt;
  prompt.Answer(IdNo);
  CSession session;
  session.SetMessageBoxUi(&prompt);
  session.SetPlatform(static_cast<int>(info.layout->PlatformType), false);
  ASSERT_TRUE(session.OpenSource(disk.devicePath(), AccessRead));
  ASSERT_TRUE(session.ScanSource(false).Ok());
  ExtractJobResult result;
  ASSERT_TRUE(session.StartSourceExtraction({session.Recordings()->Find(rec.directory)}, dir.file("out"), &result));
  session.Wait();
  ASSERT_EQ(prompt.Count(), 1u);
  EXPECT_EQ(prompt.Boxes()[0].id, PromptId::VideoReadError);
  ASSERT_EQ(result.written.size(), 1u);
  EXPECT_TRUE(result.notSaved.empty());
  std::vector<uint8_t> want = FixtureStream(rec, v);
  memset(want.data() + (uint64_t(v) + 5) * 512, 0, 512);
  const std::string data = ReadWholeFile(result.written[0]);
  ASSERT_EQ(data.size(), want.size());
  EXPECT_EQ(memcmp(data.data(), want.data(), want.size()), 0);
}

// A write that fails part-way through a stream (here past the process's file size limit, which
// the kernel enforces on every write, direct or buffered) fails that recording with the system's
// reason and leaves no file of it; the recordings that fit are written whole.
TEST(SessionExtraction, AWriteErrorPartWayFailsThatRecordingAndLeavesNoFile) {
  TempDir dir;
  FixtureOptions options;
  options.sizeGb = 0.4;
  options.fragments = 2;
  FixtureDiskInfo info = WriteFixtureImage(dir.file("disk.xtv"), options);
  const uint32_t v = info.layout->VideoClusterSectors;
  // Past the first piece of a stream: a larger recording fails in the write of its second piece.
  const uint64_t limit = (13u << 20) + 512;
  size_t fit = 0, tooLarge = 0;
  for (const FixtureRecording& r : info.recordings) (uint64_t(r.lengthSectors) * 512 > limit ? tooLarge : fit)++;
  ASSERT_GT(fit, 0u);
  ASSERT_GT(tooLarge, 0u);
  RunCommand("mkdir " + dir.file("out"));
  CSession session;
  session.SetPlatform(static_cast<int>(info.layout->PlatformType), false);
  ASSERT_TRUE(session.OpenSource(dir.file("disk.xtv"), AccessRead));
  ASSERT_TRUE(session.ScanSource(false).Ok());
  std::vector<const RecordingEntry*> all;
  for (size_t i = 0; i < session.Recordings()->Size(); ++i) all.push_back(&(*session.Recordings())[i]);
  ASSERT_EQ(all.size(), info.recordings.size());
  struct FileSizeLimit {
    rlimit saved{};
    void (*handler)(int) = SIG_DFL;
    explicit FileSizeLimit(uint64_t bytes) {
      getrlimit(RLIMIT_FSIZE, &saved);
      handler = signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of ending the process
      rlimit limited = saved;
      limited.rlim_cur = bytes;
      setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
      setrlimit(RLIMIT_FSIZE, &saved);
      signal(SIGXFSZ, handler);
    }
  };
  ExtractJobResult result;
  {
    FileSizeLimit fileSizeLimit(limit);
    ASSERT_TRUE(session.StartSourceExtraction(all, dir.file("out"), &result));
    session.Wait();
  }
  EXPECT_FALSE(result.aborted);
  ASSERT_EQ(result.notSaved.size(), tooLarge);
  for (const std::string& failure : result.notSaved)
    EXPECT_NE(failure.find(": File too large"), std::string::npos) << failure;
  ASSERT_EQ(result.written.size(), fit);
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.file("out"))) ++files;
  EXPECT_EQ(files, fit);
  for (const std::string& path : result.written) {
    const std::string data = ReadWholeFile(path);
    bool matched = false;
    for (const FixtureRecording& r : info.recordings) {
      const std::vector<uint8_t> want = FixtureStream(r, v);
      matched = matched || (want.size() == data.size() && memcmp(want.data(), data.data(), data.size()) == 0);
    }
    EXPECT_TRUE(matched) << path;
  }
}

TEST(SessionVerification, AnIdenticalCopyPassesAChangedStreamIsNamedAnUnreadableCopyIsNamed) {
  TempDir dir;
  FixtureOptions options;
  options.sizeGb = 0.4;
  options.fragments = 2;
  FixtureDiskInfo info = WriteFixtureImage(dir.file("source.xtv"), options);
  const std::string source = dir.file("source.xtv"), copy = dir.file("copy.xtv");
  ASSERT_EQ(RunCommand("cp --sparse=always " + source + " " + copy), 0);
  TaskView view;
  CSession session(&view);
  session.SetPlatform(static_cast<int>(info.layout->PlatformType), false);
  ASSERT_TRUE(session.PrepareVerification(source, copy).Ok());
  ASSERT_TRUE(session.StartVerification());
  session.Wait();
  EXPECT_TRUE(session.VerificationResult().walked);
  EXPECT_TRUE(session.VerificationResult().report.Equal());
  EXPECT_NE(session.VerificationResult().report.Summary().find("Verification passed: 6 recordings and"),
            std::string::npos)
      << session.VerificationResult().report.Summary();

  const FixtureRecording& a = info.recordings[1];
  {
    CXtvDrive drive;
    ASSERT_TRUE(drive.OpenDiskFile(copy, AccessRead));
    // The volume has to be recognised before a file can be located in it.
    ASSERT_EQ(drive.ProbeDrive(false), 1);
    const uint64_t offset = ImageOffsetOf(drive, a.directory, a.directory + ".STR");
    ASSERT_NE(offset, 0u);
    // Byte 4097 of the stream is the second byte of its sector 8 (4096 / 512), so one changed bit
    // well inside the file must be found.
    FlipByteAt(copy, offset + 4097);
  }
  // Each verification is prepared anew, so the changed copy is opened afresh.
  ASSERT_TRUE(session.PrepareVerification(source, copy).Ok());
  ASSERT_TRUE(session.StartVerification());
  session.Wait();
  const VerifyOutcome& result = session.VerificationResult();
  EXPECT_TRUE(result.walked);
  ASSERT_EQ(result.report.differences.size(), 1u);
  EXPECT_EQ(result.report.differences[0].path, "/" + a.directory + "/" + a.directory + ".STR");
  ASSERT_EQ(view.finished.size(), 2u);
  // The walk finished, yet the task reports false: its result says whether the disks match, not
  // whether the comparison ran.
  EXPECT_EQ(view.finished[1], std::make_pair(SessionTask::Verification, false));

  // The first disk that cannot be read is named, and no comparison starts.
  ASSERT_EQ(session.CreateImage(dir.file("blank.xtv"), false).result, DiskOpResult::Done);
  DiskReadProblem problem = session.PrepareVerification(source, dir.file("blank.xtv"));
  EXPECT_EQ(problem.check, DiskReadCheck::ReadFailed);
  EXPECT_EQ(problem.disk, dir.file("blank.xtv"));
  EXPECT_FALSE(session.StartVerification());
  // Both disks are unusable here, and the first one is the one named.
  problem = session.PrepareVerification(dir.file("none.xtv"), dir.file("blank.xtv"));
  EXPECT_EQ(problem.check, DiskReadCheck::OpenFailed);
  EXPECT_EQ(problem.disk, dir.file("none.xtv"));
}

// A signal handler receives only the signal's number, so the session reaches it through this
// pointer. Null means there is nothing to stop.
std::atomic<CSession*> g_signalled{nullptr};
void StopOnSignal(int) {
  if (CSession* s = g_signalled.load()) s->RequestStop();
}

// RequestStop from a signal handler reaches a running job as its abort request, does nothing
// once the job has ended, and stops a scan, whose job is its own, without touching the last job.
TEST(SessionStop, RequestStopFromASignalAbortsTheRunningJobOnly) {
  CSession session;
  std::atomic<bool> sawStop{false}, working{false};
  ASSERT_TRUE(session.StartTask(SessionTask::Custom, [&](CWorkerTask& task) {
    working = true;
    sawStop = WaitFor([&] { return task.StopRequested(); });
    return true;
  }));
  EXPECT_TRUE(session.JobRunning());  // from its start, before the worker gets going
  ASSERT_TRUE(WaitFor([&] { return working.load(); }));
  CJob* job = session.Job();
  struct sigaction action {}, previous{};
  action.sa_handler = StopOnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR1, &action, &previous);
  g_signalled = &session;
  raise(SIGUSR1);
  session.Wait();
  EXPECT_TRUE(sawStop);
  EXPECT_TRUE(job->StopRequested());
  EXPECT_FALSE(session.JobRunning());
  // After the job: nothing is stopped (a job that ended is not aborted after the fact).
  CJob* ended = session.Job();
  raise(SIGUSR1);
  EXPECT_EQ(session.Job(), ended);
  g_signalled = nullptr;
  sigaction(SIGUSR1, &previous, nullptr);

  std::atomic<bool> scanStopped{false}, scanning{false};
  ASSERT_TRUE(session.StartTask(SessionTask::SourceScan, [&](CWorkerTask& task) {
    scanning = true;
    scanStopped = WaitFor([&] { return task.StopRequested(); });
    return true;
  }));
  ASSERT_TRUE(WaitFor([&] { return scanning.load(); }));
  session.RequestStop();
  EXPECT_EQ(session.Wait(), CWorkerTask::kStopped);
  EXPECT_TRUE(scanStopped);
  EXPECT_NE(session.Job(), job);  // the scan's stop was its own job's

  // A job stopped before its work began never runs it, and is no longer running either.
  const int before = CJob::RunningJobs();
  bool ran = false;
  ASSERT_TRUE(session.StartTask(SessionTask::Custom, [&](CWorkerTask&) { return ran = true; }));
  session.RequestStop();
  session.Wait();
  EXPECT_FALSE(session.JobRunning());
  EXPECT_EQ(CJob::RunningJobs(), before) << (ran ? "the work ran before the stop" : "the work never ran");
}

}  // namespace
