// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Language.h"
#include "job/Job.h"

#include "app/Clock.h"

#include <cstring>

namespace {
// Jobs of the process between the start and the end of their work.
std::atomic<int> g_runningJobs{0};
}  // namespace

CJob::CJob(std::string name, IPromptUi* ui, IProgressDisplay* progress)
    : m_name(std::move(name)), m_progress(progress), m_prompts(ui) {
  StartClock();
}

// Takes a job destroyed while still marked as running out of the process-wide count; otherwise
// RunningJobs() would stay above zero.
CJob::~CJob() { SetRunning(false); }

void CJob::StopFor(const std::string& reason, const std::string& english) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopReason.empty()) {  // the first fault is the one that ended the job
      m_stopReason = reason;
      // Without an English text the log gets the same text as the user.
      m_stopReasonEnglish = english.empty() ? reason : english;
    }
  }
  // Set after the reason, so that code reacting to the stop finds the reason already stored.
  m_stop = true;
}

std::string CJob::StopReason() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_stopReason;
}

std::string CJob::StopReasonForLog() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_stopReasonEnglish;
}

void CJob::NoteUnreadableSector(bool video) {
  // A video sector counts in both totals: three bad sectors, two of them video, give 3 unreadable
  // and 2 skipped.
  ++m_unreadable;
  if (video) ++m_skippedVideo;
}

void CJob::StartClock() {
  m_start = NowSeconds();
  // Keeps the pause total as it stood at the start, the baseline for pauses that belong to this
  // run of the clock.
  m_pausedAtStart = m_prompts.PausedSeconds();
}

// Time spent paused is left out: started at 100, now 400, with 60 seconds paused, gives 240.
int64_t CJob::ElapsedSeconds() const { return NowSeconds() - m_start - PausedSeconds(); }

void CJob::AdvanceProgress(uint32_t count) {
  IProgressDisplay& display = Progress();
  display.SetPos(ProgressBar::Current, display.GetPos(ProgressBar::Current) + count);
  uint32_t pos = display.GetPos(ProgressBar::Overall) + count;
  display.SetPos(ProgressBar::Overall, pos);
  // Nothing done yet means no speed to estimate from, and the division below would be by zero.
  if (pos == 0) return;
  const int64_t elapsed = ElapsedSeconds();
  const int64_t top = display.GetUpper(ProgressBar::Overall);
  // Assumes the rest goes at the average speed so far. With 60 seconds elapsed at 250 of 1000,
  // this is 60 * 1000 / 250 - 60 = 180 seconds. Multiplying first keeps the precision that an
  // early integer division would lose.
  const int64_t remaining = elapsed * top / static_cast<int64_t>(pos) - elapsed;
  display.SetTimeText(FormatTimeRemaining(remaining));
}

void CJob::SetBadSectorRetries(int limit, const std::string& advice) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_retryLimit = limit;
  m_retryAdvice = advice;
}

std::string CJob::BadSectorAdvice() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_retryAdvice;
}

void CJob::SetRunning(bool running) {
  // Only a real change moves the count, so setting the same state twice is harmless. The atomic
  // exchange also keeps two threads from counting one change twice.
  if (m_running.exchange(running) != running) g_runningJobs += running ? 1 : -1;
}

int CJob::RunningJobs() { return g_runningJobs; }

std::string FormatTimeUnit(long n, const char* unit) {
  // The plural form is chosen by the absolute value, while the printed number keeps its sign.
  const unsigned long count = static_cast<unsigned long>(n < 0 ? -n : n);
  // TRANSLATORS: the parts of a duration ("1 hour 2 minutes").
  if (!strcmp(unit, "day")) return Format(TrN("%ld day", "%ld days", count), n);
  if (!strcmp(unit, "hour")) return Format(TrN("%ld hour", "%ld hours", count), n);
  if (!strcmp(unit, "minute")) return Format(TrN("%ld minute", "%ld minutes", count), n);
  if (!strcmp(unit, "second")) return Format(TrN("%ld second", "%ld seconds", count), n);
  // Any other unit is not translated and gets a plain English plural: 3 and "disk" give "3 disks".
  return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
}

// TRANSLATORS: %s is a duration ("1 hour 2 minutes").
std::string FormatTimeRemaining(int64_t r) { return Format(Tr("%s remaining"), FormatDuration(r).c_str()); }

std::string FormatDuration(int64_t r) {
  // An estimate can turn negative when the position passes the upper end; it then shows as zero
  // seconds.
  if (r < 0) r = 0;
  std::string text;
  if (r >= 86400) {
    // The hours are what is left after whole days: 90000 seconds are 1 day and 25 - 24 = 1 hour.
    long days = static_cast<long>(r / 86400), hours = static_cast<long>(r / 3600 - days * 24);
    text = FormatTimeUnit(days, "day");
    // From ten of the larger unit on, the smaller one is dropped, so 10 days and 5 hours read "10
    // days". The branches below do the same.
    if (days < 10 && hours != 0) text += " " + FormatTimeUnit(hours, "hour");
  } else if (r >= 3600) {
    // 3725 seconds are 1 hour and 62 - 60 = 2 minutes; the last 5 seconds are cut off, not
    // rounded.
    long hours = static_cast<long>(r / 3600), minutes = static_cast<long>(r / 60 - hours * 60);
    text = FormatTimeUnit(hours, "hour");
    if (hours < 10 && minutes != 0) text += " " + FormatTimeUnit(minutes, "minute");
  } else if (r >= 60) {
    long minutes = static_cast<long>(r / 60), seconds = static_cast<long>(r % 60);
    text = FormatTimeUnit(minutes, "minute");
    if (minutes < 10 && seconds != 0) text += " " + FormatTimeUnit(seconds, "second");
  } else {
    text = FormatTimeUnit(static_cast<long>(r), "second");
  }
  return text;
}
