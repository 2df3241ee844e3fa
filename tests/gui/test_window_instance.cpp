// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a second start of the window ends silently (the user sees nothing happen) or starts a second
// window beside the first; a window that crashed leaves a socket that keeps the next one from listening.
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string kWindow = std::string(ZARMO_BIN_DIR) + "/zarmo";

// Polls until the predicate holds or about 60 s have passed.
template <typename F>
bool WaitFor(F done) {
  for (int i = 0; i < 6000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// The window program started in the background with its own folders, on the offscreen platform.
class RunningWindow {
 public:
  RunningWindow(const TempDir& dir) {
    m_pid = fork();
    if (m_pid == 0) {
      setenv("QT_QPA_PLATFORM", "offscreen", 1);
      setenv("ZARMO_LOG_DIR", dir.path().c_str(), 1);
      setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
      execl(kWindow.c_str(), kWindow.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~RunningWindow() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
  }
  bool Runs() const { return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0; }

 private:
  pid_t m_pid = -1;
};

std::string Log(const TempDir& dir) { return ReadWholeFile(dir.file("Zarmo.log")); }

}  // namespace

TEST(WindowInstance, ASecondStartBringsTheRunningWindowToTheFront) {
  TempDir dir;
  const std::string runtime = getenv("XDG_RUNTIME_DIR") ? getenv("XDG_RUNTIME_DIR") : "";
  ASSERT_FALSE(runtime.empty());
  // What a window that crashed leaves: a socket nobody listens on.
  const std::string socket = runtime + "/ZarmoWindow.socket";
  ASSERT_TRUE(WriteFileBytes(socket, 0, "stale", 5));
  RunningWindow first(dir);
  ASSERT_TRUE(WaitFor([&] {
    struct stat st {};
    return lstat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  })) << Log(dir);
  ASSERT_TRUE(first.Runs());
  std::string out;
  EXPECT_EQ(RunCommand("QT_QPA_PLATFORM=offscreen ZARMO_LOG_DIR=" + dir.file("second") + " XDG_CONFIG_HOME=" +
                           dir.path() + " " + kWindow + " </dev/null",
                       &out),
            0)
      << out;
  EXPECT_NE(out.find("Zarmo is already running; its window was brought to the front."), std::string::npos) << out;
  EXPECT_TRUE(WaitFor([&] { return Log(dir).find("brings this window to the front") != std::string::npos; }))
      << Log(dir);
  EXPECT_TRUE(first.Runs());
}
