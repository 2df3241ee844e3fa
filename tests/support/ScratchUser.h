// SPDX-License-Identifier: GPL-3.0-or-later
// A user who exists only for one test, to plant what a program running as the desktop user could plant,
// and then to run Zarmo as root on that user's behalf the way pkexec or sudo does. The user has a uid
// of its own and a home folder it owns; the password database naming it is seen only by the commands
// RunAsRootFor starts (a mount namespace of their own binds it over /etc/passwd and /etc/group), so the
// system's own database is never touched. Everything made for the user goes with the object.
#pragma once

#include "TestFiles.h"

#include <string>

#include <sys/types.h>

class ScratchUser {
 public:
  ScratchUser();
  ~ScratchUser();
  ScratchUser(const ScratchUser&) = delete;
  ScratchUser& operator=(const ScratchUser&) = delete;
  // Whether the user could be made (root, setpriv and unshare are needed); else why not.
  bool ok() const { return m_reason.empty(); }
  const std::string& skipReason() const { return m_reason; }

  uid_t uid = 0;
  gid_t gid = 0;
  std::string name, home;
  // A folder beside the home that only root can write: where root's files for a test go.
  std::string rootFolder;

  // Runs a shell command as the user (setpriv, no groups of root's) in the user's home, in the same world;
  // its exit status, output in *out.
  int AsUser(const std::string& shellCommand, std::string* out = nullptr) const;
  // How root was reached: pkexec (PKEXEC_UID) or sudo (SUDO_UID and SUDO_USER).
  enum class Via { Pkexec, Sudo };
  // Runs a shell command as root with the environment pkexec or sudo gives it (only PATH, the variable
  // naming the user and extra, "NAME=value ..."), in a world whose password database knows the user.
  int AsRootFor(Via via, const std::string& shellCommand, std::string* out = nullptr,
                const std::string& extra = "") const;
  // /run/user/UID, the user's own, made for the test (removed with the object).
  std::string MakeRuntimeFolder();

 private:
  // Runs command in a mount namespace of its own whose password database knows the user.
  int InWorld(const std::string& command, std::string* out) const;
  TempDir m_dir{TempPlace::SystemTmp};
  std::string m_reason, m_passwd, m_group, m_runtime;
};

// "PKEXEC_UID" or "SUDO_UID", for test names and traces.
const char* ViaName(ScratchUser::Via via);
