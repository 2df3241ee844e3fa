// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/InstallerHandOff.h"

#include "app/Paths.h"
#include "app/RunLog.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Chooses where an update package is downloaded to and starts the installer command on it, as the
// desktop user. StartInstaller resolves the command and the user, prepares the groups, arguments
// and environment, then forks. The child reports a failed user switch or exec through a pipe, and
// the parent then watches the installer for a limited time. UpdateDownloadParent relies on the
// same user lookup, so the folder it picks suits the user the installer will run as.
extern char** environ;

const char kDefaultInstallerCommand[] = "xdg-open";
const char kAptInstallerCommand[] = "pkexec apt-get install";

namespace {

// The search is done before the fork because execve does not look in PATH. A name with a slash is
// returned unchecked; if it is wrong, execve reports it.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t at = 0;
  while (at <= dirs.size()) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = AddTrailingBackslash(dirs.substr(at, end - at)) + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

bool UsableFolder(const char* value) { return value && value[0] == '/' && access(value, W_OK | X_OK) == 0; }

}  // namespace

bool FindInstallerUser(DesktopUser* user) {
  *user = FindDesktopUser();
  return user->known || LookUpUser(geteuid(), user);
}

// Runs of blanks produce no empty words: "pkexec  apt-get install" gives three words, and a blank
// command gives none, which StartInstaller rejects.
std::vector<std::string> SplitCommandWords(const std::string& command) {
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = command.find_first_not_of(" \t", at)) != std::string::npos) {
    size_t end = command.find_first_of(" \t", at);
    if (end == std::string::npos) end = command.size();
    words.push_back(command.substr(at, end - at));
    at = end;
  }
  return words;
}

// The runtime folder is taken only if it is writable now. The cache folders need only be absolute
// paths, and the "zarmo/" below them may not exist yet.
std::string UpdateDownloadParent() {
  DesktopUser user;
  if (FindInstallerUser(&user) && user.uid != geteuid()) return "/tmp/";
  if (const char* runtime = getenv("XDG_RUNTIME_DIR"); UsableFolder(runtime)) return AddTrailingBackslash(runtime);
  if (const char* cache = getenv("XDG_CACHE_HOME"); cache && cache[0] == '/')
    return AddTrailingBackslash(cache) + "zarmo/";
  if (const char* home = getenv("HOME"); home && home[0] == '/') return AddTrailingBackslash(home) + ".cache/zarmo/";
  return "/tmp/";
}

CCommandInstaller::CCommandInstaller(std::string command, int waitSeconds)
    : m_command(command.empty() ? kDefaultInstallerCommand : std::move(command)), m_waitSeconds(waitSeconds) {}

// Blocks the caller until the installer ends or m_waitSeconds have passed. With a wait of 0, a
// successful exec is enough for true.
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
  // Added after the split and passed without a shell, so a path with spaces stays one argument.
  words.push_back(package);
  DesktopUser user;
  if (!FindInstallerUser(&user)) {
    LogPrintf("Error executing update: the desktop user is unknown\n");
    return false;
  }
  bool switchUser = user.uid != geteuid();
  std::vector<gid_t> groups(64);
  // Mode 0711 lets other users pass through the folder without listing it, and 0644 lets them read
  // the package.
  if (switchUser) {
    // Readable for the desktop user's installer, still owned (and only writable) by this process's user.
    if (chmod(GetFolderOfPath(package).c_str(), 0711) != 0 || chmod(package.c_str(), 0644) != 0) {
      LogPrintf("Error executing update: cannot open %s to the desktop user (%s)\n", package.c_str(),
                FormatSystemError(errno).c_str());
      return false;
    }
    int count = static_cast<int>(groups.size());
    // When 64 slots are too few, the call fails and sets count to the number needed, so the second
    // call gets a list of the right size.
    if (getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0) {
      groups.resize(count);
      getgrouplist(user.name.c_str(), user.gid, groups.data(), &count);
    }
    groups.resize(count);
  }

  // Everything the child needs is prepared here: between fork and exec only plain system calls run.
  std::vector<std::string> env;
  // The old entries are left out rather than followed by new ones, since a lookup normally finds
  // the first of two entries with the same name.
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (switchUser && (entry.rfind("HOME=", 0) == 0 || entry.rfind("USER=", 0) == 0 || entry.rfind("LOGNAME=", 0) == 0))
      continue;
    env.push_back(entry);
  }
  if (switchUser) {
    env.push_back("HOME=" + user.home);
    env.push_back("USER=" + user.name);
    env.push_back("LOGNAME=" + user.name);
    // A root helper may have removed the session variables, and a desktop installer needs them to
    // reach the user's session. They are added only when absent here and when the path exists.
    std::string runtime = "/run/user/" + std::to_string(user.uid);
    if (!getenv("XDG_RUNTIME_DIR") && access(runtime.c_str(), F_OK) == 0) env.push_back("XDG_RUNTIME_DIR=" + runtime);
    if (!getenv("DBUS_SESSION_BUS_ADDRESS") && access((runtime + "/bus").c_str(), F_OK) == 0)
      env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus");
  }
  // These arrays point into words and env, which must not change or go away before the exec. Both
  // end in a null pointer, as execve requires.
  std::vector<char*> argv, envp;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Close-on-exec makes the pipe tell the outcome: a successful exec closes the child's end and
  // the parent reads end of file, while a failure sends an errno value.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    LogPrintf("Error executing update: %s\n", FormatSystemError(errno).c_str());
    return false;
  }
  LogPrintf("Starting installer: %s %s as %s\n", m_command.c_str(), package.c_str(), user.name.c_str());
  pid_t pid = fork();
  if (pid < 0) {
    LogPrintf("Error executing update: %s\n", FormatSystemError(errno).c_str());
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (pid == 0) {
    close(report[0]);
    int error = 0;
    // The user id is changed last, because after it the process no longer has the right to set its
    // groups.
    if (switchUser && (setgroups(groups.size(), groups.data()) != 0 || setgid(user.gid) != 0 ||
                       setuid(user.uid) != 0))
      error = errno;
    if (!error) {
      execve(program.c_str(), argv.data(), envp.data());
      error = errno;
    }
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    // Leaves without running the exit handlers or flushing the output buffers copied from the
    // parent.
    _exit(127);
  }
  // While the parent held this end open, the read below would not see end of file.
  close(report[1]);
  int childError = 0;
  ssize_t got;
  do got = read(report[0], &childError, sizeof childError);
  while (got < 0 && errno == EINTR);
  close(report[0]);
  // A whole int means that the installer did not start; the child is about to exit and is
  // collected here.
  if (got == static_cast<ssize_t>(sizeof childError)) {
    waitpid(pid, nullptr, 0);
    LogPrintf("Error executing update: %s (%s)\n", program.c_str(), FormatSystemError(childError).c_str());
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(m_waitSeconds);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      // A death by signal is logged in the shell's manner: signal 9 gives 128 + 9 = 137.
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
      LogPrintf("Error executing update: %s ended with status %d\n", program.c_str(),
                WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      return false;
    }
    if (done < 0) {
      LogPrintf("Error executing update: %s\n", FormatSystemError(errno).c_str());
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Still running: the installer owns the package from here; the child is not waited for any more.
  LogPrintf("Installer still running after %d s\n", m_waitSeconds);
  return true;
}
