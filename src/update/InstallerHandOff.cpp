// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/InstallerHandOff.h"

#include "app/Paths.h"
#include "app/RunLog.h"
#include "app/Spawn.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

// Chooses the user and the folder for an update package, then runs the installer command on it and
// judges how that ended. StartInstaller splits the command, resolves its program, picks the user
// and spawns the program with a watcher that takes over the removal of the package. A shared lock
// on the package's folder passes to that watcher, so the clean-up of old downloads can tell a
// folder in use from an abandoned one.
const char kDefaultInstallerCommand[] = "xdg-open";
const char kAptInstallerCommand[] = "pkexec apt-get install";

bool FindInstallerUser(DesktopUser* user) {
  *user = FindDesktopUser();
  return user->known || LookUpUser(geteuid(), user);
}

std::vector<std::string> SplitCommandWords(const std::string& command) {
  std::vector<std::string> words;
  size_t at = 0;
  // Runs of blanks count as one separator: "  a\tb " gives "a" and "b". A blank command gives no
  // words, which StartInstaller refuses.
  while ((at = command.find_first_not_of(" \t", at)) != std::string::npos) {
    size_t end = command.find_first_of(" \t", at);
    if (end == std::string::npos) end = command.size();
    words.push_back(command.substr(at, end - at));
    at = end;
  }
  return words;
}

std::string UpdateDownloadParent() {
  const DesktopUser user = FindDesktopUser();
  if (!user.runtimeFolder.empty()) return user.runtimeFolder;
  if (user.ForAnother()) return AddTrailingBackslash(user.home) + ".cache/zarmo/";
  // XDG_CACHE_HOME and HOME describe this process's own user, so they are read only after the
  // ForAnother case has returned. A relative value is passed over.
  if (const char* cache = getenv("XDG_CACHE_HOME"); cache && cache[0] == '/')
    return AddTrailingBackslash(cache) + "zarmo/";
  if (const char* home = getenv("HOME"); home && home[0] == '/') return AddTrailingBackslash(home) + ".cache/zarmo/";
  return "/tmp/";
}

CCommandInstaller::CCommandInstaller(std::string command, int waitSeconds)
    : m_command(command.empty() ? kDefaultInstallerCommand : std::move(command)), m_waitSeconds(waitSeconds) {}

bool CCommandInstaller::StartInstaller(const std::string& package) {
  std::vector<std::string> words = SplitCommandWords(m_command);
  if (words.empty()) {
    LogPrintf("Error executing update: no installer command\n");
    return false;
  }
  std::string program = FindProgram(words[0]);
  if (program.empty()) {
    LogPrintf("Error executing update: %s not found\n", words[0].c_str());
    return false;
  }
  words[0] = program;
  // Added after the split and as one argument, so blanks in the package's path cannot break it up.
  words.push_back(package);
  DesktopUser user;
  if (!FindInstallerUser(&user)) {
    LogPrintf("Error executing update: the desktop user is unknown\n");
    return false;
  }
  const bool switchUser = user.uid != geteuid();
  SpawnRequest request;
  request.argv = words;
  request.environment = switchUser ? UserEnvironment(user, CurrentEnvironment()) : CurrentEnvironment();
  request.folder = switchUser ? user.home : "/";
  // Points at the local user, which has to outlive the SpawnProgram call.
  request.user = switchUser ? &user : nullptr;
  request.watch = true;
  std::string folder = GetFolderOfPath(package);
  if (folder.size() > 1) folder.pop_back();
  request.removeAfter = {package, folder};
  // The watcher holds the download folder until the installer has ended: a later start that finds it
  // free removes it (RemoveAbandonedUpdateDownloads), as when the watcher was ended first.
  int folderLock = -1;
  {
    CUserFileAccess asUser;
    if (asUser.Ok()) folderLock = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  // Waits if the clean-up holds the folder exclusively at this moment. Without the lock the
  // installer is still started, with -1 as the watcher's descriptor.
  if (folderLock >= 0 && flock(folderLock, LOCK_SH) != 0) {
    close(folderLock);
    folderLock = -1;
  }
  request.watcherKeeps = folderLock;
  LogPrintf("Starting installer: %s %s as %s\n", m_command.c_str(), package.c_str(), user.name.c_str());
  SpawnedProgram installer = SpawnProgram(request);
  // An flock belongs to the open file, not to one descriptor: closing this copy leaves the lock
  // with the watcher's.
  if (folderLock >= 0) close(folderLock);
  if (installer.error) {
    LogPrintf("Error executing update: %s (%s)\n", program.c_str(), FormatSystemError(installer.error).c_str());
    return false;
  }
  int status = 0;
  if (!installer.WaitForEnd(m_waitSeconds, &status)) {
    // Still running: the installer owns the package from here; its watcher removes the download after it.
    LogPrintf("Installer still running after %d s\n", m_waitSeconds);
    return true;
  }
  if (status == 0) return true;
  // A negative status means the end could not be learned. Otherwise it is a wait status: exit code
  // 1 is logged as 1, death by signal 15 as 128 + 15 = 143.
  if (status < 0)
    LogPrintf("Error executing update: the end of %s is unknown\n", program.c_str());
  else
    LogPrintf("Error executing update: %s ended with status %d\n", program.c_str(),
              WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return false;
}
