// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/JobRunner.h"

#include "app/Language.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <ctime>
#include <thread>
#include <vector>

#include "cli/TerminalPrompt.h"
#include "job/Job.h"
#include "session/Session.h"

namespace {

volatile sig_atomic_t g_interrupts = 0;
// The session whose job Ctrl+C stops, while Run waits for it.
std::atomic<CSession*> g_session{nullptr};
static_assert(std::atomic<CSession*>::is_always_lock_free, "the interrupt handler reads it");

void OnInterrupt(int signal) {
  // A request to terminate does not ask, nor does a second Ctrl+C wait for the question to be answered.
  if (signal != SIGTERM) g_interrupts = g_interrupts + 1;
  if (g_interrupts >= 2 || signal == SIGTERM)
    if (CSession* session = g_session.load()) session->RequestStop();
}

int BarPercent(const ProgressSnapshot& s, int bar) {
  uint32_t span = s.upper[bar] > s.lower[bar] ? s.upper[bar] - s.lower[bar] : 0;
  if (span == 0) return 0;
  uint64_t done = s.pos[bar] > s.lower[bar] ? s.pos[bar] - s.lower[bar] : 0;
  return static_cast<int>(std::min<uint64_t>(done * 100 / span, 100));
}

// Columns a UTF-8 text takes: one per character.
size_t Columns(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The text cut to at most width columns, ending in "..." when it was cut; never inside a character.
std::string FitColumns(const std::string& text, size_t width) {
  if (Columns(text) <= width) return text;
  if (width <= 3) return std::string(width, '.');
  size_t keep = width - 3, columns = 0, i = 0;
  for (; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (columns == keep) break;
      ++columns;
    }
  }
  return text.substr(0, i) + "...";
}

constexpr auto kLiveInterval = std::chrono::milliseconds(200);
constexpr auto kPlainInterval = std::chrono::seconds(5);
constexpr auto kSpeedWindow = std::chrono::seconds(5);

}  // namespace

CTerminalProgress::CTerminalProgress(FILE* out, ProgressMode mode) : m_out(out), m_mode(mode) {
  if (m_mode == ProgressMode::Auto) m_mode = isatty(fileno(out)) ? ProgressMode::Auto : ProgressMode::Plain;
}

size_t CTerminalProgress::Width() const {
  winsize size{};
  if (ioctl(fileno(m_out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

uint64_t CTerminalProgress::BytesTotal() const {
  const CJob* job = m_job.load();
  return job ? job->BytesTotal() : 0;
}

uint64_t CTerminalProgress::BytesDone() const {
  const CJob* job = m_job.load();
  return job ? job->BytesDone() : 0;
}

int CTerminalProgress::PercentLocked() {
  const uint64_t total = BytesTotal(), done = BytesDone();
  int percent = total > 0 ? static_cast<int>(std::min<uint64_t>(done * 100 / total, 100)) : BarPercent(m_state, 1);
  // The job's figure only grows, also when a bar is set back.
  m_percent = std::max(m_percent, percent);
  return m_percent;
}

double CTerminalProgress::SpeedLocked(Clock::time_point now) {
  m_samples.push_back({now, BytesDone()});
  while (m_samples.size() > 2 && now - m_samples.front().first > kSpeedWindow) m_samples.pop_front();
  const auto& first = m_samples.front();
  double seconds = std::chrono::duration<double>(now - first.first).count();
  // A job that counts no bytes has no speed to show.
  if (seconds < 0.5 || (BytesTotal() == 0 && m_samples.back().second == 0)) return -1;
  return static_cast<double>(m_samples.back().second - first.second) / seconds;
}

// The part of a status text that says what is being done: up to its first "..." or ":"
// ("Copying recording..." of "Copying recording... BBC One: Doctor Who"); all of it without one.
static std::string StatusVerb(const std::string& status) {
  size_t dots = status.find("..."), colon = status.find(':');
  size_t end = std::min(dots == std::string::npos ? std::string::npos : dots + 3,
                        colon == std::string::npos ? std::string::npos : colon + 1);
  return end == std::string::npos ? status : status.substr(0, end);
}

std::string CTerminalProgress::Line(const std::string& status, int percent, uint64_t done, uint64_t total,
                                    double bytesPerSecond, int64_t remainingSeconds, size_t width) const {
  char text[64];
  snprintf(text, sizeof text, "%3d%%", percent);
  // In the order they give way when the width is short: the speed first, then the bytes, then the time.
  std::string speed = bytesPerSecond >= 0 ? FormatRate(bytesPerSecond) : "";
  // TRANSLATORS: bytes done and bytes in all ("1.50 GB of 3.00 GB").
  std::string bytes = total > 0 ? Format(Tr("%s of %s"), FormatBytes(done).c_str(), FormatBytes(total).c_str()) : "";
  // Nothing at the end: "0 seconds remaining" would read as a time not yet known.
  std::string time = remainingSeconds > 0 ? FormatTimeRemaining(remainingSeconds) : "";
  std::vector<std::string*> optional = {&speed, &bytes, &time};
  // Keeps the verb and a few letters of the name after it.
  const std::string verb = StatusVerb(status);
  const size_t wanted = std::min(Columns(status), Columns(verb) + (Columns(status) > Columns(verb) ? 8 : 0));
  for (size_t drop = 0;; ++drop) {
    std::string tail = std::string(" | ") + text;
    for (const std::string* part : {&bytes, &speed, &time})
      if (!part->empty()) tail += " | " + *part;
    if (width == 0) return status + tail;
    const size_t room = width > Columns(tail) ? width - Columns(tail) : 0;
    if (room >= wanted || drop >= optional.size())
      return FitColumns(status, room) + FitColumns(tail, width - std::min(width, room));
    optional[drop]->clear();
  }
}

double CTerminalProgress::ActiveSecondsLocked(Clock::time_point now) const {
  Clock::duration paused = m_pausedFor + (m_paused ? now - m_pausedSince : Clock::duration{});
  return std::chrono::duration<double>(now - m_start - paused).count();
}

void CTerminalProgress::Update(const ProgressSnapshot& s) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const Clock::time_point now = Clock::now();
  if (!m_started) {
    m_started = true;
    m_start = now;
  }
  if (s.statusText != m_state.statusText) m_itemChanged = true;
  m_state = s;
  m_dirty = true;
  PercentLocked();
  // The job's bytes where it counts them, else its overall bar.
  const uint64_t total = BytesTotal();
  if (total > 0)
    m_estimate.Add(ActiveSecondsLocked(now), BytesDone(), total);
  else if (s.upper[1] > s.lower[1])
    m_estimate.Add(ActiveSecondsLocked(now), s.pos[1] > s.lower[1] ? s.pos[1] - s.lower[1] : 0,
                   s.upper[1] - s.lower[1]);
  // Plain lines and JSON objects mark each new item at once; the rest waits for the interval.
  if (m_itemChanged && (m_mode == ProgressMode::Plain || m_mode == ProgressMode::Json)) DrawLocked(true);
}

void CTerminalProgress::Tick() {
  std::lock_guard<std::mutex> lock(m_mutex);
  DrawLocked(false);
}

void CTerminalProgress::DrawLocked(bool force) {
  // A line without a status would say nothing about what is being done: wait for the first one.
  if (m_mode == ProgressMode::Quiet || m_paused || !m_dirty || m_state.statusText.empty()) return;
  const Clock::time_point now = Clock::now();
  const auto interval = m_mode == ProgressMode::Plain ? std::chrono::duration_cast<Clock::duration>(kPlainInterval)
                                                      : std::chrono::duration_cast<Clock::duration>(kLiveInterval);
  if (!force && now - m_lastDraw < interval) return;
  m_lastDraw = now;
  m_dirty = false;
  m_itemChanged = false;
  const int percent = PercentLocked();
  const uint64_t done = BytesDone(), total = BytesTotal();
  // A job that counts no bytes (a verification, a conversion) has no speed to show.
  const double speed = total > 0 ? SpeedLocked(now) : -1;
  const int64_t remaining = m_estimate.Remaining();
  if (m_mode == ProgressMode::Json) {
    nlohmann::ordered_json j;
    j["status"] = m_state.statusText;
    j["percent"] = percent;
    j["bytes_done"] = done;
    j["bytes_total"] = total;
    j["mb_per_second"] = speed < 0 ? 0 : speed / 1e6;
    j["time_remaining"] = remaining >= 0 ? nlohmann::ordered_json(remaining) : nlohmann::ordered_json(nullptr);
    fprintf(m_out, "%s\n", j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
  } else if (m_mode == ProgressMode::Plain) {
    fprintf(m_out, "%s\n", Line(m_state.statusText, percent, done, total, speed, remaining, 0).c_str());
  } else {
    // One column short of the width, so that the terminal never wraps the line.
    fprintf(m_out, "\r%s\033[K", Line(m_state.statusText, percent, done, total, speed, remaining, Width() - 1).c_str());
    m_lineOpen = true;
  }
  m_drawnStatus = m_state.statusText;
  fflush(m_out);
}

void CTerminalProgress::Pause() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_lineOpen) fputc('\n', m_out);
  m_lineOpen = false;
  if (!m_paused) m_pausedSince = Clock::now();
  m_paused = true;
  fflush(m_out);
}

void CTerminalProgress::Resume() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_paused) m_pausedFor += Clock::now() - m_pausedSince;
  m_paused = false;
}

void CTerminalProgress::Finish() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_paused) m_pausedFor += Clock::now() - m_pausedSince;
  m_paused = false;
  if (m_mode != ProgressMode::Plain || m_state.statusText != m_drawnStatus) {
    m_dirty = m_dirty || m_lineOpen;
    DrawLocked(true);
  }
  if (m_lineOpen) fputc('\n', m_out);
  m_lineOpen = false;
  fflush(m_out);
}

MessageBoxAnswer CSerialPrompt::Show(const CMessageBoxDialog& box) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_progress) m_progress->Pause();
  MessageBoxAnswer answer = m_inner ? m_inner->Show(box) : MessageBoxAnswer{box.DefaultButton(), false};
  if (m_progress) m_progress->Resume();
  return answer;
}

CCliJobRunner::CCliJobRunner(FILE* out, ProgressMode mode) : m_out(out), m_printer(out, mode) {}

int CCliJobRunner::Run(CSession& session, const std::function<bool()>& start) {
  CProgressModel model;
  if (m_listener)
    model.SetListener(m_listener);
  else
    model.SetListener([this](const ProgressSnapshot& s) { m_printer.Update(s); });
  IProgressDisplay* previousDisplay = session.ProgressDisplay();
  session.SetProgressDisplay(&model);
  IMessageBoxUi* previousUi = session.MessageBoxUi();
  CSerialPrompt serial(previousUi, &m_printer);
  session.SetMessageBoxUi(&serial);

  struct sigaction action {
  }, previousAction{};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a prompt waiting for a key sees the second Ctrl+C
  CSession* previousSession = g_session.exchange(&session);
  g_interrupts = 0;
  sigaction(SIGINT, &action, &previousAction);
  // SIGTERM stops the job at once; it ends as an abort does, removing what it had not finished.
  struct sigaction previousTerm {};
  sigaction(SIGTERM, &action, &previousTerm);

  // The worker and the threads it starts leave Ctrl+C and SIGTERM to this thread.
  sigset_t interrupt, previousMask;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigaddset(&interrupt, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &interrupt, &previousMask);
  bool started = start();
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
  // The bytes the line shows are the job's (made by start, before its worker ran).
  m_printer.SetJob(started ? session.Job() : nullptr);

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
      // Without a terminal nobody can answer the abort question: Ctrl+C (a SIGINT) stops the job.
      if (handled == 1) {
        if (isatty(STDIN_FILENO))
          session.RequestAbort();
        else
          session.RequestStop();
      }
      continue;
    }
    // Short enough that the job's end is seen within a few hundredths of a second (the redraws
    // keep their own interval); Ctrl+C cuts the pause short.
    struct timespec pause = {0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    m_printer.Tick();
  }
  session.Wait();
  if (watcher.joinable()) watcher.join();
  if (terminal) terminal->SetCloseFd(-1);
  for (int fd : closePipe)
    if (fd >= 0) close(fd);
  if (!m_listener) m_printer.Finish();

  sigaction(SIGINT, &previousAction, nullptr);
  sigaction(SIGTERM, &previousTerm, nullptr);
  g_session = previousSession;
  m_printer.SetJob(nullptr);
  session.SetMessageBoxUi(previousUi);
  session.SetProgressDisplay(previousDisplay);
  return started ? 0 : 1;
}

int CCliJobRunner::Run(const std::function<int(CJob& job)>& work) {
  CSession session;
  PrepareSession(session);
  int value = 1;
  int status = Run(session, [&] {
    return session.StartTask(SessionTask::Custom, [&](CWorkerTask&) {
      value = work(*session.Job());
      return true;
    });
  });
  return status == 0 ? value : 1;
}
