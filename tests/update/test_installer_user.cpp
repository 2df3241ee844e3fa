// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the package installer is started as the wrong user: root while a desktop user is known, or
// nobody at all when the program runs as root without pkexec or sudo; or the download waits for it in
// a folder of root's, or stays there for good.
#include "TestFiles.h"
#include "update/InstallerHandOff.h"
#include "update/UpdateCheck.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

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

// An installer whose watcher was killed (the download would stay for good): the next start finds the
// download folder free and removes it. While the watcher lives, it stays, as do the user's other files.
TEST(InstallerDownload, AFolderWhoseWatcherEndedGoesAtTheNextStart) {
  TempDir dir;
  const std::string parent = dir.file("downloads") + "/", folder = parent + "zarmo-update-AbC123";
  const std::string package = folder + "/zarmo_99.0.0.0_amd64.deb";
  ASSERT_EQ(mkdir(parent.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_TRUE(WriteFileBytes(package, 0, "pkg", 3));
  ASSERT_TRUE(WriteFileBytes(parent + "notes.txt", 0, "mine", 4));
  // The installer says who watches it, then runs on.
  const std::string installer = dir.file("installer.sh");
  {
    std::ofstream script(installer);
    script << "#!/bin/sh\necho $PPID > '" << dir.file("watcher.part") << "'\nmv '" << dir.file("watcher.part")
           << "' '" << dir.file("watcher") << "'\nexec sleep 600\n";
  }
  ASSERT_EQ(chmod(installer.c_str(), 0755), 0);
  CCommandInstaller launcher(installer, 0);
  ASSERT_TRUE(launcher.StartInstaller(package));
  pid_t watcher = 0;
  for (int i = 0; i < 3000 && watcher <= 0; ++i) {
    watcher = static_cast<pid_t>(atol(ReadWholeFile(dir.file("watcher")).c_str()));
    if (watcher <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GT(watcher, 0);
  RemoveAbandonedUpdateDownloads(parent);
  EXPECT_EQ(ReadWholeFile(package), "pkg");
  // The watcher is killed; the installer (its child, sleeping) runs on and is ended by the test.
  std::string installerPid;
  RunCommand("pgrep -P " + std::to_string(watcher) + " -x sleep", &installerPid);
  ASSERT_EQ(kill(watcher, SIGKILL), 0);
  bool gone = false;
  for (int i = 0; i < 3000 && !gone; ++i) {
    gone = kill(watcher, 0) != 0 && errno == ESRCH;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(gone);
  RemoveAbandonedUpdateDownloads(parent);
  EXPECT_EQ(access(folder.c_str(), F_OK), -1);
  EXPECT_EQ(ReadWholeFile(parent + "notes.txt"), "mine");
  if (atol(installerPid.c_str()) > 0) kill(static_cast<pid_t>(atol(installerPid.c_str())), SIGKILL);
}
