// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: running as root, the program hands a browser, disk tool or installer to root itself, or to the
// wrong user when PKEXEC_UID or SUDO_UID hold something that is not a plain uid.
#include "app/DesktopUser.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets or (nullptr) removes PKEXEC_UID and SUDO_UID for the object's life.
class DesktopEnv {
 public:
  DesktopEnv(const char* pkexec, const char* sudo) {
    Save("PKEXEC_UID", 0);
    Save("SUDO_UID", 1);
    Set("PKEXEC_UID", pkexec);
    Set("SUDO_UID", sudo);
  }
  ~DesktopEnv() {
    Set("PKEXEC_UID", m_old[0] ? m_old[0]->c_str() : nullptr);
    Set("SUDO_UID", m_old[1] ? m_old[1]->c_str() : nullptr);
  }

 private:
  void Save(const char* name, int at) {
    const char* value = getenv(name);
    if (value) m_old[at] = value;
  }
  static void Set(const char* name, const char* value) {
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  std::optional<std::string> m_old[2];
};

TEST(DesktopUser, AsRootTheUserBehindPkexecOrSudo) {
  if (geteuid() != 0 || !getpwuid(65534)) GTEST_SKIP() << "needs root and the user nobody (65534)";
  struct Case {
    const char* pkexec;
    const char* sudo;
    bool known;
  };
  // Known cases name 65534; everything else is refused, never turned into root or another user.
  for (const Case& c : {Case{"65534", nullptr, true}, Case{nullptr, "65534", true},
                        Case{"65534x", "65534", true},  // an unusable PKEXEC_UID falls back to SUDO_UID
                        Case{"0", "65534", true}, Case{nullptr, nullptr, false}, Case{"0", nullptr, false},
                        Case{"65534x", nullptr, false}, Case{"", nullptr, false}, Case{"4000000", nullptr, false},
                        // 2^32 + 65534 and 2^32 + 1 wrap to a real user when cast to a uid
                        Case{"4295032830", nullptr, false}, Case{nullptr, "4294967297", false},
                        Case{"4294967295", nullptr, false}, Case{"-1", nullptr, false},
                        Case{"-4294901762", nullptr, false}}) {
    DesktopEnv env(c.pkexec, c.sudo);
    SCOPED_TRACE(std::string(c.pkexec ? c.pkexec : "-") + " " + (c.sudo ? c.sudo : "-"));
    DesktopUser user = FindDesktopUser();
    EXPECT_TRUE(user.elevated);
    EXPECT_EQ(user.known, c.known);
    if (c.known) {
      const passwd* nobody = getpwuid(65534);
      ASSERT_NE(nobody, nullptr);
      EXPECT_EQ(user.uid, 65534u);
      EXPECT_EQ(user.gid, nobody->pw_gid);
      EXPECT_EQ(user.name, nobody->pw_name);
      EXPECT_EQ(user.home, nobody->pw_dir);
    } else {
      EXPECT_EQ(user.uid, 0u);
      EXPECT_TRUE(user.name.empty());
    }
  }
}

// Not running as root, the variables mean nothing: the user is the process's own.
TEST(DesktopUser, UnelevatedIsTheProcesssOwnUser) {
  if (geteuid() != 0 || !getpwuid(65534)) GTEST_SKIP() << "needs root (to take another uid) and the user nobody";
  DesktopEnv env("0", "1");
  ASSERT_EQ(seteuid(65534), 0);
  DesktopUser user = FindDesktopUser();
  ASSERT_EQ(seteuid(0), 0);
  EXPECT_FALSE(user.elevated);
  EXPECT_TRUE(user.known);
  EXPECT_EQ(user.uid, 65534u);
  EXPECT_EQ(user.name, getpwuid(65534)->pw_name);
}

TEST(DesktopUser, LookUpByUid) {
  DesktopUser user;
  ASSERT_TRUE(LookUpUser(0, &user));
  EXPECT_EQ(user.name, "root");
  EXPECT_EQ(user.uid, 0u);
  EXPECT_FALSE(user.home.empty());
  DesktopUser none;
  EXPECT_FALSE(LookUpUser(3999999, &none));
  EXPECT_TRUE(none.name.empty());
}

}  // namespace
