// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a user without root is told a recorder disk is "not a recorder disk" because it could not
// be read, or the drive scan asks for the password for every disk, or reads nothing after it.
#include "ServiceStack.h"

#include "FixtureImage.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

// The probe's scan as the scratch user: for each phase it printed ("listed", then "read"; one
// phase without them), the state of each of our disks in the order given, as "state state".
std::vector<std::string> ScanAsUser(const std::vector<std::string>& paths, const std::string& mode) {
  std::string out;
  RunCommand(AsScratchUser(BinPath("zarmo-udisks-probe") + " scan " + mode, "/nonexistent"), &out);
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

TEST(UDisksScan, DisksThatNeedThePasswordAreListedAsSuchAndReadOnceAllowed) {
  if (!InServiceStack()) GTEST_SKIP() << kOutsideStack;
  ServiceLoop recorder(2600ull << 20), empty(64ull << 20);
  ASSERT_TRUE(recorder.ok()) << recorder.reason();
  ASSERT_TRUE(empty.ok()) << empty.reason();
  FixtureDiskInfo info;
  uint64_t lbaVideo = 0;
  ASSERT_NO_FATAL_FAILURE(WriteFixtureDevice(recorder.devicePath(), FixtureOptions(), &info, &lbaVideo));
  std::vector<uint8_t> table(512, 0);
  table[510] = 0x55;
  table[511] = 0xAA;
  ASSERT_TRUE(WriteFileBytes(empty.backingPath(), 0, table.data(), table.size()));
  const std::vector<std::string> ours = {recorder.devicePath(), empty.devicePath()};

  using States = std::vector<std::string>;
  // Without the password: listed, and never called something they are not.
  EXPECT_EQ(ScanAsUser(ours, ""), States{"permission permission"});
  // Asking with no agent to answer: the list comes first, and the disks still wait.
  EXPECT_EQ(ScanAsUser(ours, "ask"), (States{"permission permission", "permission permission"}));

  PolkitRule yes("YES");
  ASSERT_EQ(WaitForProbeAnswer(recorder.devicePath(), "Opened"), "Opened");
  EXPECT_EQ(ScanAsUser(ours, ""), States{"source destination"});
}

}  // namespace
