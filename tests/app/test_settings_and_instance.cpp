// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: remembered answers and the platform choice must survive restarts and never be mixed up
// between sections; a second window must not start beside the first; as root the lock must never be a
// file the desktop user planted.
#include "app/Settings.h"
#include "app/SingleInstance.h"

#include "EnvOverride.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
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

// The user plants a link named as the lock in the user's runtime folder, where the lock once was, aimed at a
// file of root's: as root for that user the lock is root's own file in root's folder, and the target
// keeps its contents and its owner.
TEST(SingleInstance, AsRootTheLockIsRootsOwnWhateverTheUserPlants) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
  const std::string runtime = "/run/user/" + std::to_string(nobody->pw_uid);
  struct stat st {};
  const bool made = lstat(runtime.c_str(), &st) != 0;
  if (made) {
    mkdir("/run/user", 0755);
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    ASSERT_EQ(chown(runtime.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  TempDir dir;
  const std::string victim = dir.file("shadow");
  ASSERT_TRUE(WriteFileBytes(victim, 0, "root:secret\n", 12));
  ASSERT_EQ(chmod(victim.c_str(), 0640), 0);
  const std::string planted = runtime + "/ZarmoMutex.lock";
  const bool planted_ok = symlink(victim.c_str(), planted.c_str()) == 0;
  for (const char* variable : {"PKEXEC_UID", "SUDO_UID"}) {
    SCOPED_TRACE(variable);
    EnvOverride env{{"PKEXEC_UID", std::nullopt}, {"SUDO_UID", std::nullopt},
                    {variable, std::to_string(nobody->pw_uid)}};
    const std::string lock = "/run/zarmo/ZarmoMutex-" + std::to_string(nobody->pw_uid) + ".lock";
    EXPECT_EQ(SingleInstanceLockPath(), lock);
    EXPECT_TRUE(AcquireSingleInstance());
    ASSERT_EQ(lstat(lock.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_nlink, 1u);
    ReleaseSingleInstance();
  }
  ASSERT_EQ(lstat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(ReadWholeFile(victim), "root:secret\n");
  if (planted_ok) unlink(planted.c_str());
  if (made) rmdir(runtime.c_str());
}

// A lock that is not a plain file of our own, wherever it came from, is never taken.
TEST(SingleInstance, ALinkOrAnotherUsersFileIsNotALock) {
  TempDir dir;
  const std::string target = dir.file("target"), link = dir.file("link.lock"), hard = dir.file("hard.lock");
  ASSERT_TRUE(WriteFileBytes(target, 0, "keep", 4));
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(::link(target.c_str(), hard.c_str()), 0);
  EXPECT_FALSE(AcquireSingleInstance(link));
  EXPECT_FALSE(AcquireSingleInstance(hard));
  EXPECT_EQ(ReadWholeFile(target), "keep");
}

}  // namespace
