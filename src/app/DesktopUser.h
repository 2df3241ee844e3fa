// SPDX-License-Identifier: GPL-3.0-or-later
// Who sits at the desktop while the program runs: the program usually runs as root (pkexec zarmo), and
// whatever it hands to the desktop (a browser, a disk tool, a package installer) runs as the user who
// asked for root, never as root itself.
#pragma once

#include <string>

#include <sys/types.h>

struct DesktopUser {
  bool elevated = false;  // the process runs as root (effective uid 0)
  // The user was found: when elevated, the one behind pkexec or sudo (PKEXEC_UID, then SUDO_UID, naming a
  // user other than root); otherwise the process's own user.
  bool known = false;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string name, home;
};
// Elevated with neither variable naming a user: known is false and no user is filled in.
DesktopUser FindDesktopUser();
// The password entry of uid; false when there is none.
bool LookUpUser(uid_t uid, DesktopUser* user);
