// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: remembered answers and the platform choice must survive restarts and never be mixed up
// between sections; a second instance must not run two jobs on one disk.
#include "app/Settings.h"
#include "app/SingleInstance.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(Settings, ValuesRoundTripBySectionAndName) {
  TempDir dir;
  // The "sub" folder does not exist yet. Reading then simply gives the caller's default, and the
  // first write creates the folder along with the file.
  SetSettingsFile(dir.file("sub/zarmo.conf"));
  EXPECT_EQ(GetSettingInt("", "PlatformType", -1), -1);
  EXPECT_TRUE(WriteSettingInt("", "PlatformType", 3));
  EXPECT_TRUE(WriteSettingInt("MessageBoxes", "12345", 6));
  EXPECT_TRUE(WriteSettingInt("TipOfTheDay", "TipNo", -7));
  EXPECT_TRUE(WriteSettingInt("MessageBoxes", "12345", 7));
  EXPECT_EQ(GetSettingInt("", "PlatformType", -1), 3);
  EXPECT_EQ(GetSettingInt("MessageBoxes", "12345", -1), 7);
  EXPECT_EQ(GetSettingInt("TipOfTheDay", "TipNo", 0), -7);
  // PlatformType exists, but in the unnamed section, so looking it up under another section gives
  // the default of 99.
  EXPECT_EQ(GetSettingInt("TipOfTheDay", "PlatformType", 99), 99);
  EXPECT_TRUE(DeleteSetting("MessageBoxes", "12345"));
  EXPECT_EQ(GetSettingInt("MessageBoxes", "12345", -1), -1);
  // Values of the unnamed section stand at the top without a header. Deleting the last value of
  // MessageBoxes removed its header as well.
  EXPECT_EQ(ReadWholeFile(dir.file("sub/zarmo.conf")), "PlatformType=3\n[TipOfTheDay]\nTipNo=-7\n");
  SetSettingsFile("");
}

TEST(Settings, HandWrittenFileWithJunkIsRead) {
  TempDir dir;
  std::string path = dir.file("zarmo.conf");
  std::string text = "; comment\nPlatformType = 5\n[MessageBoxes]\nbad=12x\n 77 = 2 \nnot a line\n";
  ASSERT_TRUE(WriteFileBytes(path, 0, text.data(), text.size()));
  SetSettingsFile(path);
  // Spaces around names and values are ignored, and lines that are not settings are skipped. A
  // value must be a number as a whole: "12x" gives the default, not 12.
  EXPECT_EQ(GetSettingInt("", "PlatformType", -1), 5);
  EXPECT_EQ(GetSettingInt("MessageBoxes", "bad", -1), -1);
  EXPECT_EQ(GetSettingInt("MessageBoxes", "77", -1), 2);
  SetSettingsFile("");
}

TEST(SingleInstance, SecondProcessIsRefusedUntilTheFirstLetsGo) {
  TempDir dir;
  std::string lock = dir.file("ZarmoMutex.lock");
  ASSERT_TRUE(AcquireSingleInstance(lock));
  auto childGets = [&] {
    pid_t pid = fork();
    if (pid == 0) {
      // The forked child inherits the parent's open lock. Releasing it here must give up the
      // child's copy alone; if it freed the parent's lock too, the first check below would fail.
      ReleaseSingleInstance();  // a new process has no inherited lock of its own
      _exit(AcquireSingleInstance(lock) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A crashed child also counts as refused, so the later check that expects success is what
    // proves the child can take the lock at all.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  EXPECT_FALSE(childGets());
  ReleaseSingleInstance();
  EXPECT_TRUE(childGets());
}

}  // namespace
