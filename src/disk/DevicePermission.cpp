// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/DevicePermission.h"

#include "app/Language.h"
#include "app/RunLog.h"
#include "disk/SectorIo.h"
#include "disk/UDisksClient.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::atomic<PasswordPrompt> g_prompt{PasswordPrompt::None};

std::mutex g_refusalMutex;
std::map<std::string, DeviceRefusal> g_refusals;

void NoteRefusal(const std::string& path, DeviceRefusal refusal) {
  std::lock_guard<std::mutex> lock(g_refusalMutex);
  if (refusal == DeviceRefusal::None)
    g_refusals.erase(path);
  else
    g_refusals[path] = refusal;
}

// The terminal's agent: pkttyagent registered for this process alone, started once.
std::mutex g_agentMutex;
pid_t g_agentPid = -1;

// How long pkttyagent may take to register with polkit.
constexpr int kAgentStartMs = 20000;

bool StartTerminalAgent() {
  std::lock_guard<std::mutex> lock(g_agentMutex);
  if (g_agentPid > 0) {
    if (waitpid(g_agentPid, nullptr, WNOHANG) == 0) return true;
    g_agentPid = -1;  // it ended; a new one is started
  }
  int notify[2];
  if (pipe2(notify, O_CLOEXEC) != 0) return false;
  // pkttyagent closes descriptor 3 once polkit has it as this process's agent. It is this
  // process's own, before the session's (no --fallback): the password is asked for on the terminal
  // the command was typed on, and polkit would not find a fallback agent outside a login session.
  std::string process = std::to_string(getpid());
  char arg0[] = "pkttyagent", arg1[] = "--process", arg3[] = "--notify-fd", arg4[] = "3";
  char* argv[] = {arg0, arg1, process.data(), arg3, arg4, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, notify[1], 3);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "pkttyagent", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(notify[1]);
  if (spawned != 0) {
    close(notify[0]);
    LogPrintf("Could not start pkttyagent to ask for the password (%s)\n", FormatSystemError(spawned).c_str());
    return false;
  }
  // The end of the pipe (the agent closed it, or ended) says it is ready, or gone.
  pollfd p{notify[0], POLLIN, 0};
  int ready;
  while ((ready = poll(&p, 1, kAgentStartMs)) < 0 && errno == EINTR) {
  }
  close(notify[0]);
  if (ready <= 0 || waitpid(pid, nullptr, WNOHANG) != 0) {
    LogPrintf("pkttyagent did not start as the password prompt\n");
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return false;
  }
  LogPrintf("pkttyagent (process %ld) asks for the password on this terminal\n", static_cast<long>(pid));
  g_agentPid = pid;
  static const bool stopAtExit = std::atexit(StopPasswordAgent) == 0;
  (void)stopAtExit;
  return true;
}

}  // namespace

void SetPasswordPrompt(PasswordPrompt prompt) { g_prompt = prompt; }

PasswordPrompt GetPasswordPrompt() { return g_prompt; }

bool OpensDirectly(const std::string& path, int flags) {
  if (geteuid() == 0) return true;
  const int mode = (flags & O_ACCMODE) == O_RDONLY ? R_OK : (flags & O_ACCMODE) == O_WRONLY ? W_OK : R_OK | W_OK;
  return access(path.c_str(), mode) == 0;
}

int OpenBlockDevice(const std::string& path, int flags, bool ask, int* error) {
  flags |= O_CLOEXEC;
  if (OpensDirectly(path, flags) || !UDisksAvailable()) {
    const int fd = open(path.c_str(), flags);
    if (fd < 0) *error = errno;
    else NoteRefusal(path, DeviceRefusal::None);
    return fd;
  }
  const unsigned access = (flags & O_ACCMODE) == O_RDONLY  ? AccessRead
                          : (flags & O_ACCMODE) == O_WRONLY ? AccessWrite
                                                            : AccessRead | AccessWrite;
  const int extra = flags & (O_EXCL | O_DIRECT | O_SYNC);
  const PasswordPrompt prompt = GetPasswordPrompt();
  UDisksOpenResult result = UDisksOpenDevice(path, access, extra, ask && prompt == PasswordPrompt::Desktop);
  if (result.answer == UDisksAnswer::NeedsPassword && ask && prompt == PasswordPrompt::Terminal &&
      StartTerminalAgent())
    result = UDisksOpenDevice(path, access, extra, true);
  switch (result.answer) {
    case UDisksAnswer::Opened:
      NoteRefusal(path, DeviceRefusal::None);
      return result.fd;
    case UDisksAnswer::NeedsPassword:
      NoteRefusal(path, DeviceRefusal::NeedsPassword);
      break;
    case UDisksAnswer::PasswordNotGiven:
    case UDisksAnswer::Refused:
      NoteRefusal(path, DeviceRefusal::PasswordNotGiven);
      break;
    case UDisksAnswer::NoService: {
      // Gone between the two calls: the open is the process's own, and fails as such.
      const int fd = open(path.c_str(), flags);
      if (fd >= 0) return fd;
      *error = errno;
      return -1;
    }
    case UDisksAnswer::Failed:
      break;
  }
  *error = result.error;
  return -1;
}

DeviceRefusal LastDeviceRefusal(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_refusalMutex);
  auto found = g_refusals.find(path);
  return found == g_refusals.end() ? DeviceRefusal::None : found->second;
}

std::string DeviceRefusalText(const std::string& path, DeviceRefusal refusal) {
  switch (refusal) {
    case DeviceRefusal::None:
      return "";
    case DeviceRefusal::NeedsPassword:
      // TRANSLATORS: %s is the disk (/dev/sdb).
      return Format(Tr("Not allowed to open %s: it needs your password, and there is nobody to ask for it here"),
                    path.c_str());
    case DeviceRefusal::PasswordNotGiven:
      return Format(Tr("Not allowed to open %s: the password was not given"), path.c_str());
  }
  return "";
}

void StopPasswordAgent() {
  std::lock_guard<std::mutex> lock(g_agentMutex);
  if (g_agentPid <= 0) return;
  kill(g_agentPid, SIGTERM);
  while (waitpid(g_agentPid, nullptr, 0) < 0 && errno == EINTR) {
  }
  g_agentPid = -1;
}
