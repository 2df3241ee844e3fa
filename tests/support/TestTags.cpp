// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestTags.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <vector>

#include "TestFiles.h"

#ifndef ZARMO_TEST_TAGS_FILE
#define ZARMO_TEST_TAGS_FILE ""
#endif

namespace {

const std::string& TagTable() {
  static const std::string table = ReadWholeFile(ZARMO_TEST_TAGS_FILE);
  return table;
}

// ctest's locks hold within one run only: a second test run on the machine (another clone, another
// build tree) would scan every loop device, or re-read a partition table, beside this run's, or take
// the same lock file in /run/zarmo. So each test also holds a lock file in /run/lock for each of its
// ctest locks while it runs (MachineLockFile), in every run.
class MachineLocks : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& test) override {
    if (TagTable().empty()) return;
    for (const std::string& lock : TagTableLocks(TagTable(), std::string(test.test_suite_name()) + "." + test.name())) {
      if (lock == "loop_devices" && getenv("ZARMO_TEST_LOOP_LOCK_HELD")) continue;  // the parent holds it
      const int fd = open(MachineLockFile(lock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (fd < 0) continue;  // as another user, under the parent's lock
      fchmod(fd, 0666);
      while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
      m_fds.push_back(fd);
    }
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    for (int fd : m_fds) close(fd);
    m_fds.clear();
  }

 private:
  std::vector<int> m_fds;
};

const bool g_machineLocks = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new MachineLocks);
  return true;
}();

}  // namespace

std::vector<std::string> TagTableLocks(const std::string& table, const std::string& testName) {
  std::vector<std::string> locks;
  std::istringstream lines(table);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string kind, value, regex;
    if (!(fields >> kind >> value) || kind != "RESOURCE_LOCK") continue;
    std::getline(fields >> std::ws, regex);
    if (std::find(locks.begin(), locks.end(), value) == locks.end() &&
        std::regex_match(testName, std::regex(regex, std::regex::extended)))
      locks.push_back(value);
  }
  return locks;
}

bool TagTableGivesLock(const std::string& table, const std::string& testName, const std::string& lock) {
  const std::vector<std::string> locks = TagTableLocks(table, testName);
  return std::find(locks.begin(), locks.end(), lock) != locks.end();
}

std::string MachineLockFile(const std::string& lock) { return "/run/lock/zarmo-test-" + lock + ".lock"; }

void ExpectRunningTestHoldsLock(const std::string& lock, const std::string& what) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string& table = TagTable();
  if (!test || table.empty()) return;
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  EXPECT_TRUE(TagTableGivesLock(table, name, lock))
      << name << " makes " << what << " but does not hold the ctest lock " << lock
      << ": add it to the list of zarmo_tag_tests(RESOURCE_LOCK " << lock << " ...) in tests/CMakeLists.txt";
}
