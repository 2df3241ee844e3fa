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

// Runs "COMMAND PACKAGE" without a shell, as the desktop user. The package's folder and the package are
// made readable (not writable) for that user when it is not the process's own. The command is given
// waitSeconds to fail; one still running then counts as started.
class CCommandInstaller : public IInstallerLauncher {
 public:
  explicit CCommandInstaller(std::string command = "", int waitSeconds = 30);
  bool StartInstaller(const std::string& package) override;

 private:
  std::string m_command;
  int m_waitSeconds;
};

// The folder the private download folders are made in: the user's runtime folder, else the user's cache
// folder; "/tmp/" (sticky, so nobody else can rename a folder there) when the package will go to another
// user than the process's own. Ends in '/'.
std::string UpdateDownloadParent();
