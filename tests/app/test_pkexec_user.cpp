// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: started through pkexec, the program keeps its settings and log in root's folders, or leaves
// root-owned files (settings, log, a saved image) in the folders of the user who started it.
#include "TestFiles.h"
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

// Sets (or with nullopt, removes) environment variables for the life of the object.
class EnvOverride {
 public:
  EnvOverride(std::initializer_list<std::pair<const char*, std::optional<std::string>>> values) {
    for (const auto& [name, value] : values) {
      const char* old = getenv(name);
      m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
      if (value)
        setenv(name, value->c_str(), 1);
      else
        unsetenv(name);
    }
  }
  ~EnvOverride() {
    for (const auto& [name, value] : m_saved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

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
    std::optional<std::string> pkexecUid, xdgConfig;
    std::string config, state;
  } cases[] = {
      {"pkexec: the user's home, not HOME", uid, std::nullopt, home + "/.config/zarmo/", home + "/.local/state/zarmo/"},
      {"pkexec with XDG_CONFIG_HOME set", uid, std::string("/srv/cfg"), "/srv/cfg/zarmo/", home + "/.local/state/zarmo/"},
      {"no pkexec", std::nullopt, std::nullopt, "/root/.config/zarmo/", "/root/.local/state/zarmo/"},
      {"PKEXEC_UID of root", std::string("0"), std::nullopt, "/root/.config/zarmo/", "/root/.local/state/zarmo/"},
      {"PKEXEC_UID not a number", std::string("12x"), std::nullopt, "/root/.config/zarmo/", "/root/.local/state/zarmo/"},
      {"PKEXEC_UID of no user", std::string("3999999"), std::nullopt, "/root/.config/zarmo/",
       "/root/.local/state/zarmo/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnvOverride env{{"PKEXEC_UID", c.pkexecUid},
                    {"HOME", std::string("/root")},
                    {"XDG_CONFIG_HOME", c.xdgConfig},
                    {"XDG_STATE_HOME", std::nullopt}};
    EXPECT_EQ(GetUserConfigFolder(), c.config);
    EXPECT_EQ(GetUserStateFolder(), c.state);
    PkexecUser user;
    EXPECT_EQ(GetPkexecUser(&user), c.state.rfind(home, 0) == 0);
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
