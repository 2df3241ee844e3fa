// Program-wide job state shared by the job, the disk transfers, the block copier and the front
// ends; the timed prompts that keep user waits out of the time estimate; progress advance.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class CMessageBoxDialog;
enum class PromptId;

extern std::atomic<bool> JobRunning;
extern std::atomic<bool> AbortRequested;
extern std::atomic<bool> SourceErrorsDetected;
extern std::atomic<int64_t> JobStartTime;   // seconds since the epoch
extern std::atomic<int32_t> PausedSeconds;  // time the job spent waiting for the user
extern std::mutex PromptLock;               // held while a transfer prompt is shown
// Answers "No to all" on video reads and writes, for the rest of the job.
extern std::atomic<bool> SkipAllVideoReadErrors;
extern std::atomic<bool> SkipAllVideoWriteErrors;

// A job's start: running, no abort, source errors from the source, clock started, skips cleared.
void BeginJobState(bool sourceErrors);
// The job-end routine's part: not running, no abort.
void EndJobState();

// Current time in whole seconds; tests may replace the clock.
int64_t NowSeconds();
void SetClockForTesting(std::function<int64_t()> clock);

// A plain message box (Mb:: style word) with the program's title; time open is paused time.
int TimedMessageBox(const std::string& text, uint32_t style);
// The same for a named prompt.
int TimedMessageBox(PromptId id, const std::string& text, uint32_t style);
// Runs a modal prompt; the seconds it takes are added to PausedSeconds.
int TimedModal(const std::function<int()>& run);
// Arms a 10-second countdown (buttons enabled) and runs the box as TimedModal does.
int TimedModalWithCountdown(CMessageBoxDialog& box);

// "%ld %s", with an "s" added to the unit unless n is 1.
std::string FormatTimeUnit(long n, const char* unit);
// "1 hour 2 minutes remaining" and the like, for R seconds.
std::string FormatTimeRemaining(int64_t seconds);
// Adds count to both bars' positions and updates the time text from the job clock.
void AdvanceProgress(uint32_t count);
