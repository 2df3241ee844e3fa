// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a test that makes loop devices runs beside another that does (or beside the UDisks2
// daemon tests) because its tag is missing, misspelt or never reaches ctest.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <string>

#include "TestFiles.h"
#include "TestTags.h"

namespace {

TEST(TestTags, TheTableMatchesWholeNamesOfItsLockOnly) {
  const std::string table =
      "RESOURCE_LOCK loop_devices CliCopy\\..*\n"
      "PROCESSORS 2 RandomDamage\\..*\n"
      "RESOURCE_LOCK loop_devices (Each/)?DiskSignatures\\.(A|B)\n"
      "RESOURCE_LOCK other_lock Heavy\\.One\n";
  struct Case {
    const char* name;
    const char* lock;
    bool held;
  } cases[] = {
      {"CliCopy.SmallerDestinations", "loop_devices", true},
      {"CliCopyX.SmallerDestinations", "loop_devices", false},  // the dot is a dot
      {"XCliCopy.SmallerDestinations", "loop_devices", false},  // the whole name
      {"RandomDamage.Every", "loop_devices", false},            // another kind of tag
      {"Each/DiskSignatures.A", "loop_devices", true},
      {"DiskSignatures.B", "loop_devices", true},
      {"DiskSignatures.AB", "loop_devices", false},
      {"Heavy.One", "loop_devices", false},
      {"Heavy.One", "other_lock", true},
  };
  for (const Case& c : cases) EXPECT_EQ(TagTableGivesLock(table, c.name, c.lock), c.held) << c.name << " " << c.lock;
  // Every lock of a test, each once, in the table's order.
  const std::string twice = table + "RESOURCE_LOCK other_lock CliCopy\\.Smaller.*\nRESOURCE_LOCK loop_devices CliCopy\\..*\n";
  EXPECT_EQ(TagTableLocks(twice, "CliCopy.SmallerDestinations"), (std::vector<std::string>{"loop_devices", "other_lock"}));
  EXPECT_EQ(TagTableLocks(twice, "RandomDamage.Every"), std::vector<std::string>{});
}

// The build tree's own tags, as the test processes read them and as ctest runs the tests: both runs
// of a loop-device test hold the lock, a test without loop devices none.
TEST(TestTags, CtestRunsTheTaggedTestsWithTheirLock) {
  const std::string table = ReadWholeFile(ZARMO_TEST_TAGS_FILE);
  ASSERT_NE(table, "") << ZARMO_TEST_TAGS_FILE;
  EXPECT_TRUE(TagTableGivesLock(table, "CliCopy.BackupRestoreAndDiskCopyOnImagesAndLoopDevices", "loop_devices"));
  EXPECT_TRUE(TagTableGivesLock(table, "FaultDisk.DirectReadsFailOnlyOnBadSectorUntilCleared", "loop_devices"));
  EXPECT_FALSE(TagTableGivesLock(table, "TestTags.TheTableMatchesWholeNamesOfItsLockOnly", "loop_devices"));

  TempDir dir;
  std::string out;
  ASSERT_EQ(RunCommand("ctest --show-only=json-v1 --test-dir " ZARMO_BUILD_DIR " >" + dir.file("tests.json"), &out), 0)
      << out;
  const nlohmann::json listing = nlohmann::json::parse(ReadWholeFile(dir.file("tests.json")), nullptr, false);
  ASSERT_TRUE(listing.contains("tests")) << out;
  std::map<std::string, std::string> locks;
  for (const auto& test : listing["tests"]) {
    std::string lock;
    for (const auto& p : test.value("properties", nlohmann::json::array()))
      if (p.value("name", "") == "RESOURCE_LOCK")
        for (const auto& l : p["value"]) lock += l.get<std::string>() + " ";
    // Parameterised tests are listed with their parameter after the name ("Each/A.B/Xfs  # GetParam() = ...").
    const std::string name = test.value("name", "");
    locks[name.substr(0, name.find(' '))] = lock;
  }
  for (const char* name : {"CliCopy.BackupRestoreAndDiskCopyOnImagesAndLoopDevices",
                           "NoDirect.CliCopy.BackupRestoreAndDiskCopyOnImagesAndLoopDevices",
                           "FaultDisk.DirectReadsFailOnlyOnBadSectorUntilCleared",
                           "Each/DiskSignatures.AreNamedAndTheDiskIsNeverOfferedNorWritten/Xfs"}) {
    ASSERT_EQ(locks.count(name), 1u) << name;
    EXPECT_EQ(locks[name], "loop_devices ") << name;
  }
  ASSERT_EQ(locks.count("TestTags.TheTableMatchesWholeNamesOfItsLockOnly"), 1u);
  EXPECT_EQ(locks["TestTags.TheTableMatchesWholeNamesOfItsLockOnly"], "");
}

// A test holding loop_devices (tagged so in tests/CMakeLists.txt) also holds the machine's lock
// file: another process cannot take it meanwhile.
TEST(TestTags, ALoopDeviceTestHoldsTheMachineLock) {
  if (!TagTableGivesLock(ReadWholeFile(ZARMO_TEST_TAGS_FILE), "TestTags.ALoopDeviceTestHoldsTheMachineLock",
                         "loop_devices"))
    GTEST_SKIP() << "run outside the build tree's tags";
  if (getenv("ZARMO_TEST_LOOP_LOCK_HELD")) GTEST_SKIP() << "the lock is held by the parent";
  std::string out;
  EXPECT_EQ(RunCommand("flock -n -E 3 " + MachineLockFile("loop_devices") + " true", &out), 3) << out;
}

}  // namespace
