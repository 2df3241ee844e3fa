// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Paths.h"

#include "app/DesktopUser.h"

#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstdint>
#include <deque>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Builds the program's folder paths, creates folders and files with the desktop user's rights, and
// checks how a device path is reached. Folder results end in '/', so callers append a name
// directly; an empty result, where a function can give one, means there is no usable folder.
// Environment values count only when absolute, except HOME, which is taken as it is. The two file
// creators refuse a link as the last component, while the device check walks the links along the
// whole path.
std::string AddTrailingBackslash(const std::string& path) {
  if (!path.empty() && path.back() == '/') return path;
  return path + "/";
}

// "/a/b.txt" gives "/a/" and "/b" gives "/". A path without a slash also gives "/", not the
// current folder.
std::string GetFolderOfPath(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return AddTrailingBackslash("");
  return AddTrailingBackslash(path.substr(0, slash));
}

std::string GetProgramFolder() {
  char exe[PATH_MAX];
  // readlink adds no terminating zero, so one byte is kept free for it.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  exe[n] = 0;
  return GetFolderOfPath(exe);
}

namespace {

std::string HomeFolder() {
  // pkexec and sudo set HOME to root's home: the user's own comes from the password database.
  const DesktopUser user = FindDesktopUser();
  // A home that is empty or relative is replaced by /tmp, so HOME is never consulted when acting
  // for another user.
  if (user.ForAnother()) return user.home.empty() || user.home[0] != '/' ? "/tmp" : user.home;
  if (const char* home = getenv("HOME"); home && *home) return home;
  if (user.known && !user.home.empty()) return user.home;
  return "/tmp";
}

std::string XdgFolder(const char* variable, const char* fallback) {
  const char* value = getenv(variable);
  // The XDG rules ignore relative paths.
  std::string base = (value && value[0] == '/') ? value : HomeFolder() + fallback;
  // With the base "/s" the inner call gives "/s/" and the outer one "/s/zarmo/".
  return AddTrailingBackslash(AddTrailingBackslash(base) + "zarmo");
}

}  // namespace

std::string GetUserStateFolder() { return XdgFolder("XDG_STATE_HOME", "/.local/state"); }
std::string GetUserConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", "/.config"); }

std::string GetUserRuntimeFolder() {
  const std::string folder = FindDesktopUser().runtimeFolder;
  return folder.empty() ? "/tmp/" : folder;
}

std::string GetRootRuntimeFolder() {
  if (geteuid() != 0) return "";
  const char folder[] = "/run/zarmo";
  (void)mkdir(folder, 0755);
  struct stat st {};
  // lstat makes a link fail the folder test instead of following it. The mask 022 is write access
  // for group and others: mode 0755 passes, 0775 does not.
  if (lstat(folder, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022)) return "";
  return std::string(folder) + "/";
}

bool IsInstalledProgram() {
  struct stat st {};
  std::string program = GetProgramFolder();
  return !program.empty() && stat((program + "../share/zarmo/").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string GetDataFolder() {
  // The override is returned without checking that the folder exists.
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
  CUserFileAccess asUser;
  if (!asUser.Ok()) return false;
  std::string path;
  size_t start = 0;
  // Makes one prefix per slash: "/a/b" skips the empty prefix, then tries "/a" and "/a/b".
  // Failures of mkdir are ignored because existing parents are normal; the stat at the end decides
  // the result.
  while (start <= folder.size()) {
    size_t slash = folder.find('/', start);
    if (slash == std::string::npos) slash = folder.size();
    path = folder.substr(0, slash);
    if (!path.empty()) (void)mkdir(path.c_str(), 0700);
    start = slash + 1;
  }
  struct stat st {};
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int CreateNewUserFile(const std::string& path) {
  CUserFileAccess asUser;
  if (!asUser.Ok()) {
    errno = EPERM;
    return -1;
  }
  // O_EXCL makes an existing name fail with EEXIST, so nothing already there is truncated.
  return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
}

FILE* CreateUserFile(const std::string& path) {
  // A link there could otherwise point the write at any file; the user's rights keep a link in a
  // folder above it from leading anywhere the user could not write.
  int fd = -1;
  {
    // The user's rights are needed for the open alone and end with this block; the descriptor
    // keeps its access afterwards.
    CUserFileAccess asUser;
    if (!asUser.Ok()) {
      errno = EPERM;
      return nullptr;
    }
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  }
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "w");
  if (!file) {
    // close may change errno, and the caller is to see the error of fdopen.
    int error = errno;
    close(fd);
    errno = error;
  }
  return file;
}

bool ReachedThroughRootsLinksOnly(const std::string& path) {
  std::deque<std::string> rest;
  // Puts the components of text in front of those still waiting, in order and without empty ones,
  // so a link's target is walked before the rest of the path.
  auto push = [&rest](const std::string& text) {
    std::deque<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
      size_t slash = text.find('/', start);
      if (slash == std::string::npos) slash = text.size();
      if (slash > start) parts.push_back(text.substr(start, slash - start));
      start = slash + 1;
    }
    rest.insert(rest.begin(), parts.begin(), parts.end());
  };
  std::string done;  // the part walked, without a trailing '/' ("" is the root folder)
  if (path.empty() || path[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return false;
    push(cwd);
  }
  push(path);
  int links = 0;
  while (!rest.empty()) {
    const std::string part = rest.front();
    rest.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      // Drops the last component: "/a/b" becomes "/a", and "/a" becomes "". At the root ".." stays
      // at the root.
      done = done.substr(0, done.find_last_of('/') == std::string::npos ? 0 : done.find_last_of('/'));
      continue;
    }
    const std::string next = done + "/" + part;
    struct stat st {};
    if (lstat(next.c_str(), &st) != 0) return true;  // nothing there to be led to
    if (!S_ISLNK(st.st_mode)) {
      done = next;
      continue;
    }
    // The count ends link loops: the 41st link met gives false, even if all belong to root.
    if (st.st_uid != 0 || ++links > 40) return false;
    char target[PATH_MAX];
    const ssize_t n = readlink(next.c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    target[n] = 0;
    // A relative target continues from done, which is still the link's own folder. For a link in
    // "/dev/disk/by-id" to "../../sda" the walk goes back to "/dev" and on to "/dev/sda".
    if (target[0] == '/') done.clear();
    push(target);
  }
  return true;
}

bool IsTrustedDevicePath(const std::string& path) {
  struct stat st {};
  // stat follows links, so this tests the device at the end of the path; the links themselves
  // matter only when acting for another user.
  if (stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return false;
  return !FindDesktopUser().ForAnother() || ReachedThroughRootsLinksOnly(path);
}
