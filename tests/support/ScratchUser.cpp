// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScratchUser.h"

#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

const char* ViaName(ScratchUser::Via via) { return via == ScratchUser::Via::Pkexec ? "PKEXEC_UID" : "SUDO_UID"; }

ScratchUser::ScratchUser() {
  if (geteuid() != 0) {
    m_reason = "needs root";
    return;
  }
  if (RunCommand("command -v setpriv && command -v unshare") != 0) {
    m_reason = "needs setpriv and unshare";
    return;
  }
  // A uid no real account has, one per test process so parallel tests never share a user.
  uid = gid = static_cast<uid_t>(3100000 + getpid() % 100000);
  name = "zarmo-scratch-" + std::to_string(uid);
  // The folder above must be traversable for the user; the home is the user's own.
  chmod(m_dir.path().c_str(), 0755);
  home = m_dir.file("home");
  rootFolder = m_dir.file("roots");
  mkdir(home.c_str(), 0700);
  mkdir(rootFolder.c_str(), 0755);
  if (chown(home.c_str(), uid, gid) != 0) {
    m_reason = "cannot give the home folder to the scratch user";
    return;
  }
  m_passwd = m_dir.file("passwd");
  m_group = m_dir.file("group");
  std::ifstream passwdIn("/etc/passwd"), groupIn("/etc/group");
  std::ofstream passwd(m_passwd), group(m_group);
  passwd << passwdIn.rdbuf() << name << ":x:" << uid << ":" << gid << "::" << home << ":/bin/sh\n";
  group << groupIn.rdbuf() << name << ":x:" << gid << ":\n";
  if (!passwd || !group) m_reason = "cannot write the scratch password database";
}

ScratchUser::~ScratchUser() {
  std::error_code ec;
  if (!m_runtime.empty()) std::filesystem::remove_all(m_runtime, ec);
  // Files the user made in its home belong to it; root removes them with the folder.
  std::filesystem::remove_all(home, ec);
}

int ScratchUser::AsUser(const std::string& shellCommand, std::string* out) const {
  return InWorld("env -i PATH=/usr/bin:/bin HOME=" + Quote(home) + " setpriv --reuid=" + std::to_string(uid) +
                     " --regid=" + std::to_string(gid) + " --clear-groups -- /bin/sh -c " + Quote("cd && " + shellCommand),
                 out);
}

int ScratchUser::AsRootFor(Via via, const std::string& shellCommand, std::string* out, const std::string& extra) const {
  // pkexec keeps little more than PATH and names the user by uid; sudo by uid, gid and name, with
  // root's HOME. Neither passes the user's XDG folders.
  const std::string who = via == Via::Pkexec
                              ? "PKEXEC_UID=" + std::to_string(uid)
                              : "SUDO_UID=" + std::to_string(uid) + " SUDO_GID=" + std::to_string(gid) +
                                    " SUDO_USER=" + name + " HOME=/root";
  return InWorld("env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin " + who + " " + extra + " /bin/sh -c " + Quote(shellCommand),
                 out);
}

int ScratchUser::InWorld(const std::string& command, std::string* out) const {
  const std::string inner = "mount --bind " + Quote(m_passwd) + " /etc/passwd && mount --bind " + Quote(m_group) +
                            " /etc/group && exec " + command;
  return RunCommand("cd / && unshare --mount --propagation private /bin/sh -c " + Quote(inner), out);
}

std::string ScratchUser::MakeRuntimeFolder() {
  m_runtime = "/run/user/" + std::to_string(uid);
  mkdir("/run/user", 0755);
  mkdir(m_runtime.c_str(), 0700);
  if (chown(m_runtime.c_str(), uid, gid) != 0) return "";
  return m_runtime + "/";
}
