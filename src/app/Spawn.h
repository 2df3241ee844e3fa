// SPDX-License-Identifier: GPL-3.0-or-later
// Starting another program (a browser, a disk tool, the package installer) the one way every hand-off
// uses: without a shell, in a session of its own, with the standard streams on /dev/null and no other
// descriptor of ours, every signal at its default and none blocked, and, when the program is to run as
// another user, with that user's groups and ids (the drop checked before the program starts) and an
// environment of that user's own.
#pragma once

#include "app/DesktopUser.h"

#include <string>
#include <vector>

#include <sys/types.h>

struct SpawnRequest {
  std::vector<std::string> argv;         // argv[0] is the program's path
  std::vector<std::string> environment;  // "NAME=value" entries, the whole environment
  std::string folder;                    // the working folder; "/" when it cannot be entered
  const DesktopUser* user = nullptr;     // run as this user (needs root); nullptr: as ourselves
  // false: the program is started and left alone. true: a watcher of its own waits for it, reports its
  // end (SpawnedProgram::WaitForEnd) and then removes the paths below.
  bool watch = false;
  // Files, then folders, removed (as the program's user) once a watched program has ended.
  std::vector<std::string> removeAfter;
  // A descriptor of ours the watcher keeps open until then (a lock on what it removes), the only one:
  // the watcher closes every other of ours before it starts the program; -1 for none.
  int watcherKeeps = -1;
};

// A started program. For a watched one, WaitForEnd learns its end; the object may go at any time
// without stopping the program.
class SpawnedProgram {
 public:
  SpawnedProgram() = default;
  ~SpawnedProgram();
  SpawnedProgram(SpawnedProgram&& other) noexcept;
  SpawnedProgram& operator=(SpawnedProgram&& other) noexcept;
  SpawnedProgram(const SpawnedProgram&) = delete;
  SpawnedProgram& operator=(const SpawnedProgram&) = delete;

  // 0 once the program runs (its exec succeeded), else the errno of the step that failed.
  int error = 0;
  // For a watched program: waits at most seconds for it to end. True when it ended, with *status its
  // wait status; false while it still runs.
  bool WaitForEnd(int seconds, int* status);

 private:
  friend SpawnedProgram SpawnProgram(const SpawnRequest& request);
  int m_report = -1;  // read end of the watcher's reports
};

// Starts the program; see SpawnedProgram::error.
SpawnedProgram SpawnProgram(const SpawnRequest& request);

// The environment a program started as user gets: base without the variables of pkexec and sudo, root's
// XDG folders, MAIL and the session bus, with the user's HOME, USER, LOGNAME and SHELL, and the user's
// runtime folder and session bus when the user has them.
std::vector<std::string> UserEnvironment(const DesktopUser& user, const std::vector<std::string>& base);
// The process's own environment as "NAME=value" entries.
std::vector<std::string> CurrentEnvironment();
// The path of a program: name itself when it holds a '/', else the first executable of that name in
// $PATH; "" when none.
std::string FindProgram(const std::string& name);
