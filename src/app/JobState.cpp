// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/JobState.h"

#include "app/Progress.h"

#include <ctime>

// Keeps a job's state in process-wide variables: atomics for flags and counters, mutex-guarded
// strings for the stop reason and the bad-sector advice. BeginJobState sets the starting values,
// AddJobBytes and AdvanceProgress report work done, and EndJobState clears the running and abort
// flags. The start time and the paused seconds feed the remaining-time estimate, which is put into
// words here.
std::atomic<bool> JobRunning{false};
std::atomic<bool> AbortRequested{false};
std::atomic<bool> SourceErrorsDetected{false};
std::atomic<int64_t> JobStartTime{0};
std::atomic<int32_t> PausedSeconds{0};
std::mutex PromptLock;
std::atomic<bool> SkipAllVideoReadErrors{false};
std::atomic<bool> SkipAllVideoWriteErrors{false};
std::atomic<uint64_t> SkippedVideoReadSectors{0};
std::atomic<int> FatCorruptionAnswer{1};
std::atomic<uint64_t> JobBytesTotal{0};
std::atomic<uint64_t> JobBytesDone{0};
std::atomic<uint64_t> UnreadableSourceSectors{0};
std::atomic<int> BadSectorRetryLimit{0};

void AddJobBytes(uint64_t bytes) { JobBytesDone += bytes; }

namespace {
std::mutex g_stopMutex;
std::string g_stopReason;
std::string g_badSectorAdvice;
std::mutex g_clockMutex;
std::function<int64_t()> g_clock;
}  // namespace

int64_t NowSeconds() {
  {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    if (g_clock) return g_clock();
  }
  return static_cast<int64_t>(std::time(nullptr));
}

void SetClockForTesting(std::function<int64_t()> clock) {
  std::lock_guard<std::mutex> lock(g_clockMutex);
  g_clock = std::move(clock);
}

// BeginJobState leaves the limit and the advice alone, so they carry over from job to job until
// set again.
void SetBadSectorRetries(int limit, const std::string& advice) {
  std::lock_guard<std::mutex> lock(g_stopMutex);
  BadSectorRetryLimit = limit;
  g_badSectorAdvice = advice;
}

std::string BadSectorAdvice() {
  std::lock_guard<std::mutex> lock(g_stopMutex);
  return g_badSectorAdvice;
}

void SetJobStopReason(const std::string& reason) {
  std::lock_guard<std::mutex> lock(g_stopMutex);
  if (g_stopReason.empty()) g_stopReason = reason;  // the first fault is the one that ended the job
}

std::string JobStopReason() {
  std::lock_guard<std::mutex> lock(g_stopMutex);
  return g_stopReason;
}

void ClearJobStopReason() {
  std::lock_guard<std::mutex> lock(g_stopMutex);
  g_stopReason.clear();
}

void BeginJobState(bool sourceErrors) {
  // Must come before any new fault is reported: SetJobStopReason keeps an existing reason, so an
  // old one would hide this job's.
  ClearJobStopReason();
  JobRunning = true;
  AbortRequested = false;
  SourceErrorsDetected = sourceErrors;
  JobStartTime = NowSeconds();
  PausedSeconds = 0;
  SkipAllVideoReadErrors = false;
  SkipAllVideoWriteErrors = false;
  FatCorruptionAnswer = 1;
  JobBytesTotal = 0;
  JobBytesDone = 0;
  UnreadableSourceSectors = 0;
}

// The stop reason and the byte counters stay readable until the next BeginJobState.
void EndJobState() {
  JobRunning = false;
  AbortRequested = false;
}

std::string FormatTimeUnit(long n, const char* unit) {
  return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
}

std::string FormatTimeRemaining(int64_t r) { return FormatDuration(r) + " remaining"; }

std::string FormatDuration(int64_t r) {
  // An estimate goes negative once the position passes the bar's upper end; it then reads "0
  // seconds".
  if (r < 0) r = 0;
  std::string text;
  if (r >= 86400) {
    // Only two units are shown and the rest is cut off: 93784 seconds give 1 day and 26 - 24 = 2
    // hours, "1 day 2 hours". From 10 of the larger unit on, the smaller is dropped too.
    long days = static_cast<long>(r / 86400), hours = static_cast<long>(r / 3600 - days * 24);
    text = FormatTimeUnit(days, "day");
    if (days < 10 && hours != 0) text += " " + FormatTimeUnit(hours, "hour");
  } else if (r >= 3600) {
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

void AdvanceProgress(uint32_t count) {
  IProgressDisplay* display = GetProgressDisplay();
  if (!display) return;
  display->SetPos(ProgressBar::Current, display->GetPos(ProgressBar::Current) + count);
  uint32_t pos = display->GetPos(ProgressBar::Overall) + count;
  display->SetPos(ProgressBar::Overall, pos);
  int64_t elapsed = NowSeconds() - JobStartTime - PausedSeconds;
  int64_t top = display->GetUpper(ProgressBar::Overall);
  // Guards the division below.
  if (pos == 0) return;
  // Assumes the average pace so far continues: 30 seconds for 50 of 200 steps give 30 * 200 / 50 -
  // 30 = 90, shown as "1 minute 30 seconds remaining".
  int64_t remaining = elapsed * top / static_cast<int64_t>(pos) - elapsed;
  display->SetTimeText(FormatTimeRemaining(remaining));
}
