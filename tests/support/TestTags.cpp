// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestTags.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "TestFiles.h"

#ifndef ZARMO_TEST_TAGS_FILE
#define ZARMO_TEST_TAGS_FILE ""
#endif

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
  static const std::string table = ReadWholeFile(ZARMO_TEST_TAGS_FILE);
  if (!test || table.empty()) return;
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  EXPECT_TRUE(TagTableGivesLock(table, name, lock))
      << name << " makes " << what << " but does not hold the ctest lock " << lock
      << ": add it to the list of zarmo_tag_tests(RESOURCE_LOCK " << lock << " ...) in tests/CMakeLists.txt";
}
