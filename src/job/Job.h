// SPDX-License-Identifier: GPL-3.0-or-later
// CJob: one piece of work on disks (a copy, backup or restore, a conversion, an extraction, a
// verification, a scan) and everything that belongs to it alone: the stop token and why it
// stopped, the byte counters, the clock with the time spent waiting for the user, the progress
// sink and the prompt port with the job's answers. Two jobs share nothing, so two of them may run
// in one process at once, on two disks.
//
// Threads. The job's own thread (the session's worker) makes every call. The block copier's
// writer thread, working for the job, uses the stop token, the counters, Progress and Prompts.
// Any other thread (a front end's user-interface thread, a signal handler) may call RequestStop
// (a single atomic store) and read StopRequested, the counters and the clock.
//
// Lifecycle. The one who starts the work makes the job (with where its questions and progress
// go), sets its fixed answers, bad-sector policy and run log, binds the drives it works on to it
// (CXtvDrive::BindJob, xtvfs/XtvDrive.h) and runs it; the job's functions (RunCopyJob,
// ConvertDrive, RunExtractJob, VerifyCopiedVolume, CompareVolumes) take it by reference. Results
// stay readable after the work has ended, until the job is destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "app/Progress.h"
#include "app/RunLog.h"
#include "job/PromptPort.h"

class CJob {
 public:
  // name: what the log calls the job ("Copy", "Convert", "Scan"). ui: where its questions go
  // (none: each takes its default, logged). progress: where its progress goes (none: kept only).
  explicit CJob(std::string name = "Job", IPromptUi* ui = nullptr, IProgressDisplay* progress = nullptr);
  ~CJob();
  CJob(const CJob&) = delete;
  CJob& operator=(const CJob&) = delete;

  const std::string& Name() const { return m_name; }

  // -- The stop token.
  // The user's abort: the job stops at its next check. Only an atomic store.
  void RequestStop() { m_stop.store(true); }
  bool StopRequested() const { return m_stop.load(); }
  // A fault ends the job (a failing sector nobody can answer for, a full destination): the first
  // reason is kept as the job's result, and the job stops. reason is in the user's language; english,
  // its form for the run log ("" when reason is English already).
  void StopFor(const std::string& reason, const std::string& english = "");
  // Why a fault stopped the job; "" when it was the user or nothing. The second for the run log.
  std::string StopReason() const;
  std::string StopReasonForLog() const;
  // The flag itself, for a worker whose stop request is the job's (CWorkerTask::ShareStopFlag).
  std::atomic<bool>* StopFlag() { return &m_stop; }

  // -- What the job found and moved.
  // Errors on the source were found and corrected on the destination (the job's end warns).
  void NoteSourceErrors() { m_sourceErrors = true; }
  bool SourceErrors() const { return m_sourceErrors; }
  // The bytes the job has to move (set at its start) and has moved so far. Front ends show their
  // ratio, which unlike the overall bar never falls back.
  void SetBytesTotal(uint64_t bytes) { m_bytesTotal = bytes; }
  uint64_t BytesTotal() const { return m_bytesTotal; }
  void AddBytesDone(uint64_t bytes) { m_bytesDone += bytes; }
  uint64_t BytesDone() const { return m_bytesDone; }
  // Source sectors the user chose to skip (zeros written instead; each is logged with its LBA),
  // and of those the video sectors.
  void NoteUnreadableSector(bool video);
  uint64_t UnreadableSectors() const { return m_unreadable; }
  uint64_t SkippedVideoSectors() const { return m_skippedVideo; }

  // -- The clock: started when the job is made. The time its questions stay open is paused time.
  void StartClock();
  int64_t StartTime() const { return m_start; }
  int64_t PausedSeconds() const { return m_prompts.PausedSeconds() - m_pausedAtStart; }
  // Seconds since the start, without the paused time.
  int64_t ElapsedSeconds() const;

  // -- Progress.
  // The job's display: the one it was given, else one that keeps the values and shows nothing.
  IProgressDisplay& Progress() { return m_progress ? *m_progress : m_ownProgress; }
  void SetStatus(const std::string& text) { Progress().SetStatusText(text); }
  // Adds count to both bars' positions and shows the time remaining from the job's clock.
  void AdvanceProgress(uint32_t count);

  // -- Questions.
  CPromptPort& Prompts() { return m_prompts; }
  // Unattended runs: a failing sector is retried limit times without a question (each retry
  // logged), then the job stops naming the sector, with advice (what the user can do about it)
  // added to the reason. 0: the question is asked as usual.
  void SetBadSectorRetries(int limit, const std::string& advice);
  int BadSectorRetries() const { return m_retryLimit; }
  std::string BadSectorAdvice() const;

  // -- The job's own run log, when it has one (app/RunLog.h CJobLog): the threads that work for
  // the job route their lines there (CLogRoute). Without one, the job logs to the program's run log.
  // Set before the job's work starts.
  void SetLog(std::unique_ptr<CJobLog> log) { m_log = std::move(log); }
  CJobLog* Log() const { return m_log.get(); }

  // -- Running: from the start of the work to its end (the session marks it). RunningJobs counts
  // the process's running jobs (an update's installer never starts under one).
  void SetRunning(bool running);
  bool Running() const { return m_running; }
  static int RunningJobs();

 private:
  const std::string m_name;
  IProgressDisplay* const m_progress;
  CProgressModel m_ownProgress;
  CPromptPort m_prompts;
  std::atomic<bool> m_stop{false}, m_sourceErrors{false}, m_running{false};
  std::atomic<uint64_t> m_bytesTotal{0}, m_bytesDone{0}, m_unreadable{0}, m_skippedVideo{0};
  std::atomic<int64_t> m_start{0}, m_pausedAtStart{0};
  std::atomic<int> m_retryLimit{0};
  mutable std::mutex m_mutex;  // the texts below
  std::string m_stopReason, m_stopReasonEnglish, m_retryAdvice;
  std::unique_ptr<CJobLog> m_log;
};

// "%ld %s", with an "s" added to the unit unless n is 1.
std::string FormatTimeUnit(long n, const char* unit);
// "1 hour 2 minutes remaining" and the like, for R seconds.
std::string FormatTimeRemaining(int64_t seconds);
// The same without " remaining": "1 hour 2 minutes", "59 seconds".
std::string FormatDuration(int64_t seconds);
