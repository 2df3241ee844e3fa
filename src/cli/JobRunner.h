// Runs a job (copy, conversion) from the command line: the job on a worker thread, its progress
// printed on the terminal (redrawn in place) or as plain lines, and Ctrl+C asking to abort.
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "app/Progress.h"
#include "widgets/MessageBox.h"

class CSession;

// Prints a progress display: the status text, the overall bar, the current item's bar and the
// time text on one line. live: redraw the line in place (a terminal); else a line per change of
// the status or of a bar's tenth.
class CTerminalProgress {
 public:
  CTerminalProgress(FILE* out, bool live) : m_out(out), m_live(live) {}
  void Print(const ProgressSnapshot& s);
  // Ends the live line, so that other output starts on a line of its own.
  void Break();
  // While a prompt is open the line is not redrawn, so that the question stays on screen; the
  // latest progress is drawn again when it closes.
  void Hold();
  void Release();

 private:
  void PrintLocked(const ProgressSnapshot& s);
  FILE* m_out;
  bool m_live;
  std::mutex m_mutex;
  bool m_held = false, m_pending = false;
  ProgressSnapshot m_latest;
  std::string m_lastStatus;
  int m_lastTenths[2] = {-1, -1};
  bool m_lineOpen = false;
};

// A message-box front end that shows one box at a time from any thread, breaking the progress
// line first.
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
  // Progress goes to out (standard error by default).
  explicit CCliJobRunner(FILE* out = stderr);
  // Runs start, which starts the session's job on the session's worker, and waits for the worker,
  // printing the job's progress. The first Ctrl+C asks the session's abort confirmation; a second
  // one sets AbortRequested at once; a question still open when the job ends is closed without an
  // answer. The job always ends through its own end routine; the worker is joined. Returns 0, or 1
  // when start did not start the job.
  int Run(CSession& session, const std::function<bool()>& start);
  // Runs job the same way on a session of its own. Returns the job's value (1 when it did not start).
  int Run(const std::function<int()>& job);
  CTerminalProgress& Progress() { return m_printer; }
  // Shows progress through listener instead of the progress line (the conversion's status lines).
  void SetProgressListener(std::function<void(const ProgressSnapshot&)> listener) { m_listener = std::move(listener); }

 private:
  FILE* m_out;
  CTerminalProgress m_printer;
  std::function<void(const ProgressSnapshot&)> m_listener;
};
