// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DesktopUser.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A uid other than root's from an environment variable. Values that do not fit a uid_t, and (uid_t)-1,
// are refused: a cast would turn them into some other user, root included.
bool UidFromEnv(const char* variable, uid_t* uid) {
  const char* text = getenv(variable);
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long value = strtoull(text, &end, 10);
  if (errno || *end || text[0] == '-' || value == 0 || value >= static_cast<uid_t>(-1)) return false;
  *uid = static_cast<uid_t>(value);
  return true;
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// /run/user/UID/ when it is a real folder (not a link) belonging to uid.
std::string SystemRuntimeFolder(uid_t uid) {
  const std::string folder = "/run/user/" + std::to_string(uid) + "/";
  struct stat st {};
  if (lstat(folder.substr(0, folder.size() - 1).c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid)
    return "";
  return folder;
}

// The process's own $XDG_RUNTIME_DIR when it is absolute and usable.
std::string OwnRuntimeFolder() {
  const char* value = getenv("XDG_RUNTIME_DIR");
  if (value && value[0] == '/' && access(value, W_OK | X_OK) == 0) return WithSlash(value);
  return "";
}

// The thread's own credentials: glibc's setgroups changes every thread's groups, the system call only
// the caller's, as setfsuid and setfsgid do.
int ThreadSetGroups(const std::vector<gid_t>& groups) {
  return static_cast<int>(syscall(SYS_setgroups, groups.size(), groups.data()));
}

}  // namespace

bool DesktopUser::ForAnother() const { return elevated && known && uid != 0; }

bool LookUpUser(uid_t uid, DesktopUser* user) {
  std::vector<char> buffer(16384);
  passwd entry{}, *found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
  user->uid = found->pw_uid;
  user->gid = found->pw_gid;
  user->name = found->pw_name ? found->pw_name : "";
  user->home = found->pw_dir ? found->pw_dir : "";
  user->shell = found->pw_shell && found->pw_shell[0] ? found->pw_shell : "/bin/sh";
  return true;
}

DesktopUser FindDesktopUser() {
  DesktopUser user;
  user.elevated = geteuid() == 0;
  if (!user.elevated) {
    user.known = LookUpUser(geteuid(), &user);
    user.runtimeFolder = OwnRuntimeFolder();
    if (user.runtimeFolder.empty()) user.runtimeFolder = SystemRuntimeFolder(geteuid());
    return user;
  }
  for (const char* variable : {"PKEXEC_UID", "SUDO_UID"}) {
    uid_t uid = 0;
    if (UidFromEnv(variable, &uid) && LookUpUser(uid, &user)) {
      user.known = true;
      break;
    }
  }
  if (user.ForAnother()) {
    user.runtimeFolder = SystemRuntimeFolder(user.uid);
  } else {
    user.runtimeFolder = OwnRuntimeFolder();
    if (user.runtimeFolder.empty()) user.runtimeFolder = SystemRuntimeFolder(0);
  }
  return user;
}

std::vector<gid_t> UserGroups(const DesktopUser& user) {
  std::vector<gid_t> groups(64);
  int count = static_cast<int>(groups.size());
  if (!user.name.empty() && getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    if (getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0) count = 0;
  } else if (user.name.empty()) {
    count = 0;
  }
  groups.resize(static_cast<size_t>(count));
  if (groups.empty()) groups.push_back(user.gid);
  return groups;
}

CUserFileAccess::CUserFileAccess() { Enter(FindDesktopUser()); }

CUserFileAccess::CUserFileAccess(const DesktopUser& user) { Enter(user); }

void CUserFileAccess::Enter(const DesktopUser& user) {
  if (!user.ForAnother()) return;
  const int saved = errno;
  int count = getgroups(0, nullptr);
  if (count >= 0) {
    m_oldGroups.resize(static_cast<size_t>(count));
    count = getgroups(count, m_oldGroups.data());
  }
  m_oldUid = static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1)));
  m_oldGid = static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1)));
  m_needed = true;
  if (count < 0 || ThreadSetGroups(UserGroups(user)) != 0) {
    errno = saved;
    return;
  }
  setfsgid(user.gid);
  setfsuid(user.uid);
  // setfsuid and setfsgid report no failure: the current values tell.
  m_active = static_cast<uid_t>(setfsuid(static_cast<uid_t>(-1))) == user.uid &&
             static_cast<gid_t>(setfsgid(static_cast<gid_t>(-1))) == user.gid;
  errno = saved;
}

CUserFileAccess::~CUserFileAccess() {
  if (!m_needed) return;
  const int saved = errno;
  setfsuid(m_oldUid);
  setfsgid(m_oldGid);
  ThreadSetGroups(m_oldGroups);
  errno = saved;
}
