// SPDX-License-Identifier: GPL-3.0-or-later
// The run log: the program's one trace of what it did on a disk, written through LogPrintf
// from any thread, rotated into a time-stamped file at the end of every job.
#pragma once

#include <cstddef>
#include <ctime>
#include <mutex>
#include <string>

// Formats like printf and appends the result to the run log in one piece.
// Adds no time stamp and no line end. Safe from any thread.
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Appends text unchanged, in one piece, like LogPrintf("%s", text) without the formatting.
// For a trace built up in memory (several lines of one step) so that it costs one write.
void LogString(const std::string& text);

// Holds what this thread logs while it lives and writes it in one piece when it ends (or once
// 64 KB are held): for a loop that logs a dozen short lines per item, such as the recording scan.
// A prompt writes the held text out before it asks, so the log shows what led to the question;
// so do opening, rotating and closing the log. Nested batches join the outermost one.
class CLogBatch {
 public:
  CLogBatch();
  ~CLogBatch();
  CLogBatch(const CLogBatch&) = delete;
  CLogBatch& operator=(const CLogBatch&) = delete;

 private:
  bool m_outermost;
};
// Writes out what this thread's batch holds (nothing when none is active).
void FlushLogBatch();

// Opens "Zarmo.log" (truncated) in DefaultRunLogFolder(), creating it, and holds it (flock) while it is
// open: while another running program holds "Zarmo.log", this one writes "Zarmo.PID.log" instead, so
// that jobs running side by side never empty, share or rotate each other's log. Returns the folder used
// (ending in '/').
std::string OpenRunLog();
// $ZARMO_LOG_DIR when set, else the per-user state folder ($XDG_STATE_HOME/zarmo/); never the
// program's folder.
std::string DefaultRunLogFolder();
// The open log's path ("" when none was opened), and the file the last rotation made ("" before one).
std::string RunLogPath();
std::string LastRotatedRunLog();
// Rotated logs kept: a rotation deletes the oldest "Zarmo *.log" files beyond this many.
constexpr size_t kKeptRotatedLogs = 50;
// Deletes all but the newest keep rotated logs ("Zarmo *.log", and the "Zarmo.PID.log" of jobs that no
// longer run, by modification time) in folder.
void PruneRotatedLogs(const std::string& folder, size_t keep);
// Same, in a given folder (tests, and a CLI override through ZARMO_LOG_DIR).
std::string OpenRunLogIn(const std::string& folder);

// Ends the log with "<kind> terminated at <time>", renames it to "Zarmo <time>.log" ("Zarmo <time>
// (2).log" and so on when that name is taken; no log is replaced), starts a fresh "Zarmo.log" and
// prunes the rotated logs to the newest kKeptRotatedLogs. kind is "Copy" or "Convert". Returns the
// rotated file's path ("" when it could not be renamed).
std::string RotateRunLog(const std::string& kind);
std::string RotateRunLog(const std::string& kind, std::time_t now);

// Stops writing to the file; it keeps the name "Zarmo.log".
void CloseRunLog();

// A run log of one job alone, so that jobs running side by side never share a log or rotate each
// other's: "Zarmo <time> <kind> <process>.<n>.log" in the run log's folder, named when the job
// starts, and rotated with the others (pruned to the newest kKeptRotatedLogs) when it ends. Every
// thread that works for the job routes its lines here (CLogRoute). Any thread may write to it.
class CJobLog {
 public:
  // Creates the file in folder ("": the run log's folder); without a folder or when the file
  // cannot be made, nothing is written (the reason goes to the run log) and IsOpen is false.
  explicit CJobLog(const std::string& kind, const std::string& folder = "");
  ~CJobLog();  // ends the log when End has not
  CJobLog(const CJobLog&) = delete;
  CJobLog& operator=(const CJobLog&) = delete;
  bool IsOpen() const { return m_fd >= 0; }
  const std::string& Path() const { return m_path; }
  // Writes "<kind> terminated at <time>", closes the file and prunes the rotated logs; the file is
  // then the last rotated one (LastRotatedRunLog). Returns the file's path ("" when none was
  // made); later lines are dropped.
  std::string End(std::time_t now = std::time(nullptr));
  // Appends text unchanged, in one write.
  void Write(const char* text, size_t n);

 private:
  std::mutex m_mutex;
  const std::string m_kind;
  std::string m_path, m_folder;
  int m_fd = -1;
};

// While it lives, what this thread logs (LogPrintf, LogString, its batches) goes to log, or to
// the program's run log for nullptr; the one it replaced comes back when it ends.
class CLogRoute {
 public:
  explicit CLogRoute(CJobLog* log);
  ~CLogRoute();
  CLogRoute(const CLogRoute&) = delete;
  CLogRoute& operator=(const CLogRoute&) = delete;

 private:
  CJobLog* m_previous;
};
// The log this thread's lines go to (nullptr: the program's run log): a thread a job starts
// routes its own lines to the same log.
CJobLog* CurrentJobLog();

// Folder the log currently lives in ("" when no log was opened).
std::string RunLogFolder();

// "%s (%ld)" of the system's text for an errno value; "(code)" alone when there is none.
std::string FormatSystemError(long code);  // always in English: the log and messages share it

// Logs bytes as lines of "%08x: " offset, hex bytes, then the printable characters.
void HexDumpToLog(const void* data, size_t bytesPerLine, size_t totalBytes);

// The time text used in rotated log names and the "terminated at" line.
std::string FormatLogTime(std::time_t t);
