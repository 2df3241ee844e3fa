// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the package installer is started as the wrong user: root while a desktop user is known, or
// nobody at all when the program runs as root without pkexec or sudo; or the download waits for it in
// a folder of root's.
#include "update/InstallerHandOff.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

TEST(InstallerUser, DesktopUserElseTheProcesssOwn) {
  if (geteuid() != 0 || !getpwuid(65534)) GTEST_SKIP() << "needs root and the user nobody (65534)";
  unsetenv("SUDO_UID");
  setenv("PKEXEC_UID", "65534", 1);
  DesktopUser user;
  ASSERT_TRUE(FindInstallerUser(&user));
  EXPECT_EQ(user.uid, 65534u);
  // The user's own folder (the download is made with the user's rights), never root's or the shared /tmp.
  const std::string parent = UpdateDownloadParent();
  EXPECT_TRUE(parent == "/run/user/65534/" || parent == std::string(getpwuid(65534)->pw_dir) + "/.cache/zarmo/")
      << parent;
  // Root with nobody behind it: the installer runs as root, the download stays in root's own folders.
  unsetenv("PKEXEC_UID");
  ASSERT_TRUE(FindInstallerUser(&user));
  EXPECT_EQ(user.uid, 0u);
  EXPECT_EQ(user.name, "root");
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  std::string oldRuntime = runtime ? runtime : "";
  setenv("XDG_RUNTIME_DIR", "/run", 1);
  EXPECT_EQ(UpdateDownloadParent(), "/run/");
  if (runtime)
    setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
