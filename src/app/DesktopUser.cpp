// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DesktopUser.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <pwd.h>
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

}  // namespace

bool LookUpUser(uid_t uid, DesktopUser* user) {
  std::vector<char> buffer(16384);
  passwd entry{}, *found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
  user->uid = found->pw_uid;
  user->gid = found->pw_gid;
  user->name = found->pw_name ? found->pw_name : "";
  user->home = found->pw_dir ? found->pw_dir : "";
  return true;
}

DesktopUser FindDesktopUser() {
  DesktopUser user;
  user.elevated = geteuid() == 0;
  if (!user.elevated) {
    user.known = LookUpUser(geteuid(), &user);
    return user;
  }
  for (const char* variable : {"PKEXEC_UID", "SUDO_UID"}) {
    uid_t uid = 0;
    if (UidFromEnv(variable, &uid) && LookUpUser(uid, &user)) {
      user.known = true;
      break;
    }
  }
  return user;
}
