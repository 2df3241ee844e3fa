// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: started through pkexec or sudo, the program keeps its settings and log in root's folders, leaves
// root-owned files (settings, log, a saved image) in the folders of the user who started it, or writes
// with root's rights through a link that user put in those folders.
#include "EnvOverride.h"
#include "TestFiles.h"
#include "app/DesktopUser.h"
#include "app/Paths.h"
#include "app/RunLog.h"
#include "app/Settings.h"
#include "disk/SectorIo.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

namespace {

uid_t OwnerOf(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// A user other than root that every Debian system has.
const passwd* Nobody() { return getpwnam("nobody"); }

}  // namespace

TEST(PkexecUser, FoldersAreTheInvokingUsersWhateverHomeSays) {
  const passwd* nobody = Nobody();
  if (getuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
  const std::string home = nobody->pw_dir;
  const std::string uid = std::to_string(nobody->pw_uid);
  struct Case {
    const char* name;
    std::optional<std::string> pkexecUid, sudoUid, xdgConfig;
    std::string config, state;
  } cases[] = {
      {"pkexec: the user's home, not HOME", uid, std::nullopt, std::nullopt, home + "/.config/zarmo/",
       home + "/.local/state/zarmo/"},
      {"sudo: the same user's folders", std::nullopt, uid, std::nullopt, home + "/.config/zarmo/",
       home + "/.local/state/zarmo/"},
      {"pkexec with XDG_CONFIG_HOME set", uid, std::nullopt, std::string("/srv/cfg"), "/srv/cfg/zarmo/",
       home + "/.local/state/zarmo/"},
      {"neither", std::nullopt, std::nullopt, std::nullopt, "/root/.config/zarmo/", "/root/.local/state/zarmo/"},
      {"PKEXEC_UID of root", std::string("0"), std::nullopt, std::nullopt, "/root/.config/zarmo/",
       "/root/.local/state/zarmo/"},
      {"PKEXEC_UID not a number", std::string("12x"), std::nullopt, std::nullopt, "/root/.config/zarmo/",
       "/root/.local/state/zarmo/"},
      {"PKEXEC_UID of no user", std::string("3999999"), std::nullopt, std::nullopt, "/root/.config/zarmo/",
       "/root/.local/state/zarmo/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnvOverride env{{"PKEXEC_UID", c.pkexecUid},
                    {"SUDO_UID", c.sudoUid},
                    {"HOME", std::string("/root")},
                    {"XDG_CONFIG_HOME", c.xdgConfig},
                    {"XDG_STATE_HOME", std::nullopt}};
    EXPECT_EQ(GetUserConfigFolder(), c.config);
    EXPECT_EQ(GetUserStateFolder(), c.state);
    EXPECT_EQ(FindDesktopUser().ForAnother(), c.state.rfind(home, 0) == 0);
  }
}

TEST(PkexecUser, SettingsLogAndSavedImagesBelongToTheInvokingUser) {
  const passwd* nobody = Nobody();
  if (getuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
  // Without pkexec the same steps leave root's files: the owner seen below comes from the program.
  for (bool underPkexec : {true, false}) {
    SCOPED_TRACE(underPkexec ? "under pkexec" : "root itself");
    const uid_t expected = underPkexec ? nobody->pw_uid : 0;
    TempDir dir;
    // The user's folders are the user's own.
    ASSERT_EQ(chown(dir.path().c_str(), expected, underPkexec ? nobody->pw_gid : 0), 0);
    EnvOverride env{{"PKEXEC_UID", underPkexec ? std::optional<std::string>(std::to_string(nobody->pw_uid))
                                               : std::nullopt},
                    {"XDG_CONFIG_HOME", dir.file("config")},
                    {"XDG_STATE_HOME", dir.file("state")},
                    {"ZARMO_LOG_DIR", underPkexec ? std::nullopt : std::optional<std::string>(dir.file("log"))}};
    SetSettingsFile("");
    ASSERT_TRUE(WriteSettingInt("", "PlatformType", 3));
    EXPECT_EQ(GetSettingsFile(), dir.file("config/zarmo/zarmo.conf"));
    EXPECT_EQ(OwnerOf(dir.file("config/zarmo")), expected);
    EXPECT_EQ(OwnerOf(dir.file("config/zarmo/zarmo.conf")), expected);
    EXPECT_EQ(GetSettingInt("", "PlatformType", -1), 3);

    // Under pkexec the log leaves the (writable) program folder for the user's state folder.
    std::string logFolder = OpenRunLog();
    if (underPkexec) {
      EXPECT_EQ(logFolder, dir.file("state/zarmo/"));
      EXPECT_EQ(OwnerOf(dir.file("state/zarmo")), expected);
    }
    LogPrintf("line\n");
    EXPECT_EQ(OwnerOf(logFolder + "Zarmo.log"), expected);
    std::string rotated = RotateRunLog("Copy");
    ASSERT_FALSE(rotated.empty());
    EXPECT_EQ(OwnerOf(rotated), expected);
    EXPECT_EQ(OwnerOf(logFolder + "Zarmo.log"), expected);
    CloseRunLog();

    // A link planted where the program writes its files is refused, never followed.
    const std::string victim = dir.file("victim");
    ASSERT_TRUE(WriteFileBytes(victim, 0, "keep", 4));
    ASSERT_EQ(symlink(victim.c_str(), dir.file("config/zarmo/zarmo.conf.tmp").c_str()), 0);
    ASSERT_EQ(symlink(victim.c_str(), dir.file("link.log").c_str()), 0);
    EXPECT_FALSE(WriteSettingInt("", "PlatformType", 4));
    EXPECT_EQ(CreateUserFile(dir.file("link.log")), nullptr);
    EXPECT_EQ(ReadWholeFile(victim), "keep");
    EXPECT_EQ(GetSettingInt("", "PlatformType", -1), 3);

    int error = 0;
    FileOpenOptions create;
    create.create = true;
    ASSERT_TRUE(CFileSectorIo::Open(dir.file("backup.xtv"), create, &error)) << error;
    EXPECT_EQ(OwnerOf(dir.file("backup.xtv")), expected);
  }
  SetSettingsFile("");
}

// The user puts links in place of the folders: root's own folder with root's own log, and a folder whose
// files root's system applies at boot. Working for that user, nothing there is written, made or given away.
TEST(PkexecUser, LinksInTheUsersFoldersLeadNowhereOfRoots) {
  const passwd* nobody = Nobody();
  if (getuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
  for (const char* variable : {"PKEXEC_UID", "SUDO_UID"}) {
    SCOPED_TRACE(variable);
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("roots").c_str(), 0755), 0);
    ASSERT_TRUE(WriteFileBytes(dir.file("roots/Zarmo.log"), 0, "root's log", 10));
    for (const char* folder : {"home", "home/config", "home/state"}) {
      ASSERT_EQ(mkdir(dir.file(folder).c_str(), 0755), 0);
      ASSERT_EQ(chown(dir.file(folder).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    for (const char* link : {"home/state/zarmo", "home/config/zarmo", "home/images"}) {
      ASSERT_EQ(symlink(dir.file("roots").c_str(), dir.file(link).c_str()), 0);
      ASSERT_EQ(lchown(dir.file(link).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    EnvOverride env{{"PKEXEC_UID", std::nullopt},
                    {"SUDO_UID", std::nullopt},
                    {variable, std::to_string(nobody->pw_uid)},
                    {"XDG_CONFIG_HOME", dir.file("home/config")},
                    {"XDG_STATE_HOME", dir.file("home/state")},
                    {"ZARMO_LOG_DIR", std::nullopt}};
    SetSettingsFile("");
    OpenRunLog();
    LogPrintf("the user's line\n");
    CloseRunLog();
    EXPECT_FALSE(WriteSettingInt("", "PlatformType", 4));
    EXPECT_EQ(CreateUserFile(dir.file("home/config/zarmo/made.conf")), nullptr);
    int error = 0;
    FileOpenOptions create;
    create.create = true;
    EXPECT_FALSE(CFileSectorIo::Open(dir.file("home/images/backup.xtv"), create, &error));
    EXPECT_EQ(error, EACCES);
    EXPECT_FALSE(EnsureFolder(dir.file("home/images/made/")));

    EXPECT_EQ(ReadWholeFile(dir.file("roots/Zarmo.log")), "root's log");
    EXPECT_EQ(OwnerOf(dir.file("roots/Zarmo.log")), 0u);
    EXPECT_EQ(OwnerOf(dir.file("roots")), 0u);
    std::string listing;
    RunCommand("ls -A '" + dir.file("roots") + "'", &listing);
    EXPECT_EQ(listing, "Zarmo.log\n");
  }
  SetSettingsFile("");
}

// The walk that tells whether a path reaches what it names through root's links only: a link of another
// user anywhere on the way (a folder, the last name, a link a link leads to, before a "..") makes it
// false; root's links, relative ones included, and paths with none keep it true.
TEST(PkexecUser, OnlyRootsLinksOnTheWay) {
  const passwd* nobody = Nobody();
  if (getuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
  TempDir dir;
  const std::string d = dir.path();
  ASSERT_EQ(mkdir((d + "/real").c_str(), 0755), 0);
  ASSERT_TRUE(WriteFileBytes(d + "/real/file", 0, "x", 1));
  auto link = [&](const std::string& target, const std::string& name, bool users) {
    ASSERT_EQ(symlink(target.c_str(), (d + "/" + name).c_str()), 0);
    if (users) ASSERT_EQ(lchown((d + "/" + name).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  };
  link("real", "roots", false);
  link(d + "/real", "rootsAbsolute", false);
  link("real", "users", true);
  link("users", "rootsToUsers", false);
  link("real/file", "usersFile", true);
  struct Case {
    std::string path;
    bool expected;
  };
  for (const Case& c : {Case{d + "/real/file", true}, Case{d + "/roots/file", true},
                        Case{d + "/rootsAbsolute/../real/file", true}, Case{d + "/users/file", false},
                        Case{d + "/rootsToUsers/file", false}, Case{d + "/usersFile", false},
                        Case{d + "/users/../real/file", false}, Case{d + "/real/./missing", true}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ReachedThroughRootsLinksOnly(c.path), c.expected);
  }
}
