// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/RunLog.h"

#include "app/Language.h"

#include "app/DesktopUser.h"
#include "app/Paths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Guards the three variables below. Batch text belongs to one thread and needs no lock until it is
// written. The mutex is not recursive, so code holding it must not call LogPrintf.
std::mutex g_logMutex;
FILE* g_logFile = nullptr;  // nullptr: the "console", i.e. output is discarded
std::string g_logFolder;
std::string g_lastRotated;

const char kLogName[] = "Zarmo.log";
// The name the open log has: "Zarmo.log", or "Zarmo.PID.log" while another program writes that one.
std::string g_logName = kLogName;

// Opens name in the log folder for this process alone: a log another running program writes (it holds
// the file locked) is neither emptied nor shared. Emptied once it is ours.
FILE* OpenOwnLog(const std::string& name) {
  int fd = -1;
  {
    CUserFileAccess asUser;
    if (!asUser.Ok()) return nullptr;
    fd = open((g_logFolder + name).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  }
  if (fd < 0) return nullptr;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ftruncate(fd, 0) != 0) {
    close(fd);
    return nullptr;
  }
  FILE* file = fdopen(fd, "w");
  if (!file) close(fd);
  return file;
}

void ReopenLocked() {
  if (g_logFile) fclose(g_logFile);
  g_logFile = nullptr;
  if (g_logFolder.empty()) return;
  g_logName = kLogName;
  g_logFile = OpenOwnLog(g_logName);
  if (!g_logFile) {
    // Parallel jobs each keep a log of their own.
    g_logName = std::string("Zarmo.") + std::to_string(getpid()) + ".log";
    g_logFile = OpenOwnLog(g_logName);
  }
}

// Renames from to "<stem>.log", or "<stem> (2).log", "<stem> (3).log"... when that name is
// taken (jobs ending in the same second), never replacing a file. Returns the name used, "" on failure.
std::string RenameToFreeName(const std::string& from, const std::string& stem) {
  CUserFileAccess asUser;
  if (!asUser.Ok()) return "";
  for (int n = 1; n <= 9999; ++n) {
    std::string to = n == 1 ? stem + ".log" : stem + " (" + std::to_string(n) + ").log";
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return to;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return "";
    // A file system without no-replace renames: check first, then rename.
    if (access(to.c_str(), F_OK) == 0) continue;
    return rename(from.c_str(), to.c_str()) == 0 ? to : "";
  }
  return "";
}

constexpr size_t kBatchLimit = 65536;
// This thread's held text while a CLogBatch lives.
thread_local std::string* t_batch = nullptr;
// The job log this thread writes to (nullptr: the program's run log).
thread_local CJobLog* t_route = nullptr;

// Written straight to the file, one write per call and nothing held in a stdio buffer, so that
// a crash or a pulled cable never loses what was logged (outside a batch).
void WriteLocked(const char* text, size_t n) {
  if (!g_logFile || n == 0) return;
  int fd = fileno(g_logFile);
  // write may accept only part of the text, so the loop goes on from where it stopped. An
  // interrupted call is repeated; on any other error the rest is dropped, as there is nowhere to
  // report it.
  while (n > 0) {
    ssize_t done = write(fd, text, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    text += done;
    n -= static_cast<size_t>(done);
  }
}

// Needs g_logMutex held. The batch is emptied even when no log is open, so text held at that point
// is discarded rather than kept for a later log.
void WriteBatchLocked() {
  if (!t_batch) return;
  WriteLocked(t_batch->data(), t_batch->size());
  t_batch->clear();
}

// This thread's batch out to its job's log.
void WriteBatchToRoute() {
  if (!t_batch || !t_route) return;
  t_route->Write(t_batch->data(), t_batch->size());
  t_batch->clear();
}

void AppendLocked(const char* text, size_t n) {
  if (t_batch) {
    t_batch->append(text, n);
    if (t_batch->size() < kBatchLimit) return;
  }
  if (t_route) {
    if (t_batch)
      WriteBatchToRoute();
    else
      t_route->Write(text, n);
    return;
  }
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (t_batch) {
    WriteBatchLocked();
  } else {
    WriteLocked(text, n);
  }
}

}  // namespace

void LogPrintf(const char* format, ...) {
  char small[1024];
  va_list args;
  va_start(args, format);
  // The first vsnprintf uses up args, so a second pass for long text needs its own copy.
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(copy);
    return;
  }
  std::vector<char> large;
  const char* text = small;
  // n does not count the terminating zero: 1023 characters still fit in small, while 1024 need a
  // second pass into 1025 bytes.
  if (static_cast<size_t>(n) >= sizeof small) {
    large.resize(static_cast<size_t>(n) + 1);
    vsnprintf(large.data(), large.size(), format, copy);
    text = large.data();
  }
  va_end(copy);
  AppendLocked(text, static_cast<size_t>(n));
}

void LogString(const std::string& text) { AppendLocked(text.data(), text.size()); }

// Only the batch that finds no buffer creates one, and only that one writes and frees it. Batches
// must therefore end on the thread that started them, in reverse order, as local variables do.
CLogBatch::CLogBatch() : m_outermost(t_batch == nullptr) {
  if (m_outermost) t_batch = new std::string;
}

CLogBatch::~CLogBatch() {
  if (!m_outermost) return;
  FlushLogBatch();
  delete t_batch;
  t_batch = nullptr;
}

void FlushLogBatch() {
  if (!t_batch || t_batch->empty()) return;
  if (t_route) {
    WriteBatchToRoute();
    return;
  }
  std::lock_guard<std::mutex> lock(g_logMutex);
  WriteBatchLocked();
}

std::string OpenRunLogIn(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  // Text held so far belongs to the log being left, so it is written before the file is switched.
  WriteBatchLocked();
  g_logFolder = AddTrailingBackslash(folder);
  ReopenLocked();
  return g_logFolder;
}

std::string DefaultRunLogFolder() {
  if (const char* env = getenv("ZARMO_LOG_DIR"); env && *env) return AddTrailingBackslash(env);
  // Never beside the program: as root that would be a system folder.
  return GetUserStateFolder();
}

std::string OpenRunLog() {
  std::string folder = DefaultRunLogFolder();
  // The result is not needed: if the folder cannot be made, opening the file fails as well and
  // logging is simply discarded.
  EnsureFolder(folder);
  return OpenRunLogIn(folder);
}

std::string RunLogPath() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  return g_logFolder.empty() ? "" : g_logFolder + g_logName;
}

std::string LastRotatedRunLog() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  return g_lastRotated;
}

void PruneRotatedLogs(const std::string& folder, size_t keep) {
  CUserFileAccess asUser;
  if (!asUser.Ok()) return;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::pair<std::time_t, std::string>> rotated;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name.size() <= 10 || name.compare(name.size() - 4, 4, ".log") != 0) continue;
    const bool rotatedName = name.compare(0, 6, "Zarmo ") == 0;
    // The own log of a job that ran beside another ("Zarmo.PID.log") counts once nobody writes it.
    const bool ownLog = name.compare(0, 6, "Zarmo.") == 0 &&
                        name.find_first_not_of("0123456789", 6) == name.size() - 4 && name.size() > 10;
    if (!rotatedName && !ownLog) continue;
    struct stat st {};
    if (lstat((folder + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (ownLog) {
      const int fd = open((folder + name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      const bool written = fd < 0 || flock(fd, LOCK_SH | LOCK_NB) != 0;
      if (fd >= 0) close(fd);
      if (written) continue;
    }
    rotated.push_back({st.st_mtime, name});
  }
  closedir(dir);
  if (rotated.size() <= keep) return;
  // Newest first; equal times by name, so the order is stable.
  std::sort(rotated.begin(), rotated.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second > b.second;
  });
  for (size_t i = keep; i < rotated.size(); ++i) unlink((folder + rotated[i].second).c_str());
}

// The time of day comes first, so these names do not sort by date; pruning goes by modification
// time instead.
std::string FormatLogTime(std::time_t t) {
  struct tm local {};
  localtime_r(&t, &local);
  char text[64];
  strftime(text, sizeof text, "%H%M%S %a %d %b %Y", &local);
  return text;
}

std::string RotateRunLog(const std::string& kind) { return RotateRunLog(kind, std::time(nullptr)); }

std::string RotateRunLog(const std::string& kind, std::time_t now) {
  std::string timeText = FormatLogTime(now);
  LogPrintf("%s terminated at %s\n", kind == "Convert" ? "Convert" : "Copy", timeText.c_str());
  std::lock_guard<std::mutex> lock(g_logMutex);
  WriteBatchLocked();
  if (g_logFile) fclose(g_logFile);
  g_logFile = nullptr;
  if (g_logFolder.empty()) return "";
  std::string from = g_logFolder + g_logName;
  std::string rotated = RenameToFreeName(from, g_logFolder + "Zarmo " + timeText);
  ReopenLocked();
  if (!rotated.empty()) {
    g_lastRotated = rotated;
    PruneRotatedLogs(g_logFolder, kKeptRotatedLogs);
  }
  return rotated;
}

// The folder is remembered, so RunLogPath and RunLogFolder still answer after closing.
void CloseRunLog() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  WriteBatchLocked();
  if (g_logFile) fclose(g_logFile);
  g_logFile = nullptr;
}

CJobLog::CJobLog(const std::string& kind, const std::string& folder) : m_kind(kind) {
  m_folder = folder.empty() ? RunLogFolder() : AddTrailingBackslash(folder);
  if (m_folder.empty()) return;
  static std::atomic<unsigned> s_count{0};
  const std::string stem = m_folder + "Zarmo " + FormatLogTime(std::time(nullptr)) + " " + kind + " " +
                           std::to_string(getpid()) + "." + std::to_string(++s_count);
  // A name of its own: never an existing file, never through a link put in its place.
  for (int n = 1; n <= 99 && m_fd < 0; ++n) {
    const std::string path = n == 1 ? stem + ".log" : stem + " (" + std::to_string(n) + ").log";
    m_fd = CreateNewUserFile(path);
    if (m_fd >= 0) m_path = path;
    else if (errno != EEXIST) break;
  }
  if (m_fd < 0) LogPrintf("Cannot create a run log for the job in %s (%s)\n", m_folder.c_str(), FormatSystemError(errno).c_str());
}

CJobLog::~CJobLog() { End(); }

void CJobLog::Write(const char* text, size_t n) {
  std::lock_guard<std::mutex> lock(m_mutex);
  while (m_fd >= 0 && n > 0) {
    ssize_t done = write(m_fd, text, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    text += done;
    n -= static_cast<size_t>(done);
  }
}

std::string CJobLog::End(std::time_t now) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd < 0) return m_path;
  }
  const std::string line = m_kind + " terminated at " + FormatLogTime(now) + "\n";
  Write(line.data(), line.size());
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    close(m_fd);
    m_fd = -1;
  }
  PruneRotatedLogs(m_folder, kKeptRotatedLogs);
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_lastRotated = m_path;
  return m_path;
}

CLogRoute::CLogRoute(CJobLog* log) : m_previous(t_route) {
  // What this thread holds for the log it leaves goes there first.
  FlushLogBatch();
  t_route = log;
}

CLogRoute::~CLogRoute() {
  FlushLogBatch();
  t_route = m_previous;
}

CJobLog* CurrentJobLog() { return t_route; }

std::string RunLogFolder() {
  std::lock_guard<std::mutex> lock(g_logMutex);
  return g_logFolder;
}

std::string FormatSystemError(long code) {
  char buffer[256];
  std::string text;
  {
    // The system's text in English: it goes to the log, and the "Unknown error" test needs it.
    CEnglishTexts english;
    // GNU strerror_r returns a pointer that may or may not be the buffer.
    const char* message = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    if (message && strncmp(message, "Unknown error", 13) != 0) text = message;
  }
  size_t pos;
  while ((pos = text.find("\r\n")) != std::string::npos) text.replace(pos, 2, " ");
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.back() == '.') text.pop_back();
  char result[320];
  snprintf(result, sizeof result, "%s (%ld)", text.c_str(), code);
  std::string out = result;
  size_t first = out.find_first_not_of(' ');
  return first == std::string::npos ? out : out.substr(first);
}

void HexDumpToLog(const void* data, size_t bytesPerLine, size_t totalBytes) {
  // A step of zero would never advance the loop below.
  if (bytesPerLine == 0) return;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  for (size_t offset = 0; offset < totalBytes; offset += bytesPerLine) {
    // The last line may be short: 20 bytes at 16 per line give 16 at offset 0 and 4 at offset
    // 00000010. It is not padded, so its character column starts further left.
    size_t n = totalBytes - offset < bytesPerLine ? totalBytes - offset : bytesPerLine;
    std::string line;
    char piece[32];
    snprintf(piece, sizeof piece, "%08zx: ", offset);
    line += piece;
    for (size_t i = 0; i < n; ++i) {
      snprintf(piece, sizeof piece, "%02x ", bytes[offset + i]);
      line += piece;
    }
    for (size_t i = 0; i < n; ++i) {
      unsigned char c = bytes[offset + i];
      line += (c < 32 || c > 126) ? '.' : static_cast<char>(c);
    }
    line += '\n';
    LogPrintf("%s", line.c_str());
  }
}
