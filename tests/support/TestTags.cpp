// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestTags.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "TestFiles.h"

#ifndef ZARMO_TEST_TAGS_FILE
#define ZARMO_TEST_TAGS_FILE ""
#endif

namespace {

const std::string& TagTable() {
  static const std::string table = ReadWholeFile(ZARMO_TEST_TAGS_FILE);
  return table;
}

// ctest's lock holds within one run only: a second test run on the machine (another clone, another
// build tree) would scan every loop device, or re-read a partition table, beside this run's. So
// each test holding loop_devices also holds this lock file while it runs, in every run.
class MachineLoopDeviceLock : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo& test) override {
    if (getenv("ZARMO_TEST_LOOP_LOCK_HELD") || TagTable().empty()) return;  // the parent holds it
    if (!TagTableGivesLock(TagTable(), std::string(test.test_suite_name()) + "." + test.name(), "loop_devices")) return;
    m_fd = open(kMachineLoopLock, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd < 0) return;  // as another user, under the parent's lock
    fchmod(m_fd, 0666);
    while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd = -1;
};

const bool g_machineLock = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new MachineLoopDeviceLock);
  return true;
}();

}  // namespace

bool TagTableGivesLock(const std::string& table, const std::string& testName, const std::string& lock) {
  std::istringstream lines(table);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string kind, value, regex;
    if (!(fields >> kind >> value) || kind != "RESOURCE_LOCK" || value != lock) continue;
    std::getline(fields >> std::ws, regex);
    if (std::regex_match(testName, std::regex(regex, std::regex::extended))) return true;
  }
  return false;
}

void ExpectRunningTestHoldsLock(const std::string& lock, const std::string& what) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string& table = TagTable();
  if (!test || table.empty()) return;
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  EXPECT_TRUE(TagTableGivesLock(table, name, lock))
      << name << " makes " << what << " but does not hold the ctest lock " << lock
      << ": add it to the list of zarmo_tag_tests(RESOURCE_LOCK " << lock << " ...) in tests/CMakeLists.txt";
}
