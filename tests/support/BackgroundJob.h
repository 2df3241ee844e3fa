// SPDX-License-Identifier: GPL-3.0-or-later
// A command run in the background as a job of another session, which a test stops (SIGSTOP) at a point
// of its run log so that a second job surely overlaps it, then lets go on.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include <sys/types.h>

class BackgroundJob {
 public:
  // Runs a shell command line through run (which returns its exit status and output). The line first
  // writes its shell's pid to pidFile and then execs command, so the pid is the command's.
  using Runner = std::function<int(const std::string& shellLine, std::string* out)>;
  BackgroundJob(Runner run, const std::string& command, const std::string& pidFile);
  ~BackgroundJob();
  BackgroundJob(const BackgroundJob&) = delete;
  BackgroundJob& operator=(const BackgroundJob&) = delete;

  // The command's pid once it has written it (0 when it ended first).
  pid_t Pid();
  // Waits (polling, at most about 60 s) until text is in the log file or the job has ended, then stops
  // the job; true when it was stopped there.
  bool StopAt(const std::string& log, const std::string& text);
  void Continue();
  void Signal(int sig);
  // Lets it go on and waits for its end; its exit status.
  int Wait();
  const std::string& Output() const { return m_out; }

 private:
  std::string m_pidFile, m_out;
  std::thread m_thread;
  std::atomic<bool> m_done{false};
  int m_status = -1;
};

// Polls until done() holds or about 60 s have passed; its last answer.
bool PollUntil(const std::function<bool()>& done);
