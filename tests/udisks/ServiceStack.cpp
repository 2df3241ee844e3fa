// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceStack.h"

#include "disk/UDisksClient.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Polls pred every 50 ms for at most 30 s.
template <typename F>
bool PollFor(F&& pred) {
  // The steady clock keeps a change of the wall clock from moving the deadline. The predicate is
  // tried at least once, and a slow call inside it can overrun the 30 s.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

bool ServiceLists(const std::string& device) {
  std::vector<UDisksBlock> blocks;
  // A failed listing counts as not listed, so PollFor simply asks again.
  if (!ListUDisksBlocks(&blocks)) return false;
  for (const UDisksBlock& b : blocks)
    if (b.device == device) return true;
  return false;
}

}  // namespace

bool InServiceStack() { return getenv("ZARMO_TEST_POLKIT_RULES") && getenv("DBUS_SYSTEM_BUS_ADDRESS"); }

// Each stage runs only if the one before it worked and leaves its failure in m_reason, which ok()
// takes as success when empty.
ServiceLoop::ServiceLoop(uint64_t sizeBytes) : m_loop(sizeBytes) {
  if (!m_loop.ok()) {
    m_reason = m_loop.skipReason();
    return;
  }
  const std::string name = std::filesystem::path(m_loop.devicePath()).filename();
  std::string out;
  // Replays the add event for this device alone, then waits for udev's queue to empty before the
  // service is asked.
  if (RunCommand("udevadm trigger --action=add --sysname-match=" + name + " && udevadm settle --timeout=30", &out) !=
      0) {
    m_reason = "udev did not take " + name + ": " + out;
    return;
  }
  if (!PollFor([&] { return ServiceLists(m_loop.devicePath()); }))
    m_reason = "the disk service does not list " + m_loop.devicePath();
}

PolkitRule::PolkitRule(const std::string& result) {
  static int count = 0;
  // The variable is a bare prefix with no slash added, and it must be set, since a std::string
  // cannot be built from null. Process id and counter keep names apart: the second rule of process
  // 812 ends in 812-2.rules.
  m_path = std::string(getenv("ZARMO_TEST_POLKIT_RULES")) + std::to_string(getpid()) + "-" + std::to_string(++count) +
           ".rules";
  std::ofstream out(m_path);
  // For other actions or users the function returns nothing, which leaves the decision to polkit's
  // remaining rules.
  out << "polkit.addRule(function(action, subject) {\n"
         "  if (action.id.indexOf(\"org.freedesktop.udisks2.\") == 0 && subject.user == \""
      << kScratchUser << "\")\n    return polkit.Result." << result << ";\n});\n";
}

PolkitRule::~PolkitRule() { unlink(m_path.c_str()); }

ScratchHome::ScratchHome() {
  for (const char* sub : {"run", ".config", ".local/state"}) std::filesystem::create_directories(m_dir.file(sub));
  chmod(m_dir.file("run").c_str(), 0700);
  // Comes last so that the folders just made change owner too.
  GiveAway();
}

void ScratchHome::GiveAway() const { GiveToScratchUser(m_dir.path()); }

std::vector<std::string> ScratchUserArgv(const std::vector<std::string>& command, const std::string& home) {
  std::vector<std::string> argv = {"setpriv",
                                   "--reuid=" + std::to_string(kScratchUid),
                                   "--regid=" + std::to_string(kScratchGid),
                                   "--clear-groups",
                                   "--",
                                   "env",
                                   "HOME=" + home,
                                   "XDG_CONFIG_HOME=" + home + "/.config",
                                   "XDG_STATE_HOME=" + home + "/.local/state",
                                   "XDG_RUNTIME_DIR=" + home + "/run"};
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

std::string AsScratchUser(const std::string& command, const std::string& home) {
  std::string line;
  // An empty command yields the prefix alone. Words are joined without quoting, so home must hold
  // no spaces or shell characters. The calling shell parses command, so a redirection in it is
  // opened by that shell's user, not the scratch user.
  for (const std::string& arg : ScratchUserArgv({}, home)) line += arg + " ";
  return line + command;
}

bool WriteEmptyTable(const std::string& backing) {
  std::vector<uint8_t> table(512, 0);
  table[510] = 0x55;
  table[511] = 0xAA;
  return WriteFileBytes(backing, 0, table.data(), table.size());
}

std::string BinPath(const std::string& tool) { return std::string(ZARMO_BIN_DIR) + "/" + tool; }

std::string WaitForProbeAnswer(const std::string& device, const std::string& expected) {
  std::string answer;
  // The result of PollFor is dropped because the caller compares the returned answer, which after
  // a timeout shows what the probe last said.
  PollFor([&] {
    std::string out;
    RunCommand(AsScratchUser(BinPath("zarmo-udisks-probe") + " open " + device + " r", "/nonexistent"), &out);
    answer = out.substr(0, out.find('\n'));
    return answer == expected;
  });
  return answer;
}

void GiveToScratchUser(const std::string& path) {
  RunCommand("chown -R " + std::to_string(kScratchUid) + ":" + std::to_string(kScratchGid) + " " + path);
}
