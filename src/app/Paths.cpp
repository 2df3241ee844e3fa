// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstdint>

#include <fcntl.h>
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
  // pkexec sets HOME to root's home: the user's own comes from the password database.
  if (PkexecUser user; GetPkexecUser(&user)) return user.home;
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
  // pkexec clears XDG_RUNTIME_DIR; the user's own runtime folder keeps one instance per user.
  if (PkexecUser user; GetPkexecUser(&user)) {
    std::string folder = "/run/user/" + std::to_string(user.uid) + "/";
    if (access(folder.c_str(), W_OK) == 0) return folder;
  }
  return "/tmp/";
}

bool IsInstalledProgram() {
  struct stat st {};
  std::string program = GetProgramFolder();
  return !program.empty() && stat((program + "../share/zarmo/").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string GetDataFolder() {
  if (const char* value = getenv("ZARMO_DATA_DIR"); value && value[0] == '/') return AddTrailingBackslash(value);
  std::string installed = GetProgramFolder() + "../share/zarmo/";
  if (IsInstalledProgram()) return installed;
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
    if (!path.empty() && mkdir(path.c_str(), 0700) == 0) GiveToPkexecUser(path);
    start = slash + 1;
  }
  struct stat st {};
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool GetPkexecUser(PkexecUser* user) {
  const char* value = getenv("PKEXEC_UID");
  if (!value || !*value || getuid() != 0) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long uid = strtoul(value, &end, 10);
  if (errno || *end || uid == 0 || uid > UINT32_MAX - 1) return false;
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(static_cast<uid_t>(uid), &entry, buffer, sizeof buffer, &found) != 0 || !found) return false;
  user->uid = found->pw_uid;
  user->gid = found->pw_gid;
  user->home = found->pw_dir && found->pw_dir[0] == '/' ? found->pw_dir : "/tmp";
  return true;
}

void GiveToPkexecUser(const std::string& path) {
  // lchown: a link put in place of the file by someone else never hands its target over.
  if (PkexecUser user; GetPkexecUser(&user)) (void)!lchown(path.c_str(), user.uid, user.gid);
}

void GiveToPkexecUser(int fd) {
  if (PkexecUser user; fd >= 0 && GetPkexecUser(&user)) (void)!fchown(fd, user.uid, user.gid);
}

int CreateNewUserFile(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd >= 0) GiveToPkexecUser(fd);
  return fd;
}

FILE* CreateUserFile(const std::string& path) {
  // Root writing into a user's folder: a link there could otherwise point the write at any file.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return nullptr;
  GiveToPkexecUser(fd);
  FILE* file = fdopen(fd, "w");
  if (!file) {
    int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}
