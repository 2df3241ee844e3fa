// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a job (copy, conversion) from the command line: the job on a worker thread, its progress
// on the terminal, and Ctrl+C asking to abort.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "app/Progress.h"
#include "app/TimeEstimate.h"
#include "cli/Commands.h"
#include "uimodel/MessageBoxDialog.h"

class CJob;
class CSession;

// Shows a job's progress. Live (a terminal): one line, fitted to the terminal's width and redrawn
// in place at most five times a second. Plain: a line per item (a new status text) and otherwise
// at most one every 5 seconds. Json: one object per update. Quiet: nothing. Every form shows the
// status text, the percentage of the job's bytes (which never falls), bytes done of the total,
// the speed over the last seconds (for a job that counts bytes) and, once there is an estimate, the
// time remaining (CTimeEstimate, on the job's time without the time a prompt was open). Nothing is
// drawn before the job has a status.
class CTerminalProgress {
 public:
  CTerminalProgress(FILE* out, ProgressMode mode);
  // A change of the progress display (from the job's thread); drawn now or by the next Tick.
  void Update(const ProgressSnapshot& s);
  // Draws what changed when the redraw interval has passed (the runner calls it ten times a second).
  void Tick();
  // Ends the live line and holds the drawing, so that a prompt or a message stands on lines of
  // its own; Resume lets it draw again.
  void Pause();
  void Resume();
  // Draws the last state once more and ends the line.
  void Finish();
  // The line as drawn for a status text, fitted to width columns (0: not fitted): the status, the
  // percentage, bytes done of the total, the speed (bytes a second; < 0 not known) and the time
  // remaining (seconds; shown when above 0). A short width first cuts the name after the status's verb
  // ("Copying recording... <name>"), then drops the speed, the bytes and the time; the verb and the
  // percentage stay. For tests.
  std::string Line(const std::string& status, int percent, uint64_t done, uint64_t total, double bytesPerSecond,
                   int64_t remainingSeconds, size_t width) const;
  // The job whose bytes the line shows (nullptr: none); read from the job's threads too.
  void SetJob(const CJob* job) { m_job = job; }

 private:
  using Clock = std::chrono::steady_clock;
  void DrawLocked(bool force);
  int PercentLocked();
  double SpeedLocked(Clock::time_point now);
  // Seconds of the job so far, without the time the drawing was paused for a prompt.
  double ActiveSecondsLocked(Clock::time_point now) const;
  size_t Width() const;
  uint64_t BytesTotal() const;
  uint64_t BytesDone() const;

  FILE* m_out;
  ProgressMode m_mode;
  std::atomic<const CJob*> m_job{nullptr};
  std::mutex m_mutex;
  ProgressSnapshot m_state;
  bool m_dirty = false, m_paused = false, m_lineOpen = false, m_itemChanged = false;
  std::string m_drawnStatus;
  int m_percent = 0;
  Clock::time_point m_lastDraw{};
  std::deque<std::pair<Clock::time_point, uint64_t>> m_samples;
  CTimeEstimate m_estimate;
  bool m_started = false;
  Clock::time_point m_start{}, m_pausedSince{};
  Clock::duration m_pausedFor{};
};

// A message-box front end that shows one box at a time from any thread, pausing the progress
// line while the box is shown.
class CSerialPrompt : public IMessageBoxUi {
 public:
  CSerialPrompt(IMessageBoxUi* inner, CTerminalProgress* progress) : m_inner(inner), m_progress(progress) {}
  MessageBoxAnswer Show(const CMessageBoxDialog& box) override;

 private:
  IMessageBoxUi* m_inner;
  CTerminalProgress* m_progress;
  std::mutex m_mutex;
};

class CCliJobRunner {
 public:
  // Progress goes to out (standard error by default) in the --progress/--quiet form.
  explicit CCliJobRunner(FILE* out = stderr, ProgressMode mode = Globals().progress);
  // Runs start, which starts the session's job on the session's worker, and waits for the worker,
  // printing the job's progress. The first Ctrl+C asks the session's abort confirmation; a second
  // one stops it at once (CSession::RequestStop); a question still open when the job ends is closed
  // without an answer. The job always ends through its own end routine; the worker is joined. Returns 0, or 1
  // when start did not start the job.
  int Run(CSession& session, const std::function<bool()>& start);
  // Runs work the same way on a session of its own, as that session's job (its progress shown
  // here). Returns work's value (1 when it did not start).
  int Run(const std::function<int(CJob& job)>& work);
  CTerminalProgress& Progress() { return m_printer; }
  // Shows progress through listener instead of the progress line (the conversion's status lines).
  void SetProgressListener(std::function<void(const ProgressSnapshot&)> listener) { m_listener = std::move(listener); }

 private:
  FILE* m_out;
  CTerminalProgress m_printer;
  std::function<void(const ProgressSnapshot&)> m_listener;
};
