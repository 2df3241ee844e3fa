// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Spawn.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

// What the child side tells the parent, one record at a time.
enum ReportKind : int { kStarted = 1, kFailed = 2, kEnded = 3 };
struct Report {
  int kind = 0;
  int value = 0;
};

// From here to the exec only system calls run: everything was prepared before the fork.
void WriteReport(int fd, int kind, int value) {
  Report r{kind, value};
  (void)!write(fd, &r, sizeof r);
}

[[noreturn]] void Fail(int fd) {
  WriteReport(fd, kFailed, errno ? errno : ECHILD);
  _exit(127);
}

// The kernel's own sigaction: the C library refuses the signals it keeps for itself, which may reach us
// ignored and would stay ignored in the program.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)();
  unsigned long mask;
};

void ResetSignals() {
  const unsigned long none = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none);
  KernelSigaction dfl{SIG_DFL, 0, nullptr, 0};
  for (int sig = 1; sig <= 64; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) syscall(SYS_rt_sigaction, sig, &dfl, nullptr, sizeof dfl.mask);
}

void SetSignal(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

// Standard streams on /dev/null; every other descriptor closes at the exec.
void IsolateDescriptors(int report) {
  int null = open("/dev/null", O_RDWR);
  if (null < 0) Fail(report);
  for (int fd = 0; fd < 3; ++fd)
    if (dup2(null, fd) < 0) Fail(report);
  if (null > 2) close(null);
  if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
    for (int fd = 3; fd < 65536; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Closes every descriptor from 3 on but a and b (either may be -1).
void CloseAllBut(int a, int b) {
  if (a > b) std::swap(a, b);
  unsigned from = 3;
  for (int kept : {a, b}) {
    if (kept < static_cast<int>(from)) continue;
    if (static_cast<unsigned>(kept) > from) close_range(from, static_cast<unsigned>(kept) - 1, 0);
    from = static_cast<unsigned>(kept) + 1;
  }
  close_range(from, ~0U, 0);
}

void DropTo(const DesktopUser& user, const std::vector<gid_t>& groups, int report) {
  if (setgroups(groups.size(), groups.data()) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0) Fail(report);
  // The drop is checked: every id is the user's and none of root's can be taken back.
  if (getuid() != user.uid || geteuid() != user.uid || getgid() != user.gid || getegid() != user.gid ||
      setuid(0) == 0 || setgid(0) == 0) {
    errno = EPERM;
    Fail(report);
  }
}

bool ReadReport(int fd, Report* report, int timeoutMs) {
  timespec start {};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    int wait = -1;
    if (timeoutMs >= 0) {
      timespec now {};
      clock_gettime(CLOCK_MONOTONIC, &now);
      const long long passed = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
      wait = passed >= timeoutMs ? 0 : static_cast<int>(timeoutMs - passed);
    }
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, wait);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t got = read(fd, report, sizeof *report);
    if (got < 0 && errno == EINTR) continue;
    if (got == static_cast<ssize_t>(sizeof *report)) return true;
    report->kind = 0;  // the other side is gone without a word
    return true;
  }
}

bool Named(const std::string& entry, const char* name) {
  const size_t n = strlen(name);
  return entry.size() > n && entry.compare(0, n, name) == 0 && entry[n] == '=';
}

}  // namespace

SpawnedProgram::~SpawnedProgram() {
  if (m_report >= 0) close(m_report);
}

SpawnedProgram::SpawnedProgram(SpawnedProgram&& other) noexcept : error(other.error), m_report(other.m_report) {
  other.m_report = -1;
}

SpawnedProgram& SpawnedProgram::operator=(SpawnedProgram&& other) noexcept {
  if (this != &other) {
    if (m_report >= 0) close(m_report);
    error = other.error;
    m_report = other.m_report;
    other.m_report = -1;
  }
  return *this;
}

bool SpawnedProgram::WaitForEnd(int seconds, int* status) {
  if (m_report < 0) return false;
  Report report;
  if (!ReadReport(m_report, &report, seconds * 1000)) return false;
  close(m_report);
  m_report = -1;
  *status = report.kind == kEnded ? report.value : -1;
  return true;
}

SpawnedProgram SpawnProgram(const SpawnRequest& request) {
  SpawnedProgram result;
  if (request.argv.empty()) {
    result.error = EINVAL;
    return result;
  }
  std::vector<std::string> argStore = request.argv, envStore = request.environment;
  std::vector<char*> argv, envp;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string folder = request.folder.empty() ? "/" : request.folder;
  std::vector<gid_t> groups;
  if (request.user) groups = UserGroups(*request.user);
  std::vector<std::string> removeStore = request.removeAfter;
  const int keep = request.watch ? request.watcherKeeps : -1;

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    result.error = errno;
    return result;
  }
  pid_t child = fork();
  if (child < 0) {
    result.error = errno;
    close(report[0]);
    close(report[1]);
    return result;
  }
  if (child == 0) {
    close(report[0]);
    setsid();
    ResetSignals();
    IsolateDescriptors(report[1]);
    if (request.user) DropTo(*request.user, groups, report[1]);
    if (chdir(folder.c_str()) != 0 && chdir("/") != 0) Fail(report[1]);
    // The program (or its watcher) runs on reparented to init; this process only starts it.
    pid_t next = fork();
    if (next < 0) Fail(report[1]);
    if (next > 0) _exit(0);
    if (!request.watch) {
      execve(argv[0], argv.data(), envp.data());
      Fail(report[1]);
    }
    // The watcher: a parent gone before the program ends must not end it with SIGPIPE. It keeps no
    // descriptor of ours (our disks, our log) but its report and the one it was given.
    SetSignal(SIGPIPE, SIG_IGN);
    CloseAllBut(report[1], keep);
    int exec[2];
    if (pipe2(exec, O_CLOEXEC) != 0) Fail(report[1]);
    pid_t program = fork();
    if (program < 0) Fail(report[1]);
    if (program == 0) {
      SetSignal(SIGPIPE, SIG_DFL);
      execve(argv[0], argv.data(), envp.data());
      int e = errno;
      (void)!write(exec[1], &e, sizeof e);
      _exit(127);
    }
    close(exec[1]);
    int execError = 0;
    ssize_t got;
    while ((got = read(exec[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof execError))
      WriteReport(report[1], kFailed, execError);
    else
      WriteReport(report[1], kStarted, 0);
    int status = 0;
    while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    if (got != static_cast<ssize_t>(sizeof execError)) WriteReport(report[1], kEnded, status);
    for (std::string& path : removeStore)
      if (unlink(path.c_str()) != 0) rmdir(path.c_str());
    _exit(0);
  }
  close(report[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  Report first;
  // Not watched: the end of the pipe comes with the exec. Watched: the watcher says it started.
  if (!ReadReport(report[0], &first, -1) || first.kind != (request.watch ? kStarted : 0)) {
    result.error = first.kind == kFailed ? first.value : ECHILD;
    close(report[0]);
    return result;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    result.error = ECHILD;
    close(report[0]);
    return result;
  }
  if (request.watch)
    result.m_report = report[0];
  else
    close(report[0]);
  return result;
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) entries.push_back(*e);
  return entries;
}

std::vector<std::string> UserEnvironment(const DesktopUser& user, const std::vector<std::string>& base) {
  static const char* const kDropped[] = {"PKEXEC_UID",      "SUDO_UID",       "SUDO_GID",       "SUDO_USER",
                                         "SUDO_COMMAND",    "SUDO_HOME",      "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                         "XDG_CACHE_HOME",  "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "MAIL",
                                         "SHELL",           "HOME",           "USER",           "LOGNAME",
                                         "DBUS_SESSION_BUS_ADDRESS"};
  std::vector<std::string> env;
  for (const std::string& entry : base) {
    bool drop = false;
    for (const char* name : kDropped) drop = drop || Named(entry, name);
    if (!drop) env.push_back(entry);
  }
  env.push_back("HOME=" + user.home);
  env.push_back("USER=" + user.name);
  env.push_back("LOGNAME=" + user.name);
  env.push_back("SHELL=" + (user.shell.empty() ? std::string("/bin/sh") : user.shell));
  // pkexec keeps only the display; the user's runtime folder and session bus are found by their uid.
  if (!user.runtimeFolder.empty()) {
    env.push_back("XDG_RUNTIME_DIR=" + user.runtimeFolder.substr(0, user.runtimeFolder.size() - 1));
    struct stat st {};
    const std::string bus = user.runtimeFolder + "bus";
    if (lstat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus);
  }
  return env;
}

std::string FindProgram(const std::string& name) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return name;
  const char* path = getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t at = 0;
  while (at <= dirs.size()) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(at, end - at);
    if (!dir.empty()) {
      std::string candidate = (dir.back() == '/' ? dir : dir + "/") + name;
      struct stat st {};
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    at = end + 1;
  }
  return "";
}
