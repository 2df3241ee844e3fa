#include "app/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <climits>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

std::string AddTrailingBackslash(const std::string& path) {
  if (!path.empty() && path.back() == '/') return path;
  return path + "/";
}

std::string GetFolderOfPath(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return AddTrailingBackslash("");
  return AddTrailingBackslash(path.substr(0, slash));
}

std::string GetProgramFolder() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  exe[n] = 0;
  return GetFolderOfPath(exe);
}

namespace {

std::string HomeFolder() {
  if (const char* home = getenv("HOME"); home && *home) return home;
  if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

std::string XdgFolder(const char* variable, const char* fallback) {
  const char* value = getenv(variable);
  // The XDG rules ignore relative paths.
  std::string base = (value && value[0] == '/') ? value : HomeFolder() + fallback;
  return AddTrailingBackslash(AddTrailingBackslash(base) + "zarmo");
}

}  // namespace

std::string GetUserStateFolder() { return XdgFolder("XDG_STATE_HOME", "/.local/state"); }
std::string GetUserConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", "/.config"); }

std::string GetUserRuntimeFolder() {
  const char* value = getenv("XDG_RUNTIME_DIR");
  if (value && value[0] == '/' && access(value, W_OK) == 0) return AddTrailingBackslash(value);
  return "/tmp/";
}

std::string GetDataFolder() {
  if (const char* value = getenv("ZARMO_DATA_DIR"); value && value[0] == '/') return AddTrailingBackslash(value);
  struct stat st{};
  std::string installed = GetProgramFolder() + "../share/zarmo/";
  if (!GetProgramFolder().empty() && stat(installed.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return installed;
#ifdef ZARMO_SOURCE_DATA_DIR
  return AddTrailingBackslash(ZARMO_SOURCE_DATA_DIR);
#else
  return installed;
#endif
}

bool EnsureFolder(const std::string& folder) {
  std::string path;
  size_t start = 0;
  while (start <= folder.size()) {
    size_t slash = folder.find('/', start);
    if (slash == std::string::npos) slash = folder.size();
    path = folder.substr(0, slash);
    if (!path.empty()) mkdir(path.c_str(), 0700);
    start = slash + 1;
  }
  struct stat st {};
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
