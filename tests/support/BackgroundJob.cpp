// SPDX-License-Identifier: GPL-3.0-or-later
#include "BackgroundJob.h"

#include "TestFiles.h"

#include <chrono>
#include <csignal>
#include <cstdlib>

#include <unistd.h>

// Runs a command on a worker thread and steers it from the test's thread with signals sent to the
// pid it wrote. PollUntil underlies every wait for that pid or for log text: 6000 rounds of 10 ms,
// then one last look.
bool PollUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 6000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

BackgroundJob::BackgroundJob(Runner run, const std::string& command, const std::string& pidFile) : m_pidFile(pidFile) {
  // A pid file left by an earlier run would otherwise be read as this command's pid.
  unlink(pidFile.c_str());
  m_thread = std::thread([this, run, command] {
    m_status = run("echo $$ > '" + m_pidFile + "'; exec " + command, &m_out);
    m_done = true;
  });
}

BackgroundJob::~BackgroundJob() {
  if (m_thread.joinable()) {
    // A command still held by SIGSTOP would never end, and the join would wait forever.
    Continue();
    m_thread.join();
  }
}

pid_t BackgroundJob::Pid() {
  PollUntil([&] { return !ReadWholeFile(m_pidFile).empty() || m_done; });
  return static_cast<pid_t>(atol(ReadWholeFile(m_pidFile).c_str()));
}

bool BackgroundJob::StopAt(const std::string& log, const std::string& text) {
  const pid_t pid = Pid();
  PollUntil([&] { return m_done || ReadWholeFile(log).find(text) != std::string::npos; });
  if (m_done || pid <= 0 || kill(pid, SIGSTOP) != 0) return false;
  return ReadWholeFile(log).find(text) != std::string::npos;
}

void BackgroundJob::Continue() {
  if (const pid_t pid = Pid(); pid > 0 && !m_done) kill(pid, SIGCONT);
}

void BackgroundJob::Signal(int sig) {
  if (const pid_t pid = Pid(); pid > 0 && !m_done) kill(pid, sig);
}

int BackgroundJob::Wait() {
  Continue();
  if (m_thread.joinable()) m_thread.join();
  return m_status;
}
