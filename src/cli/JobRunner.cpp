#include "cli/JobRunner.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>
#include <thread>

#include "app/JobState.h"
#include "cli/TerminalPrompt.h"
#include "session/Session.h"

namespace {

volatile sig_atomic_t g_interrupts = 0;

void OnInterrupt(int) {
  g_interrupts = g_interrupts + 1;
  // A second Ctrl+C does not wait for the question to be answered.
  if (g_interrupts >= 2 && JobRunning) AbortRequested = true;
}

int Percent(const ProgressSnapshot& s, int bar) {
  uint32_t span = s.upper[bar] > s.lower[bar] ? s.upper[bar] - s.lower[bar] : 0;
  if (span == 0) return 0;
  uint64_t done = s.pos[bar] > s.lower[bar] ? s.pos[bar] - s.lower[bar] : 0;
  return static_cast<int>(std::min<uint64_t>(done * 100 / span, 100));
}

}  // namespace

void CTerminalProgress::Print(const ProgressSnapshot& s) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_held) {
    m_latest = s;
    m_pending = true;
    return;
  }
  PrintLocked(s);
}

void CTerminalProgress::Hold() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_held = true;
}

void CTerminalProgress::Release() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_held = false;
  if (m_pending) PrintLocked(m_latest);
  m_pending = false;
}

void CTerminalProgress::PrintLocked(const ProgressSnapshot& s) {
  int overall = Percent(s, 1), current = Percent(s, 0);
  bool statusChanged = s.statusText != m_lastStatus;
  bool tenthChanged = overall / 10 != m_lastTenths[1] || current / 10 != m_lastTenths[0];
  char line[512];
  snprintf(line, sizeof line, "%s | total %3d%% | video %3d%%%s%s", s.statusText.c_str(), overall, current,
           s.timeText.empty() ? "" : " | ", s.timeText.c_str());
  if (m_live) {
    if (statusChanged && m_lineOpen) fputc('\n', m_out);
    fprintf(m_out, "\r%s\033[K", line);
    m_lineOpen = true;
  } else if (statusChanged || tenthChanged) {
    fprintf(m_out, "%s\n", line);
  }
  fflush(m_out);
  m_lastStatus = s.statusText;
  m_lastTenths[0] = current / 10;
  m_lastTenths[1] = overall / 10;
}

void CTerminalProgress::Break() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_lineOpen) fputc('\n', m_out);
  m_lineOpen = false;
  fflush(m_out);
}

MessageBoxAnswer CSerialPrompt::Show(const CMessageBoxDialog& box) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_progress) {
    m_progress->Break();
    m_progress->Hold();
  }
  MessageBoxAnswer answer = m_inner ? m_inner->Show(box) : MessageBoxAnswer{box.DefaultButton(), false};
  if (m_progress) m_progress->Release();
  return answer;
}

CCliJobRunner::CCliJobRunner(FILE* out) : m_out(out), m_printer(out, isatty(fileno(out)) != 0) {}

int CCliJobRunner::Run(CSession& session, const std::function<bool()>& start) {
  CProgressModel model;
  if (m_listener)
    model.SetListener(m_listener);
  else
    model.SetListener([this](const ProgressSnapshot& s) { m_printer.Print(s); });
  IProgressDisplay* previousDisplay = GetProgressDisplay();
  SetProgressDisplay(&model);
  IMessageBoxUi* previousUi = GetMessageBoxUi();
  CSerialPrompt serial(previousUi, &m_printer);
  SetMessageBoxUi(&serial);

  struct sigaction action {
  }, previousAction{};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a prompt waiting for a key sees the second Ctrl+C
  sigaction(SIGINT, &action, &previousAction);
  g_interrupts = 0;

  // The worker and the threads it starts leave Ctrl+C to this thread.
  sigset_t interrupt, previousMask;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, &previousMask);
  bool started = start();
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

  // The abort question is asked on this thread and may still be open when the job ends: a watcher
  // then closes it, so that nobody is left waiting on a question that no longer stands.
  int closePipe[2] = {-1, -1};
  auto* terminal = dynamic_cast<CTerminalPrompt*>(previousUi);
  if (started && terminal && pipe2(closePipe, O_CLOEXEC) == 0) terminal->SetCloseFd(closePipe[0]);
  std::thread watcher;
  if (started && closePipe[1] >= 0)
    watcher = std::thread([&session, fd = closePipe[1]] {
      while (session.Busy()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      char end = 1;
      ssize_t ignored = write(fd, &end, 1);
      (void)ignored;
    });

  int handled = 0;
  while (started && session.Busy()) {
    if (g_interrupts > handled) {
      handled = g_interrupts;
      if (handled == 1) session.RequestAbort();
      continue;
    }
    struct timespec pause = {0, 100 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  session.Wait();
  if (watcher.joinable()) watcher.join();
  if (terminal) terminal->SetCloseFd(-1);
  for (int fd : closePipe)
    if (fd >= 0) close(fd);
  m_printer.Break();

  sigaction(SIGINT, &previousAction, nullptr);
  SetMessageBoxUi(previousUi);
  SetProgressDisplay(previousDisplay);
  return started ? 0 : 1;
}

int CCliJobRunner::Run(const std::function<int()>& job) {
  CSession session;
  int value = 1;
  int status = Run(session, [&] {
    return session.StartTask(SessionTask::Custom, [&](CWorkerTask&) {
      value = job();
      return true;
    });
  });
  return status == 0 ? value : 1;
}
