// SPDX-License-Identifier: GPL-3.0-or-later
// Who sits at the desktop while the program runs. As root on someone's behalf (pkexec, sudo) that is the
// user who asked for root: the program's folders are that user's, the files it makes for the user are made
// with the user's rights (CUserFileAccess), and whatever it hands to the desktop (a browser, a disk tool, a
// package installer) runs as that user, never as root.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

struct DesktopUser {
  bool elevated = false;  // the process runs as root (effective uid 0)
  // The user was found: when elevated, the one behind pkexec or sudo (PKEXEC_UID, then SUDO_UID, naming a
  // user other than root); otherwise the process's own user.
  bool known = false;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name, home, shell;
  // The user's runtime folder, ending in '/': $XDG_RUNTIME_DIR for the process's own user, else
  // /run/user/UID/ when it is a folder of that user's own; "" when there is none.
  std::string runtimeFolder;
  // Root working on behalf of another user: what it makes or starts for the user gets the user's rights.
  bool ForAnother() const;
};
// Elevated with neither variable naming a user: known is false and no user is filled in (but the
// runtime folder is root's own, when it has one).
DesktopUser FindDesktopUser();
// The password entry of uid; false when there is none. Fills uid, gid, name, home and shell.
bool LookUpUser(uid_t uid, DesktopUser* user);
// The user's groups (the primary one first); just the primary group when they cannot be listed.
std::vector<gid_t> UserGroups(const DesktopUser& user);

// While it lives, the calling thread's file accesses are checked as the desktop user's (file-system uid
// and gid, the user's groups, no override capabilities) when root works on that user's behalf: a file it
// makes belongs to the user, and a link in the user's folders leads nowhere the user could not write
// (the kernel checks the user's rights on every component). Nothing changes otherwise. Other threads
// keep root's rights.
class CUserFileAccess {
 public:
  CUserFileAccess();
  explicit CUserFileAccess(const DesktopUser& user);
  ~CUserFileAccess();
  CUserFileAccess(const CUserFileAccess&) = delete;
  CUserFileAccess& operator=(const CUserFileAccess&) = delete;
  // Whether this thread now acts as the user.
  bool Active() const { return m_active; }
  // False when the user's rights were needed and could not be taken: the caller must then not go on
  // with root's.
  bool Ok() const { return !m_needed || m_active; }

 private:
  void Enter(const DesktopUser& user);
  bool m_needed = false;
  bool m_active = false;
  uid_t m_oldUid = 0;
  gid_t m_oldGid = 0;
  std::vector<gid_t> m_oldGroups;
};
