// The run log: the program's one trace of what it did on a disk, written through LogPrintf
// from any thread, rotated into a time-stamped file at the end of every job.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

// Formats like printf and appends the result to the run log in one piece.
// Adds no time stamp and no line end. Safe from any thread.
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Opens "Zarmo.log" (truncated) in the program folder, or in the per-user state folder
// when the program folder is not writable. Returns the folder used (ending in '/').
std::string OpenRunLog();
// Same, in a given folder (tests, and a CLI override through ZARMO_LOG_DIR).
std::string OpenRunLogIn(const std::string& folder);

// Ends the log with "<kind> terminated at <time>", renames it to "Zarmo <time>.log" and starts
// a fresh "Zarmo.log". kind is "Copy" or "Convert". Returns the rotated file's path.
std::string RotateRunLog(const std::string& kind);
std::string RotateRunLog(const std::string& kind, std::time_t now);

// Stops writing to the file; it keeps the name "Zarmo.log".
void CloseRunLog();

// Folder the log currently lives in ("" when no log was opened).
std::string RunLogFolder();

// "%s (%ld)" of the system's text for an errno value; "(code)" alone when there is none.
std::string FormatSystemError(long code);

// Logs bytes as lines of "%08x: " offset, hex bytes, then the printable characters.
void HexDumpToLog(const void* data, size_t bytesPerLine, size_t totalBytes);

// The time text used in rotated log names and the "terminated at" line.
std::string FormatLogTime(std::time_t t);
