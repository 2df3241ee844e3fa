// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a user without root is told a recorder disk is "not a recorder disk" because it could not
// be read, or the drive scan asks for the password for every disk, or reads nothing after it.
#include "ServiceStack.h"

#include "FixtureImage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The probe's scan as the scratch user: for each phase it printed ("listed", then "read"; one
// phase without them), the state of each of our disks in the order given, as "state state".
std::vector<std::string> PhaseStates(const std::vector<std::string>& paths, const std::string& out);
std::vector<std::string> ScanAsUser(const std::vector<std::string>& paths, const std::string& mode) {
  std::string out;
  RunCommand(AsScratchUser(BinPath("zarmo-udisks-probe") + " scan " + mode, "/nonexistent"), &out);
  return PhaseStates(paths, out);
}

// A program run with pipes on its input and output.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    m_in = in[1];
    m_out = out[0];
  }
  ~Child() {
    CloseInput();
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0) close(m_out);
  }
  void Write(const std::string& text) { (void)!write(m_in, text.data(), text.size()); }
  void CloseInput() {
    if (m_in >= 0) close(m_in);
    m_in = -1;
  }
  // The next line of its output (polled, at most 60 s); "" at its end.
  std::string ReadLine() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m_buffer.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{m_out, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char data[4096];
      const ssize_t n = read(m_out, data, sizeof data);
      if (n <= 0) break;
      m_buffer.append(data, static_cast<size_t>(n));
    }
    const size_t end = m_buffer.find('\n');
    std::string line = m_buffer.substr(0, end);
    m_buffer.erase(0, end == std::string::npos ? std::string::npos : end + 1);
    return line;
  }
  // Everything else it writes until it ends.
  std::string ReadToEnd() {
    std::string all, line;
    while (!(line = ReadLine()).empty()) all += line + "\n";
    return all;
  }

 private:
  pid_t m_pid = -1;
  int m_in = -1, m_out = -1;
  std::string m_buffer;
};

// The disks' states of the scan's two phases (as ScanAsUser gives them) from its output.
std::vector<std::string> PhaseStates(const std::vector<std::string>& paths, const std::string& out) {
  std::vector<std::map<std::string, std::string>> phases(1);
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line == "read") phases.emplace_back();
    const size_t space = line.find(' ');
    if (space != std::string::npos) phases.back()[line.substr(0, space)] = line.substr(space + 1);
  }
  std::vector<std::string> states;
  for (auto& phase : phases) {
    std::string text;
    for (const std::string& p : paths) text += (text.empty() ? "" : " ") + (phase.count(p) ? phase[p] : "missing");
    states.push_back(text);
  }
  return states;
}

// Two disks the scan finds: a recorder disk (the fixture) and one ready to be a destination.
class UDisksScan : public testing::Test {
 protected:
  void SetUp() override {
    if (!InServiceStack()) GTEST_SKIP() << kOutsideStack;
    ASSERT_TRUE(recorder.ok()) << recorder.reason();
    ASSERT_TRUE(empty.ok()) << empty.reason();
    FixtureDiskInfo info;
    uint64_t lbaVideo = 0;
    ASSERT_NO_FATAL_FAILURE(WriteFixtureDevice(recorder.devicePath(), FixtureOptions(), &info, &lbaVideo));
    ASSERT_TRUE(WriteEmptyTable(empty.backingPath()));
    ours = {recorder.devicePath(), empty.devicePath()};
  }
  ServiceLoop recorder{2600ull << 20}, empty{64ull << 20};
  std::vector<std::string> ours;
};

TEST_F(UDisksScan, DisksThatNeedThePasswordAreListedAsSuchAndReadOnceAllowed) {

  using States = std::vector<std::string>;
  // Without the password: listed, and never called something they are not.
  EXPECT_EQ(ScanAsUser(ours, ""), States{"permission permission"});
  // Asking with no agent to answer: the list comes first, and the disks still wait.
  EXPECT_EQ(ScanAsUser(ours, "ask"), (States{"permission permission", "permission permission"}));

  PolkitRule yes("YES");
  ASSERT_EQ(WaitForProbeAnswer(recorder.devicePath(), "Opened"), "Opened");
  EXPECT_EQ(ScanAsUser(ours, ""), States{"source destination"});
}

// The desktop's agent asked once for the whole scan: after the password (the agent's yes) every
// disk is read, polkit keeping the answer; after a cancel the scan asks no more and the disks stay
// listed as needing the permission.
TEST_F(UDisksScan, OneRequestForTheWholeScan) {
  const std::string probe = BinPath("zarmo-udisks-probe");
  using States = std::vector<std::string>;
  struct Case {
    const char* answer;
    States states;
  };
  // A desktop user's answer in their active session (the policy's allow_active): the password, kept
  // a while. Without a login session here the policy would give auth_admin, asked for each disk.
  PolkitRule keep("AUTH_ADMIN_KEEP");
  ASSERT_EQ(WaitForProbeAnswer(recorder.devicePath(), "NeedsPassword"), "NeedsPassword");
  for (const Case& c : {Case{"yes", {"permission permission", "source destination"}},
                        Case{"cancel", {"permission permission", "permission permission"}}}) {
    SCOPED_TRACE(c.answer);
    Child scan(ScratchUserArgv({probe, "scan", "ask", "wait"}, "/nonexistent"));
    const std::string pid = scan.ReadLine();
    ASSERT_EQ(pid.rfind("pid ", 0), 0u) << pid;
    Child agent({probe, "agent", pid.substr(4), c.answer});
    ASSERT_EQ(agent.ReadLine(), "registered");
    scan.Write("go\n");
    EXPECT_EQ(PhaseStates(ours, scan.ReadToEnd()), c.states);
    agent.CloseInput();
    const std::string asked = agent.ReadToEnd();
    EXPECT_EQ(asked, "asked org.freedesktop.udisks2.open-device-system\n");
  }
}

}  // namespace
