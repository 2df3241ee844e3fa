// SPDX-License-Identifier: GPL-3.0-or-later
// The ctest tags of tests/CMakeLists.txt (zarmo_tag_tests), as the test processes see them: the
// build tree's test_tags.txt holds one line per tag, "RESOURCE_LOCK <lock> <regex>" or
// "PROCESSORS <n> <regex>", the regex matching whole test names.
#pragma once

#include <string>
#include <vector>

// The ctest locks the table gives the test (its gtest name, "Suite.Name"), and whether it gives it one.
std::vector<std::string> TagTableLocks(const std::string& table, const std::string& testName);
bool TagTableGivesLock(const std::string& table, const std::string& testName, const std::string& lock);

// The lock file in /run/lock a test holding a ctest lock also holds while it runs, so that the
// tests of two test runs on one machine that share a thing (loop devices, /run/zarmo) never meet.
std::string MachineLockFile(const std::string& lock);

// Fails the running test when the build tree's table does not give it the lock; what names the
// thing it was about to make ("a loop device"). Nothing is checked outside a test, or where the
// table is missing (a test binary run from another tree).
void ExpectRunningTestHoldsLock(const std::string& lock, const std::string& what);
