// SPDX-License-Identifier: GPL-3.0-or-later
// Program-wide job state shared by the job, the disk transfers, the block copier and the front
// ends; the job clock; progress advance.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>


extern std::atomic<bool> JobRunning;
extern std::atomic<bool> AbortRequested;
extern std::atomic<bool> SourceErrorsDetected;
extern std::atomic<int64_t> JobStartTime;   // seconds since the epoch
extern std::atomic<int32_t> PausedSeconds;  // time the job spent waiting for the user
extern std::mutex PromptLock;               // held while a transfer prompt is shown
// Answers "No to all" on video reads and writes, for the rest of the job.
extern std::atomic<bool> SkipAllVideoReadErrors;
extern std::atomic<bool> SkipAllVideoWriteErrors;
// Video sectors that could not be read and were passed on as zeros, since the program started.
extern std::atomic<uint64_t> SkippedVideoReadSectors;
// The last answer of the video chain corruption prompt in the current job: 1 from BeginJobState
// on; IdYesToAll (14) and IdNoToAll (15) answer every later prompt of the job.
extern std::atomic<int> FatCorruptionAnswer;
// Unattended runs: a failing sector is retried this many times without a prompt (each retry
// logged), then the job ends with JobStopReason naming the sector. 0: the prompt asks as usual.
extern std::atomic<int> BadSectorRetryLimit;
// Sets the limit and the advice added to the stop reason (what the user can do about the sector).
void SetBadSectorRetries(int limit, const std::string& advice);
std::string BadSectorAdvice();

// Why the job or scan was stopped by a fault rather than by the user (a failing sector that
// nobody can answer for, a full destination); empty when it was not. Cleared by BeginJobState.
void SetJobStopReason(const std::string& reason);
std::string JobStopReason();
void ClearJobStopReason();

// The job's bytes: what it has to move (set at its start) and what it has moved so far. Front
// ends show their ratio, which unlike the overall bar never falls back.
extern std::atomic<uint64_t> JobBytesTotal;
extern std::atomic<uint64_t> JobBytesDone;
// Source sectors the user chose to skip (zeros written instead); each is logged with its LBA.
extern std::atomic<uint64_t> UnreadableSourceSectors;
void AddJobBytes(uint64_t bytes);

// A job's start: running, no abort, source errors from the source, clock started, skips, the
// corruption prompt's answer and byte counts cleared.
void BeginJobState(bool sourceErrors);
// The job-end routine's part: not running, no abort.
void EndJobState();

// Current time in whole seconds; tests may replace the clock.
int64_t NowSeconds();
void SetClockForTesting(std::function<int64_t()> clock);

// The timed prompts that add their open time to PausedSeconds are in uimodel/TimedPrompt.h.

// "%ld %s", with an "s" added to the unit unless n is 1.
std::string FormatTimeUnit(long n, const char* unit);
// "1 hour 2 minutes remaining" and the like, for R seconds.
std::string FormatTimeRemaining(int64_t seconds);
// The same without " remaining": "1 hour 2 minutes", "59 seconds".
std::string FormatDuration(int64_t seconds);
// Adds count to both bars' positions and updates the time text from the job clock.
void AdvanceProgress(uint32_t count);
