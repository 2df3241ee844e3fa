// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the disk service path fails on the real daemons: the list misses a disk or its size, the
// descriptor the service hands over does not reach the disk, an ordinary user gets a disk without
// polkit's yes, or the exclusive hold asked through the service is not one.
#include "ServiceStack.h"

#include "disk/SectorIo.h"
#include "disk/UDisksClient.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

TEST(UDisksService, ListsTheLoopDeviceAndOpensItForRoot) {
  if (!InServiceStack()) GTEST_SKIP() << kOutsideStack;
  ServiceLoop loop(64u << 20);
  ASSERT_TRUE(loop.ok()) << loop.reason();
  ASSERT_TRUE(WriteFileBytes(loop.backingPath(), 0, "ZARMOSVC", 8));

  ASSERT_TRUE(UDisksAvailable());
  std::vector<UDisksBlock> blocks;
  ASSERT_TRUE(ListUDisksBlocks(&blocks));
  const UDisksBlock* found = nullptr;
  for (const UDisksBlock& b : blocks)
    if (b.device == loop.devicePath()) found = &b;
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->sizeBytes, 64u << 20);
  EXPECT_EQ(found->backingFile, loop.backingPath());
  EXPECT_FALSE(found->partition);

  UDisksOpenResult opened = UDisksOpenDevice(loop.devicePath(), AccessRead, O_EXCL, false);
  ASSERT_EQ(opened.answer, UDisksAnswer::Opened) << opened.message;
  // The descriptor reads the disk and holds it exclusively: our own exclusive open is refused.
  char head[8] = {};
  ASSERT_EQ(pread(opened.fd, head, sizeof head, 0), 8);
  EXPECT_EQ(memcmp(head, "ZARMOSVC", 8), 0);
  const int second = open(loop.devicePath().c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
  EXPECT_EQ(second, -1);
  EXPECT_EQ(errno, EBUSY);
  if (second >= 0) close(second);
  close(opened.fd);

  UDisksOpenResult unknown = UDisksOpenDevice("/dev/zarmo-no-such-disk", AccessRead, 0, false);
  EXPECT_EQ(unknown.answer, UDisksAnswer::Failed);
  EXPECT_EQ(unknown.error, ENODEV);
}

TEST(UDisksService, AnOrdinaryUserOpensOnlyWithPolkitsYes) {
  if (!InServiceStack()) GTEST_SKIP() << kOutsideStack;
  ServiceLoop loop(64u << 20);
  ASSERT_TRUE(loop.ok()) << loop.reason();
  ASSERT_TRUE(WriteFileBytes(loop.backingPath(), 0, "ZARMOSVC", 8));
  const uint64_t untouched = HashFile(loop.backingPath());
  const std::string probe = BinPath("zarmo-udisks-probe") + " open " + loop.devicePath();

  struct Case {
    const char* what;
    const char* rule;  // nullptr: no rule, the policy's own answer
    const char* answer;
  };
  for (const Case& c : {Case{"no agent has asked: the password is needed", nullptr, "NeedsPassword"},
                        Case{"polkit says no", "NO", "Refused"}}) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<PolkitRule> rule = c.rule ? std::make_unique<PolkitRule>(c.rule) : nullptr;
    EXPECT_EQ(WaitForProbeAnswer(loop.devicePath(), c.answer), c.answer);
    std::string out;
    EXPECT_EQ(RunCommand(AsScratchUser(probe + " rw excl direct write REFUSED", "/nonexistent"), &out), 1) << out;
    EXPECT_EQ(out, std::string(c.answer) + "\n");
    EXPECT_EQ(HashFile(loop.backingPath()), untouched);
  }

  PolkitRule yes("YES");
  ASSERT_EQ(WaitForProbeAnswer(loop.devicePath(), "Opened"), "Opened");
  std::string out;
  ASSERT_EQ(RunCommand(AsScratchUser(probe + " rw excl direct write ALLOWED", "/nonexistent"), &out), 0) << out;
  // It read sector 0, wrote sector 1 through the descriptor, and held the disk alone meanwhile.
  EXPECT_NE(out.find("sector 0: 5a 41 52 4d 4f 53 56 43\n"), std::string::npos) << out;
  EXPECT_NE(out.find("written\n"), std::string::npos) << out;
  EXPECT_NE(out.find("second: Failed EBUSY\n"), std::string::npos) << out;
  EXPECT_EQ(ReadFileBytes(loop.backingPath(), 512, 7), std::vector<uint8_t>({'A', 'L', 'L', 'O', 'W', 'E', 'D'}));
}
