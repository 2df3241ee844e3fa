// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the run log is the only trace of what was done to a disk; lost, interleaved or misnamed
// lines make a failed copy impossible to explain.
#include "app/RunLog.h"

#include "TestFiles.h"

#include <gtest/gtest.h>
#include <fstream>
#include <sys/stat.h>
#include <fcntl.h>
#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

std::string LogText(const TempDir& dir) { return ReadWholeFile(dir.file("Zarmo.log")); }

// Each full line is an 8-digit hex offset with a colon and space (10 characters), three characters
// per byte, then one text character per byte. With 32 bytes a line, 40 bytes make one full line
// and a second of 8, whose text follows its last hex byte without padding.
TEST(RunLog, HexDumpOf40BytesInLinesOf32) {
  TempDir dir;
  OpenRunLogIn(dir.path());
  unsigned char bytes[40];
  for (int i = 0; i < 40; ++i) bytes[i] = static_cast<unsigned char>(i + 60);  // '<' onwards
  bytes[1] = 0x00;
  HexDumpToLog(bytes, 32, 40);
  HexDumpToLog(bytes, 32, 0);  // nothing
  CloseRunLog();
  std::istringstream lines(LogText(dir));
  std::string first, second, extra;
  std::getline(lines, first);
  std::getline(lines, second);
  EXPECT_FALSE(std::getline(lines, extra));
  EXPECT_EQ(first.substr(0, 21), "00000000: 3c 00 3e 3f");
  EXPECT_EQ(first.size(), 10u + 32 * 3 + 32);
  // The text column begins at 10 + 32 * 3 = 106. The zero byte put at index 1 appears there as a
  // dot, so it cannot cut the line short.
  EXPECT_EQ(first.substr(10 + 96, 4), "<.>?");
  EXPECT_EQ(second, "00000020: 5c 5d 5e 5f 60 61 62 63 \\]^_`abc");
}

TEST(RunLog, RotatedFileIsNamedByItsLastLineAndLogStartsAfresh) {
  TempDir dir;
  OpenRunLogIn(dir.path());
  LogPrintf("job line %d\n", 1);
  // 14:30:05 on Thursday 17 December 2026, in UTC.
  setenv("TZ", "UTC", 1);
  // The file name and closing line use local time, so the zone has to be in force before the
  // rotation or the expected 143005 would shift with the machine's zone.
  tzset();
  const std::time_t when = 1797517805;
  std::string rotated = RotateRunLog("Copy", when);
  EXPECT_EQ(rotated, dir.path() + "/Zarmo 143005 Thu 17 Dec 2026.log");
  // Rotation adds the closing line to the old log before giving it its new name, then logging goes
  // on in an empty Zarmo.log without another open call.
  EXPECT_EQ(ReadWholeFile(rotated), "job line 1\nCopy terminated at 143005 Thu 17 Dec 2026\n");
  EXPECT_EQ(LogText(dir), "");

  // Jobs ending in the same second: each later log takes the next free suffix, none is replaced.
  LogPrintf("second job\n");
  std::string second = RotateRunLog("Convert", when);
  EXPECT_EQ(second, dir.path() + "/Zarmo 143005 Thu 17 Dec 2026 (2).log");
  EXPECT_EQ(LastRotatedRunLog(), second);
  LogPrintf("third job\n");
  std::string third = RotateRunLog("Copy", when);
  EXPECT_EQ(third, dir.path() + "/Zarmo 143005 Thu 17 Dec 2026 (3).log");
  // Read again after two more rotations within the same second, to show that the earlier logs kept
  // their own text.
  EXPECT_EQ(ReadWholeFile(rotated), "job line 1\nCopy terminated at 143005 Thu 17 Dec 2026\n");
  EXPECT_EQ(ReadWholeFile(second), "second job\nConvert terminated at 143005 Thu 17 Dec 2026\n");
  EXPECT_EQ(ReadWholeFile(third), "third job\nCopy terminated at 143005 Thu 17 Dec 2026\n");
  EXPECT_EQ(LogText(dir), "");
  LogPrintf("after\n");
  CloseRunLog();
  EXPECT_EQ(LogText(dir), "after\n");
  // Logging without an open log is harmless: the line is dropped, and is neither kept for later
  // nor a reason to reopen the file.
  LogPrintf("discarded while closed\n");
  EXPECT_EQ(LogText(dir), "after\n");
}

TEST(RunLog, ReopeningEmptiesTheLog) {
  TempDir dir;
  OpenRunLogIn(dir.path());
  LogPrintf("first run\n");
  // Opened again without closing first. The second open still truncates the file, so a log holds
  // the lines of one run.
  OpenRunLogIn(dir.path());
  LogPrintf("second run\n");
  CloseRunLog();
  EXPECT_EQ(LogText(dir), "second run\n");
}

// Letter and length both depend on the thread number, so a line identifies its writer: thread 2
// writes 1502 times 'c'. A foreign letter or a wrong length reveals mixed lines, and the total of
// 1600 reveals lost or split ones.
TEST(RunLog, ConcurrentCallsNeverInterleave) {
  TempDir dir;
  OpenRunLogIn(dir.path());
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      // Lines longer than the formatting fast path, each made of one letter.
      std::string line(1500 + t, static_cast<char>('a' + t));
      for (int i = 0; i < 200; ++i) LogPrintf("%s\n", line.c_str());
    });
  for (auto& th : threads) th.join();
  CloseRunLog();
  std::istringstream lines(LogText(dir));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    // Stops here because the length check below derives its number from the first letter, which an
    // empty line does not have.
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line, std::string(line.size(), line[0]));
    EXPECT_EQ(line.size(), 1500u + static_cast<size_t>(line[0] - 'a'));
  }
  EXPECT_EQ(count, 8 * 200);
}

// The number follows the system's text in brackets. For a number without a known text, such as
// 1234, the brackets stand alone with no leading space.
TEST(RunLog, SystemErrorTexts) {
  EXPECT_EQ(FormatSystemError(ENOENT), "No such file or directory (2)");
  EXPECT_EQ(FormatSystemError(EACCES), "Permission denied (13)");
  EXPECT_EQ(FormatSystemError(1234), "(1234)");
}

TEST(RunLog, LogDirectoryFromEnvironment) {
  TempDir dir;
  // Neither folder level is created by the test, so opening the log has to create both.
  std::string sub = dir.path() + "/state/zarmo";
  setenv("ZARMO_LOG_DIR", sub.c_str(), 1);
  EXPECT_EQ(OpenRunLog(), sub + "/");
  // The variable matters when the log is opened; removing it afterwards does not move a log that
  // is already open.
  unsetenv("ZARMO_LOG_DIR");
  LogPrintf("here\n");
  CloseRunLog();
  EXPECT_EQ(ReadWholeFile(sub + "/Zarmo.log"), "here\n");
}

// Never beside the program (as root that is /usr/bin): the user's state folder by default.
TEST(RunLog, DefaultFolderIsTheStateFolder) {
  TempDir dir;
  // ZARMO_LOG_DIR takes precedence when set, so it has to be absent for the state folder to be
  // chosen.
  unsetenv("ZARMO_LOG_DIR");
  setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
  EXPECT_EQ(DefaultRunLogFolder(), dir.path() + "/zarmo/");
  EXPECT_EQ(OpenRunLog(), dir.path() + "/zarmo/");
  EXPECT_EQ(RunLogPath(), dir.path() + "/zarmo/Zarmo.log");
  CloseRunLog();
  EXPECT_TRUE(std::ifstream(dir.path() + "/zarmo/Zarmo.log").good());
  unsetenv("XDG_STATE_HOME");
}

// Pruning happens as part of rotation. The 55 old logs and the new one make 56, so six must go to
// leave 50: numbers 0 to 5. Number 5 missing and number 6 present pin down that boundary.
TEST(RunLog, RotationKeepsTheNewestFiftyRotatedLogs) {
  TempDir dir;
  OpenRunLogIn(dir.path());
  // 55 older rotated logs, a minute apart; and a file that only looks similar.
  for (int i = 0; i < 55; ++i) {
    char name[64];
    snprintf(name, sizeof name, "Zarmo %06d Mon 01 Jan 2024.log", i);
    std::string path = dir.file(name);
    ASSERT_TRUE(WriteFileBytes(path, 0, "old\n", 4));
    // The files are created almost at once, so their modification times are set explicitly to give
    // a clear age order that agrees with the numbers in their names.
    struct timespec times[2] = {{1700000000 + i * 60, 0}, {1700000000 + i * 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  // Two of them carry the suffix of a same-second rotation: pruning counts and orders them too.
  std::filesystem::rename(dir.file("Zarmo 000003 Mon 01 Jan 2024.log"), dir.file("Zarmo 000003 Mon 01 Jan 2024 (2).log"));
  // Renaming leaves the modification time alone, so number 3 is still among the six oldest and
  // number 54 is still the newest of the old logs.
  std::filesystem::rename(dir.file("Zarmo 000054 Mon 01 Jan 2024.log"), dir.file("Zarmo 000054 Mon 01 Jan 2024 (2).log"));
  ASSERT_TRUE(WriteFileBytes(dir.file("Zarmo notes.txt"), 0, "keep\n", 5));
  std::string rotated = RotateRunLog("Copy", 1800000000);
  ASSERT_FALSE(rotated.empty());
  EXPECT_EQ(LastRotatedRunLog(), rotated);
  CloseRunLog();
  std::vector<std::string> logs;
  DIR* d = opendir(dir.path().c_str());
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    // The space after "Zarmo" leaves out the current Zarmo.log, and the ending leaves out the
    // notes file; neither counts towards the limit.
    if (name.rfind("Zarmo ", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".log") logs.push_back(name);
  }
  closedir(d);
  EXPECT_EQ(logs.size(), kKeptRotatedLogs);
  // The new one and the 49 newest old ones stay; the six oldest went.
  EXPECT_TRUE(std::ifstream(rotated).good());
  EXPECT_FALSE(std::ifstream(dir.file("Zarmo 000005 Mon 01 Jan 2024.log")).good());
  EXPECT_TRUE(std::ifstream(dir.file("Zarmo 000006 Mon 01 Jan 2024.log")).good());
  EXPECT_FALSE(std::ifstream(dir.file("Zarmo 000003 Mon 01 Jan 2024 (2).log")).good());
  EXPECT_TRUE(std::ifstream(dir.file("Zarmo 000054 Mon 01 Jan 2024 (2).log")).good());
  EXPECT_TRUE(std::ifstream(dir.file("Zarmo notes.txt")).good());
  EXPECT_TRUE(std::ifstream(dir.file("Zarmo.log")).good());
}

// Held lines belong to the thread that opened the batch and reach the file when it flushes or
// ends. File order is therefore the order of writing out, not of the calls: the other thread's
// line comes before "held 1", which was logged earlier.
TEST(RunLog, BatchHoldsThisThreadsLinesUntilItEndsAndWritesThemInOrder) {
  TempDir dir;
  OpenRunLogIn(dir.path());
  LogPrintf("before\n");
  {
    CLogBatch batch;
    LogPrintf("held %d\n", 1);
    {
      CLogBatch inner;  // joins the outer batch
      LogString("held 2\n");
    }
    // The inner batch has already ended here, yet nothing was written: only the end of the
    // outermost one releases the lines.
    EXPECT_EQ(LogText(dir), "before\n");
    // Another thread's lines are not held.
    std::thread other([] { LogPrintf("other thread\n"); });
    other.join();
    EXPECT_EQ(LogText(dir), "before\nother thread\n");
    FlushLogBatch();
    EXPECT_EQ(LogText(dir), "before\nother thread\nheld 1\nheld 2\n");
    LogPrintf("held 3\n");
  }
  EXPECT_EQ(LogText(dir), "before\nother thread\nheld 1\nheld 2\nheld 3\n");
  LogPrintf("after\n");
  EXPECT_EQ(LogText(dir), "before\nother thread\nheld 1\nheld 2\nheld 3\nafter\n");
  CloseRunLog();
}

TEST(RunLog, BatchIsWrittenWhenLargeAndBeforeTheLogIsClosedOrRotated) {
  TempDir dir;
  OpenRunLogIn(dir.path());
  {
    CLogBatch batch;
    const std::string line(99, 'x');
    size_t written = 0;
    // Past 64 KB the held text goes out; the file never lags by more than that.
    for (int i = 0; i < 1000; ++i) {
      LogString(line + "\n");
      written += 100;
      // Lines are 100 bytes each, so 655 of them (65500 bytes) may still be held, but by the 656th
      // (65600 bytes) some text must have reached the file.
      EXPECT_LE(written - LogText(dir).size(), 65536u) << i;
    }
    EXPECT_GT(LogText(dir).size(), 0u);
    LogPrintf("last held\n");
    setenv("TZ", "UTC", 1);
    tzset();
    std::string rotated = RotateRunLog("Copy", 1797517805);
    ASSERT_FALSE(rotated.empty());
    std::string text = ReadWholeFile(rotated);
    // The batch is still open during the rotation. Its held text must go into the old log ahead of
    // the closing line: 100000 + 10 + 42 bytes in all, with nothing lost or carried over into the
    // new log.
    EXPECT_EQ(text.size(), written + strlen("last held\n") + strlen("Copy terminated at 143005 Thu 17 Dec 2026\n"));
    EXPECT_NE(text.find("last held\nCopy terminated at"), std::string::npos);
    LogPrintf("into the new log\n");
    // Closing inside the batch writes the held line first; left until the batch ends, it would
    // find no open log.
    CloseRunLog();
    EXPECT_EQ(LogText(dir), "into the new log\n");
  }
}

}  // namespace

namespace {

// A job's own log: the lines of the threads routed to it (a batch included) go there and nowhere
// else, a thread the job starts follows its creator's route, the end writes one last line and
// makes it the last rotated log, and nothing is written after the end.
TEST(JobLog, TakesTheLinesOfItsThreadsAloneAndEndsOnce) {
  TempDir dir;
  OpenRunLogIn(dir.path());
  std::string path;
  {
    CJobLog log("Copy");
    ASSERT_TRUE(log.IsOpen());
    path = log.Path();
    EXPECT_EQ(path.rfind(dir.path() + "/Zarmo ", 0), 0u) << path;
    EXPECT_NE(path.find(" Copy " + std::to_string(getpid()) + "."), std::string::npos) << path;
    LogPrintf("before the route\n");
    {
      CLogRoute route(&log);
      EXPECT_EQ(CurrentJobLog(), &log);
      LogPrintf("the job's line %d\n", 1);
      {
        CLogBatch batch;
        LogPrintf("held a while\n");
      }
      std::thread helper([creator = CurrentJobLog()] {
        EXPECT_EQ(CurrentJobLog(), nullptr);  // a new thread writes the program's log
        CLogRoute route(creator);
        LogPrintf("the helper's line\n");
      });
      helper.join();
    }
    EXPECT_EQ(CurrentJobLog(), nullptr);
    LogPrintf("after the route\n");
    EXPECT_EQ(log.End(), path);
    EXPECT_EQ(LastRotatedRunLog(), path);
    log.Write("late\n", 5);
    log.End();  // once only
  }
  CloseRunLog();
  const std::string job = ReadWholeFile(path);
  EXPECT_EQ(job.substr(0, job.find("Copy terminated at ")),
            "the job's line 1\nheld a while\nthe helper's line\n");
  EXPECT_EQ(job.find("Copy terminated at "), job.rfind("Copy terminated at "));
  EXPECT_EQ(job.back(), '\n');
  EXPECT_EQ(job.find("late"), std::string::npos);
  EXPECT_EQ(LogText(dir), "before the route\nafter the route\n");
}

}  // namespace
