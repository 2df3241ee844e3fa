// SPDX-License-Identifier: GPL-3.0-or-later
// A job's prompt port: the one way the core asks the user anything. Every problem a job may ask
// about is a row of one table (its caption, buttons, countdown and latch group); the port keeps
// the job's answers: fixed ones given before the job (an unattended run's), and those a "to all"
// reply latched for a group of problems, so that one "No to all" on a video read error answers
// every later video read error of the same job without asking. Nothing else holds an answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "job/Prompt.h"

// Problems one "to all" reply answers together, within one job.
enum class LatchGroup { None, VideoRead, VideoWrite, FatCorruption };

// A row of the table.
struct Problem {
  PromptId id;
  const char* caption;   // "" for the program's title
  uint32_t style;        // Mb:: buttons, icon and default button
  int countdownSeconds;  // the default is pressed after this many seconds; 0: none
  LatchGroup latch;
  int latchOn[2];        // the replies that latch the group (0: none)
};

// The row of a problem; nullptr for one the table does not hold (PromptId::Unnamed and the
// session's own questions).
const Problem* FindProblem(PromptId id);

// Threads: Ask comes on the job's thread and on the block copier's writer; the port shows one
// question at a time and holds no lock of its own while the user answers other than that one.
// SetAnswer and SetUi come before the job starts; the others from any thread.
class CPromptPort {
 public:
  explicit CPromptPort(IPromptUi* ui = nullptr) : m_ui(ui) {}
  CPromptPort(const CPromptPort&) = delete;
  CPromptPort& operator=(const CPromptPort&) = delete;

  // Where questions go; without one each question takes its default button (logged).
  void SetUi(IPromptUi* ui) { m_ui = ui; }
  IPromptUi* Ui() const { return m_ui; }

  // Asks a problem of the table with this text: its caption, buttons, countdown and latch come
  // from its row. A fixed or latched answer is returned without asking (logged).
  int Ask(PromptId id, const std::string& text);
  // Asks a question as given (notices, and questions outside the table); fixed answers apply.
  int Ask(const PromptRequest& request);

  // A question a front end shows itself (a choice dialog) run as one of the job's: never at the same
  // time as another of its questions, and its open time paused. Returns what show returns.
  int Timed(const std::function<int()>& show);

  // A fixed answer to problem id for the rest of the job (0 takes it back): the unattended run's
  // "--bad-sectors skip" is IdIgnore for file-system read errors and IdNoToAll for video ones.
  void SetAnswer(PromptId id, int answer);
  // What Ask would answer without asking: the fixed answer, else the latched one, else 0.
  int StandingAnswer(PromptId id) const;

  // Seconds the port's questions stayed open: the job's clock leaves them out of its estimate.
  int64_t PausedSeconds() const { return m_paused; }

 private:
  int StandingLocked(PromptId id) const;

  IPromptUi* m_ui;
  mutable std::mutex m_mutex;  // the answers
  std::mutex m_askMutex;       // one question shown at a time
  std::map<PromptId, int> m_fixed;
  std::map<LatchGroup, int> m_latched;
  std::atomic<int64_t> m_paused{0};
};
