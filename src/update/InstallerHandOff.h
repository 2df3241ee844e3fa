// SPDX-License-Identifier: GPL-3.0-or-later
// The hand-off of a verified update package to the system's package installer, run as the user at the
// desktop (the one behind pkexec or sudo when the program runs as root).
#pragma once

#include "app/DesktopUser.h"

#include <string>
#include <vector>

#include <sys/types.h>

// Starts an installer on a package file. Tests record the call instead of installing.
class IInstallerLauncher {
 public:
  virtual ~IInstallerLauncher() = default;
  // True when the installer was started (or finished) without an error; the reason of a failure is logged.
  // The package's folder is the download's own: it goes with the package once the installer has ended.
  virtual bool StartInstaller(const std::string& package) = 0;
};

// The user the installer runs as: the desktop user (app/DesktopUser.h), else, as root with nobody behind
// pkexec or sudo, the process's own user. False when neither is in the password database.
bool FindInstallerUser(DesktopUser* user);

// The desktop's software installer, which opens a package by its type.
extern const char kDefaultInstallerCommand[];
// The alternative a user may choose: the command-line package tool behind a password prompt.
extern const char kAptInstallerCommand[];

// The words of a command setting, split at spaces (no quoting); the package path is added as the last word.
std::vector<std::string> SplitCommandWords(const std::string& command);

// Runs "COMMAND PACKAGE" without a shell, as the desktop user, through SpawnProgram (app/Spawn.h). The
// command is given waitSeconds to fail; one still running then counts as started. The package and its
// folder are removed once the command has ended, whenever that is.
class CCommandInstaller : public IInstallerLauncher {
 public:
  explicit CCommandInstaller(std::string command = "", int waitSeconds = 30);
  bool StartInstaller(const std::string& package) override;

 private:
  std::string m_command;
  int m_waitSeconds;
};

// The folder the private download folders are made in: the desktop user's runtime folder, else that
// user's cache folder. Ends in '/'. The download is made there with the user's rights (CUserFileAccess).
std::string UpdateDownloadParent();
