// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Settings.h"

#include "app/DesktopUser.h"
#include "app/Paths.h"
#include "app/RunLog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads and writes INI-style settings held as text in a map of sections to names and values. The
// per-user getters keep no cache: each call loads and parses the file again, so an edit made
// outside shows at the next call. The writers load the file, change one entry and save the whole
// map under a single hold of the mutex, so threads of this process cannot lose each other's
// changes. System settings take a separate path that needs no lock and accepts the file only after
// ownership checks.
std::mutex g_settingsMutex;
std::string g_settingsFile;

using Sections = std::map<std::string, std::map<std::string, std::string>>;

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// The caller must already hold g_settingsMutex, which is not recursive, so locking it again here
// would deadlock.
std::string FileLocked() {
  return g_settingsFile.empty() ? GetUserConfigFolder() + "zarmo.conf" : g_settingsFile;
}

// Comments and lines without '=' do not enter the map, so a later Save writes the file without
// them. When a name repeats within a section, the last value wins.
Sections Parse(std::istream& in) {
  Sections sections;
  std::string line, section;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    // "[ copy ]" selects section "copy"; "[]" gives an empty name and so returns to the root
    // section.
    if (line.front() == '[' && line.back() == ']') {
      section = Trim(line.substr(1, line.size() - 2));
      continue;
    }
    // Only the first '=' splits, so "a = b=c" stores "b=c" under "a".
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    sections[section][Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
  }
  return sections;
}

// User access is needed only for the open; the stream stays readable afterwards. A file that
// cannot be opened parses as empty, so callers fall back to their defaults.
Sections Load(const std::string& path) {
  std::ifstream in;
  {
    CUserFileAccess asUser;
    if (asUser.Ok()) in.open(path);
  }
  return Parse(in);
}

// Whether only root can have written what is at path: every folder above it is root's and writable by
// nobody else unless sticky, and the file itself is a regular file of root's that nobody else can write.
bool ReadRootOnlyFile(const std::string& path, std::string* text) {
  if (path.empty() || path[0] != '/') return false;
  // For "/etc/zarmo/zarmo.conf" this checks "/", "/etc" and "/etc/zarmo". lstat makes a linked
  // folder fail the directory test.
  for (size_t slash = 0; (slash = path.find('/', slash)) != std::string::npos; ++slash) {
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0 ||
        ((st.st_mode & 022) && !(st.st_mode & S_ISVTX)))
      return false;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // Checked through the open descriptor, so the file examined is the very one read below.
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 && !(st.st_mode & 022);
  char buffer[4096];
  ssize_t n;
  while (ok && (n = read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    // The size is tested before appending, so text can pass 1 MiB by at most one buffer. On
    // failure it may hold a partial read, which the caller must ignore.
    if (n < 0 || text->size() > (1u << 20)) ok = false;
    else text->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

bool Save(const std::string& path, const Sections& sections) {
  EnsureFolder(GetFolderOfPath(path));
  std::ostringstream out;
  // Root values go first, because after a [section] line they would be read back as part of that
  // section.
  auto root = sections.find("");
  if (root != sections.end())
    for (const auto& [name, value] : root->second) out << name << '=' << value << '\n';
  for (const auto& [section, values] : sections) {
    if (section.empty() || values.empty()) continue;
    out << '[' << section << "]\n";
    for (const auto& [name, value] : values) out << name << '=' << value << '\n';
  }
  // Written to a temporary file and renamed, so a crash never leaves half a settings file.
  std::string temp = path + ".tmp";
  FILE* f = CreateUserFile(temp);
  if (!f) {
    LogPrintf("Could not write settings %s (%s)\n", temp.c_str(), FormatSystemError(errno).c_str());
    return false;
  }
  std::string text = out.str();
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose runs even after a short write, and its result counts because buffered data may fail
  // only at that point.
  ok = (fclose(f) == 0) && ok;
  CUserFileAccess asUser;
  if (!ok || !asUser.Ok() || rename(temp.c_str(), path.c_str()) != 0) {
    LogPrintf("Could not write settings %s (%s)\n", path.c_str(), FormatSystemError(errno).c_str());
    unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::string GetSystemSettingsFile() {
  const char* value = getenv("ZARMO_SYSTEM_CONFIG");
  return value && *value ? value : "/etc/zarmo/zarmo.conf";
}

std::string GetSystemSettingString(const std::string& section, const std::string& name,
                                   const std::string& defaultValue) {
  std::string text;
  if (!ReadRootOnlyFile(GetSystemSettingsFile(), &text)) return defaultValue;
  std::istringstream in(text);
  Sections sections = Parse(in);
  auto s = sections.find(section);
  if (s == sections.end()) return defaultValue;
  auto v = s->second.find(name);
  return v == s->second.end() ? defaultValue : v->second;
}

std::string GetSettingsFile() {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  return FileLocked();
}

void SetSettingsFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  // An empty path brings back the default file.
  g_settingsFile = path;
}

int GetSettingInt(const std::string& section, const std::string& name, int defaultValue) {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  Sections sections = Load(FileLocked());
  auto s = sections.find(section);
  if (s == sections.end()) return defaultValue;
  auto v = s->second.find(name);
  if (v == s->second.end()) return defaultValue;
  // strtol sets errno on overflow but never clears it, so an old error would reject a good number.
  // Text such as "12x" leaves end at 'x' and yields the default.
  errno = 0;
  char* end = nullptr;
  long value = strtol(v->second.c_str(), &end, 10);
  if (errno || end == v->second.c_str() || *end) return defaultValue;
  return static_cast<int>(value);
}

bool WriteSettingInt(const std::string& section, const std::string& name, int value) {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  std::string path = FileLocked();
  Sections sections = Load(path);
  sections[section][name] = std::to_string(value);
  return Save(path, sections);
}

std::string GetSettingString(const std::string& section, const std::string& name, const std::string& defaultValue) {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  Sections sections = Load(FileLocked());
  auto s = sections.find(section);
  if (s == sections.end()) return defaultValue;
  auto v = s->second.find(name);
  // A value stored as empty text is returned as such, not replaced by the default.
  return v == s->second.end() ? defaultValue : v->second;
}

bool WriteSettingString(const std::string& section, const std::string& name, const std::string& value) {
  // A line break would make the rest of the value parse as a line of its own on the next load.
  if (value.find_first_of("\r\n") != std::string::npos) {
    LogPrintf("Setting %s/%s not written: a value is one line\n", section.c_str(), name.c_str());
    return false;
  }
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  std::string path = FileLocked();
  Sections sections = Load(path);
  sections[section][name] = value;
  return Save(path, sections);
}

bool DeleteSetting(const std::string& section, const std::string& name) {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  std::string path = FileLocked();
  Sections sections = Load(path);
  auto s = sections.find(section);
  // Nothing to remove counts as success and leaves the file untouched.
  if (s == sections.end() || !s->second.erase(name)) return true;
  return Save(path, sections);
}
