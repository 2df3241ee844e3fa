// SPDX-License-Identifier: GPL-3.0-or-later
#include "FaultDisk.h"

#include "TestTags.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef ZARMO_BIN_DIR
// Builds a disk whose reads and writes fail on demand, by running a FUSE helper as a child process
// over a sparse file and, if asked, putting a loop device on the file it serves. The constructor
// runs start(), which records each thing it has made in a member; cleanup() reads those members,
// so it can undo a setup that stopped halfway. While the mount is live, the setters and the
// counters talk to the helper through the text file "ctl" in the mount. Teardown goes in reverse:
// loop device, mount, child, then files.
#define ZARMO_BIN_DIR "build/bin"
#endif

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Runs argv[0] (looked up in PATH) and returns its exit status, or -1 if it
// could not be started or died from a signal. Stdout and stderr go to *output.
int runCommand(const std::vector<std::string>& args, std::string* output) {
  int pipeFds[2];
  // Close-on-exec keeps the child from inheriting the raw pipe ends; the copies made by dup2 below
  // stay open across the exec.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);

  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end before reading, or the read loop would never see end of
  // file.
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    if (output) *output = args[0] + ": " + std::strerror(rc);
    return -1;
  }
  // Drains the pipe before waiting for the child: a child that fills the pipe would block and
  // never exit if the wait came first.
  std::string out;
  char buf[512];
  for (;;) {
    ssize_t n = read(pipeFds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(pipeFds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Compares the fifth field of each mountinfo line, the mount point, as plain text, so the path
// must be spelled as the kernel spells it.
bool isMountPoint(const std::string& path) {
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string id, parent, devno, root, mountPoint;
    if ((fields >> id >> parent >> devno >> root >> mountPoint) && mountPoint == path) {
      return true;
    }
  }
  return false;
}

// Waits up to `timeout` for the child to exit; true if it has been reaped.
bool waitChild(pid_t pid, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status;
    pid_t r = waitpid(pid, &status, WNOHANG);
    // ECHILD means there is no such child left to wait for, which counts as reaped. The status is
    // checked before the deadline, so even a zero timeout polls once.
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

// Builds one control line: "bad" with {5, 9} gives "bad 5 9\n", and an empty list gives "bad\n".
std::string joinSectors(const char* cmd, const std::vector<uint32_t>& sectors) {
  std::string s = cmd;
  for (uint32_t v : sectors) s += " " + std::to_string(v);
  return s + "\n";
}

}  // namespace

// A failed setup does not throw; ok() turns false and the reason is kept. The destructor still
// runs afterwards, so cleanup() has to tolerate a second call.
FaultDisk::FaultDisk(uint64_t sizeBytes, std::vector<uint32_t> badSectors, FaultDiskOptions options) {
  m_ok = start(sizeBytes, badSectors, options);
  if (!m_ok) cleanup();
}

FaultDisk::~FaultDisk() { cleanup(); }

// Returns false so that start() can record the reason and leave in one statement.
bool FaultDisk::fail(std::string why) {
  m_reason = std::move(why);
  return false;
}

// Checks the environment before creating anything, then makes the directory, the backing file, the
// child and the loop device in that order. Each early return leaves the members describing what
// exists so far, for cleanup() to remove.
bool FaultDisk::start(uint64_t sizeBytes, const std::vector<uint32_t>& badSectors, const FaultDiskOptions& options) {
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    return fail(std::string("/dev/fuse not usable: ") + std::strerror(errno));
  }
  if (options.loopDevice && access("/dev/loop-control", R_OK | W_OK) != 0) {
    return fail(std::string("/dev/loop-control not usable: ") + std::strerror(errno));
  }
  if (options.loopDevice && geteuid() != 0) return fail("loop devices need root");
  const std::string binary = std::string(ZARMO_BIN_DIR) + "/zarmo-faultfs";
  if (access(binary.c_str(), X_OK) != 0) return fail(binary + " not found");

  std::error_code ec;
  std::string pattern = (std::filesystem::temp_directory_path(ec) / "zarmo-faultdisk-XXXXXX").string();
  if (ec) pattern = "/tmp/zarmo-faultdisk-XXXXXX";
  // mkdtemp replaces the X's in place, so from here on pattern holds the name of the real
  // directory.
  if (mkdtemp(pattern.data()) == nullptr) {
    return fail("mkdtemp " + pattern + ": " + std::strerror(errno));
  }
  // Canonical, so it matches the mount point the kernel reports.
  m_dir = std::filesystem::canonical(pattern, ec).string();
  if (ec) m_dir = pattern;
  m_backing = m_dir + "/backing.img";
  m_mount = m_dir + "/mnt";

  int fd = open(m_backing.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail("create " + m_backing + ": " + std::strerror(errno));
  bool sized = ftruncate(fd, static_cast<off_t>(sizeBytes)) == 0;
  // Saved before close(), which may overwrite errno.
  int err = errno;
  close(fd);
  if (!sized) return fail("size " + m_backing + ": " + std::strerror(err));
  if (mkdir(m_mount.c_str(), 0755) != 0) {
    return fail("mkdir " + m_mount + ": " + std::strerror(errno));
  }

  std::vector<std::string> args{binary, m_backing, m_mount, "-f"};
  if (!badSectors.empty()) {
    std::string list;
    // The command line takes the sectors separated by commas, {5, 9} as "5,9", unlike the spaces
    // of the control file.
    for (uint32_t v : badSectors) list += (list.empty() ? "" : ",") + std::to_string(v);
    args.push_back("--bad");
    args.push_back(list);
  }
  if (options.refuseDirect) args.push_back("--no-direct");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  int rc = posix_spawn(&m_child, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    // The pid is unspecified after a failed spawn; -1 keeps cleanup() from signalling a process
    // that is not ours.
    m_child = -1;
    return fail("spawn " + binary + ": " + std::strerror(rc));
  }

  // The file shows up only once the FUSE mount is live.
  const std::string served = diskFile();
  auto deadline = std::chrono::steady_clock::now() + 60s;  // generous: a busy machine may take seconds
  for (;;) {
    struct stat st;
    if (stat(served.c_str(), &st) == 0 && S_ISREG(st.st_mode)) break;
    int status;
    // waitpid has reaped the child here, so its pid may be reused; forgetting it stops cleanup()
    // from waiting on it or killing it.
    if (waitpid(m_child, &status, WNOHANG) == m_child) {
      m_child = -1;
      return fail("zarmo-faultfs exited early (status " + std::to_string(status) + ")");
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return fail("zarmo-faultfs did not mount within 60 s");
    }
    std::this_thread::sleep_for(10ms);
  }
  m_mounted = true;
  if (!options.loopDevice) return true;

  ExpectRunningTestHoldsLock("loop_devices", "a loop device");
  std::string out;
  int status = runCommand({"losetup", "-f", "--show", "--direct-io=off", served}, &out);
  while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
  // The output also carries stderr, so the exit status alone is not enough: the text must begin
  // with a loop device path before it is kept as the device name.
  if (status != 0 || out.rfind("/dev/loop", 0) != 0) {
    return fail("losetup failed: " + out);
  }
  m_device = out;
  return true;
}

void FaultDisk::sendControl(const std::string& line) {
  if (!m_mounted) {
    ADD_FAILURE() << "FaultDisk: not mounted (" << m_reason << ")";
    return;
  }
  const std::string ctl = m_mount + "/ctl";
  int fd = open(ctl.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << "FaultDisk: open " << ctl << ": " << std::strerror(errno);
    return;
  }
  ssize_t n = write(fd, line.data(), line.size());
  int err = errno;
  close(fd);
  // The command has to go through in a single write; a short count is reported as a failure, not
  // continued.
  if (n != static_cast<ssize_t>(line.size())) {
    ADD_FAILURE() << "FaultDisk: write '" << line << "' to ctl failed: " << std::strerror(err);
    return;
  }
  // Pages the loop device already cached would otherwise hide the new faults.
  if (!m_device.empty()) {
    int dev = open(m_device.c_str(), O_RDONLY | O_CLOEXEC);
    // BLKFLSBUF writes back and drops the device's cached buffers. If the open failed, the ioctl
    // is skipped and errno still tells why.
    if (dev < 0 || ioctl(dev, BLKFLSBUF, 0) != 0) {
      ADD_FAILURE() << "FaultDisk: flushing " << m_device << ": " << std::strerror(errno);
    }
    if (dev >= 0) close(dev);
  }
}

void FaultDisk::setBadSectors(std::vector<uint32_t> sectors) { sendControl(joinSectors("bad", sectors)); }

void FaultDisk::setBadWriteSectors(std::vector<uint32_t> sectors) { sendControl(joinSectors("badwrite", sectors)); }

void FaultDisk::setHeldSectors(std::vector<uint32_t> sectors) { sendControl(joinSectors("hold", sectors)); }

// Scans for the line starting with "waiting " and parses what follows its 8 characters, so
// "waiting 2" gives 2. A file that cannot be opened yields no lines and so -1.
int FaultDisk::heldReads() const {
  std::ifstream in(m_mount + "/ctl");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("waiting ", 0) == 0) return std::atoi(line.c_str() + 8);
  return -1;
}

int64_t FaultDisk::bytesRead() const {
  std::ifstream in(m_mount + "/ctl");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("read ", 0) == 0) return std::atoll(line.c_str() + 5);
  return -1;
}

// Safe to repeat, because each step is guarded by a member that is reset once the step is done or
// by a fresh look at the mount table. The loop device goes first, as it keeps the served file open
// and would make the unmount fail as busy.
void FaultDisk::cleanup() {
  if (m_mounted) {
    // Held reads go on, so that nothing waits on the mount as it goes.
    std::ofstream ctl(m_mount + "/ctl");
    ctl << "clear\n";
  }
  if (!m_device.empty()) {
    runCommand({"losetup", "-d", m_device}, nullptr);
    m_device.clear();
  }
  if (m_child > 0) {
    // Unmounting makes the foreground daemon return; the loop device may
    // take a moment to let go of the file, so retry before getting rough.
    for (int i = 0; i < 50 && isMountPoint(m_mount); ++i) {
      if (runCommand({"fusermount3", "-u", m_mount}, nullptr) == 0) break;
      std::this_thread::sleep_for(20ms);
    }
    // Waits 3 s for a voluntary exit, then 2 s after SIGTERM and 2 s after SIGKILL, so a stuck
    // child cannot hang the test run.
    if (!waitChild(m_child, 3s)) {
      kill(m_child, SIGTERM);
      if (!waitChild(m_child, 2s)) {
        kill(m_child, SIGKILL);
        waitChild(m_child, 2s);
      }
    }
    m_child = -1;
  }
  if (!m_mount.empty() && isMountPoint(m_mount)) {
    // A lazy unmount detaches the path at once even if something still uses it, so that the
    // directory below can be removed.
    runCommand({"umount", "-l", m_mount}, nullptr);
  }
  m_mounted = false;
  if (!m_dir.empty()) {
    std::error_code ec;
    // Removes the three known paths one by one, the directory last because it must be empty.
    // Nothing is deleted recursively, so a mount that is still there does not lose its contents;
    // errors are ignored.
    std::filesystem::remove(m_backing, ec);
    std::filesystem::remove(m_mount, ec);
    std::filesystem::remove(m_dir, ec);
    m_dir.clear();
  }
}
