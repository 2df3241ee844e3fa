// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a program handed to the desktop (a browser, the installer) inherits root's identity, root's
// environment, our open disks and log, blocked or ignored signals or our session; or a watched
// installer's download stays behind once it has ended.
#include "EnvOverride.h"
#include "TestFiles.h"
#include "app/Spawn.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>

namespace {

bool Has(const std::vector<std::string>& env, const std::string& entry) {
  return std::find(env.begin(), env.end(), entry) != env.end();
}
bool Names(const std::vector<std::string>& env, const std::string& name) {
  for (const std::string& e : env)
    if (e.rfind(name + "=", 0) == 0) return true;
  return false;
}

// Polls until path is gone or about 30 s have passed.
bool WaitUntilGone(const std::string& path) {
  for (int i = 0; i < 3000; ++i) {
    if (access(path.c_str(), F_OK) != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 3000; ++i) {
    std::string text = ReadWholeFile(path);
    if (!text.empty() && text.back() == '\n' && text.find("end\n") != std::string::npos) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ReadWholeFile(path);
}

std::string Line(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  return "<none>";
}

}  // namespace

TEST(Spawn, TheUsersEnvironmentHoldsNothingOfRoots) {
  DesktopUser user;
  user.uid = 4242;
  user.name = "someone";
  user.home = "/home/someone";
  user.shell = "/bin/bash";
  user.runtimeFolder = "/run/user/4242/";
  const std::vector<std::string> base = {"PATH=/usr/bin:/bin", "DISPLAY=:0", "PKEXEC_UID=4242", "SUDO_UID=4242",
                                         "SUDO_USER=someone", "SUDO_COMMAND=/usr/bin/zarmo", "HOME=/root",
                                         "USER=root", "LOGNAME=root", "SHELL=/bin/zsh", "MAIL=/var/mail/root",
                                         "XDG_CONFIG_HOME=/root/.config", "XDG_RUNTIME_DIR=/run/user/0",
                                         "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/0/bus"};
  const std::vector<std::string> env = UserEnvironment(user, base);
  for (const char* entry : {"PATH=/usr/bin:/bin", "DISPLAY=:0", "HOME=/home/someone", "USER=someone",
                            "LOGNAME=someone", "SHELL=/bin/bash", "XDG_RUNTIME_DIR=/run/user/4242"})
    EXPECT_TRUE(Has(env, entry)) << entry;
  for (const char* name : {"PKEXEC_UID", "SUDO_UID", "SUDO_USER", "SUDO_COMMAND", "MAIL", "XDG_CONFIG_HOME"})
    EXPECT_FALSE(Names(env, name)) << name;
  // No bus socket in that (absent) folder: root's bus is not handed on either.
  EXPECT_FALSE(Names(env, "DBUS_SESSION_BUS_ADDRESS"));
  EXPECT_EQ(std::count_if(env.begin(), env.end(), [](const std::string& e) { return e.rfind("HOME=", 0) == 0; }), 1);
}

// The program reports what it got: its ids and groups, its blocked and ignored signals, its open
// descriptors, its session and its environment.
TEST(Spawn, AProgramGetsTheUsersIdsAndNothingElseOfOurs) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root and the user nobody";
  DesktopUser user;
  ASSERT_TRUE(LookUpUser(nobody->pw_uid, &user));
  TempDir dir;
  ASSERT_EQ(chown(dir.path().c_str(), user.uid, user.gid), 0);
  const std::string out = dir.file("report");
  const std::string script = "exec > '" + out + "'; echo ids $(id -u) $(id -g) $(id -G); "
                             "echo fds $(ls /proc/self/fd | sort -n | tr '\\n' ' ');"
                             "echo session $(cut -d' ' -f6 /proc/$$/stat) pid $$; echo shell $SHELL; "
                             "echo pkexec ${PKEXEC_UID:-unset}; echo end";

  // What a running job has: a blocked signal, ignored SIGPIPE and SIGXFSZ, a descriptor without
  // close-on-exec.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old), 0);
  auto oldPipe = signal(SIGPIPE, SIG_IGN);
  auto oldXfsz = signal(SIGXFSZ, SIG_IGN);
  const int inherited = open("/dev/null", O_RDONLY);
  ASSERT_GE(inherited, 3);
  SpawnRequest request;
  request.argv = {"/bin/sh", "-c", script};
  {
    EnvOverride env{{"PKEXEC_UID", std::to_string(user.uid)}, {"SHELL", std::string("/bin/zsh")}};
    request.environment = UserEnvironment(user, CurrentEnvironment());
  }
  request.folder = dir.path();
  request.user = &user;
  SpawnedProgram program = SpawnProgram(request);
  // A shell sets its own signal mask: awk shows the one the program is started with.
  const std::string signals = dir.file("signals");
  SpawnRequest awk = request;
  awk.argv = {"/usr/bin/awk", "/^Sig(Blk|Ign)/ { print > \"" + signals + "\" }", "/proc/self/status"};
  SpawnedProgram awkProgram = SpawnProgram(awk);
  close(inherited);
  signal(SIGPIPE, oldPipe);
  signal(SIGXFSZ, oldXfsz);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_EQ(program.error, 0);
  ASSERT_EQ(awkProgram.error, 0);

  const std::string report = WaitForFile(out);
  std::string masks;
  for (int i = 0; i < 3000 && std::count(masks.begin(), masks.end(), '\n') < 2; ++i) {
    masks = ReadWholeFile(signals);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(Line(masks, "SigBlk:\t"), "0000000000000000") << masks;
  EXPECT_EQ(Line(masks, "SigIgn:\t"), "0000000000000000") << masks;
  const std::string uid = std::to_string(user.uid), gid = std::to_string(user.gid);
  EXPECT_EQ(Line(report, "ids ").substr(0, uid.size() + gid.size() + 1), uid + " " + gid) << report;
  EXPECT_EQ(Line(report, "ids ").find(" 0"), std::string::npos) << "root's group kept: " << report;
  // What ls inherits: 0-2 (its output a pipe) and nothing else; 3 is the folder it reads.
  EXPECT_EQ(Line(report, "fds "), "0 1 2 3") << report;
  // A session away from ours (and no terminal it could take: it does not lead its session).
  std::istringstream session(Line(report, "session "));
  long sid = 0;
  session >> sid;
  EXPECT_GT(sid, 0) << report;
  EXPECT_NE(sid, static_cast<long>(getsid(0))) << "our session: " << report;
  EXPECT_EQ(Line(report, "shell "), user.shell) << report;
  EXPECT_EQ(Line(report, "pkexec "), "unset") << report;
}

TEST(Spawn, AWatchedProgramsEndIsReportedAndItsFilesGo) {
  TempDir dir;
  const std::string folder = dir.file("download"), file = folder + "/package.deb";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_TRUE(WriteFileBytes(file, 0, "pkg", 3));
  SpawnRequest request;
  request.argv = {"/bin/sh", "-c", "test -f '" + file + "' && exit 3"};
  request.environment = CurrentEnvironment();
  request.watch = true;
  request.removeAfter = {file, folder};
  SpawnedProgram program = SpawnProgram(request);
  ASSERT_EQ(program.error, 0);
  int status = 0;
  ASSERT_TRUE(program.WaitForEnd(60, &status));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
  EXPECT_TRUE(WaitUntilGone(folder));

  // A program that cannot start is an error at once, in either way of starting it.
  for (bool watch : {false, true}) {
    SpawnRequest missing;
    missing.argv = {dir.file("no-such-program")};
    missing.watch = watch;
    EXPECT_EQ(SpawnProgram(missing).error, ENOENT) << watch;
  }
}

// The watcher lives as long as the program: it keeps none of our descriptors (a disk we hold, our log)
// but the one it is given (which the program never gets: tests above).
TEST(Spawn, AWatcherKeepsOnlyTheDescriptorItIsGiven) {
  TempDir dir;
  // Numbers the watcher's own descriptors (made after it starts) do not take.
  const int opened = open(dir.file("ours").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(opened, 0);
  const int ours = dup2(opened, 40);
  close(opened);
  const int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int given = fcntl(folder, F_DUPFD_CLOEXEC, 41);
  close(folder);
  ASSERT_EQ(ours, 40);
  ASSERT_GE(given, 0);
  const std::string report = dir.file("report");
  SpawnRequest request;
  // The program lists its watcher's descriptors (its parent's).
  request.argv = {"/bin/sh", "-c",
                  "{ echo watcher $(ls /proc/$PPID/fd | sort -n | tr '\\n' ' '); echo end; } > '" + report +
                      ".part' && mv '" + report + ".part' '" + report + "'"};
  request.environment = CurrentEnvironment();
  request.watch = true;
  request.watcherKeeps = given;
  SpawnedProgram program = SpawnProgram(request);
  ASSERT_EQ(program.error, 0);
  int status = 0;
  ASSERT_TRUE(program.WaitForEnd(60, &status));
  const std::string got = WaitForFile(report);
  close(ours);
  close(given);
  std::istringstream watcher(Line(got, "watcher "));
  std::vector<int> fds;
  for (int fd; watcher >> fd;) fds.push_back(fd);
  // Its own (0-2, its report to us, the program's start) and the one given; not ours.
  EXPECT_GE(fds.size(), 4u) << got;
  EXPECT_NE(std::find(fds.begin(), fds.end(), given), fds.end()) << got;
  EXPECT_EQ(std::find(fds.begin(), fds.end(), ours), fds.end()) << got;
}
