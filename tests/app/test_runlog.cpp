// Risk: the run log is the only trace of what was done to a disk; lost, interleaved or misnamed
// lines make a failed copy impossible to explain.
#include "app/RunLog.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

std::string LogText(const TempDir& dir) { return ReadWholeFile(dir.file("Zarmo.log")); }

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
  EXPECT_EQ(first.substr(10 + 96, 4), "<.>?");
  EXPECT_EQ(second, "00000020: 5c 5d 5e 5f 60 61 62 63 \\]^_`abc");
}

TEST(RunLog, RotatedFileIsNamedByItsLastLineAndLogStartsAfresh) {
  TempDir dir;
  OpenRunLogIn(dir.path());
  LogPrintf("job line %d\n", 1);
  // 14:30:05 on Thursday 17 December 2026, in UTC.
  setenv("TZ", "UTC", 1);
  tzset();
  const std::time_t when = 1797517805;
  std::string rotated = RotateRunLog("Copy", when);
  EXPECT_EQ(rotated, dir.path() + "/Zarmo 143005 Thu 17 Dec 2026.log");
  EXPECT_EQ(ReadWholeFile(rotated), "job line 1\nCopy terminated at 143005 Thu 17 Dec 2026\n");
  EXPECT_EQ(LogText(dir), "");

  // A second job ending in the same second cannot take the name: its lines go, the log is emptied.
  LogPrintf("second job\n");
  EXPECT_EQ(RotateRunLog("Convert", when), "");
  EXPECT_EQ(ReadWholeFile(rotated), "job line 1\nCopy terminated at 143005 Thu 17 Dec 2026\n");
  EXPECT_EQ(LogText(dir), "");
  LogPrintf("after\n");
  CloseRunLog();
  EXPECT_EQ(LogText(dir), "after\n");
  LogPrintf("discarded while closed\n");
  EXPECT_EQ(LogText(dir), "after\n");
}

TEST(RunLog, ReopeningEmptiesTheLog) {
  TempDir dir;
  OpenRunLogIn(dir.path());
  LogPrintf("first run\n");
  OpenRunLogIn(dir.path());
  LogPrintf("second run\n");
  CloseRunLog();
  EXPECT_EQ(LogText(dir), "second run\n");
}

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
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line, std::string(line.size(), line[0]));
    EXPECT_EQ(line.size(), 1500u + static_cast<size_t>(line[0] - 'a'));
  }
  EXPECT_EQ(count, 8 * 200);
}

TEST(RunLog, SystemErrorTexts) {
  EXPECT_EQ(FormatSystemError(ENOENT), "No such file or directory (2)");
  EXPECT_EQ(FormatSystemError(EACCES), "Permission denied (13)");
  EXPECT_EQ(FormatSystemError(1234), "(1234)");
}

TEST(RunLog, LogDirectoryFromEnvironment) {
  TempDir dir;
  std::string sub = dir.path() + "/state/zarmo";
  setenv("ZARMO_LOG_DIR", sub.c_str(), 1);
  EXPECT_EQ(OpenRunLog(), sub + "/");
  unsetenv("ZARMO_LOG_DIR");
  LogPrintf("here\n");
  CloseRunLog();
  EXPECT_EQ(ReadWholeFile(sub + "/Zarmo.log"), "here\n");
}

}  // namespace
