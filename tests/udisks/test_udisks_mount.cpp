// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: an ordinary user cannot mount a recorder disk's recordings without root, or mounts one that
// polkit did not allow. The mount is a FUSE mount of the user's own.
#include "ServiceStack.h"

#include "FixtureImage.h"
#include "FixtureStream.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(UDisksMount, AnOrdinaryUserMountsADiskOnlyWhenAllowed) {
  if (!InServiceStack()) GTEST_SKIP() << kOutsideStack;
  if (access("/dev/fuse", R_OK | W_OK) != 0 || RunCommand("command -v fusermount3 >/dev/null") != 0)
    GTEST_SKIP() << "no /dev/fuse or fusermount3";
  ServiceLoop disk(2600ull << 20);
  ASSERT_TRUE(disk.ok()) << disk.reason();
  FixtureDiskInfo info;
  uint64_t lbaVideo = 0;
  ASSERT_NO_FATAL_FAILURE(WriteFixtureDevice(disk.devicePath(), FixtureOptions(), &info, &lbaVideo));
  ScratchHome home;
  std::filesystem::create_directories(home.file("mnt"));
  const FixtureRecording* lost = nullptr;
  for (const FixtureRecording& r : info.recordings)
    if (r.planner.title == "Lost") lost = &r;
  ASSERT_NE(lost, nullptr);
  const std::vector<uint8_t> want = FixtureStream(*lost, info.layout->VideoClusterSectors);
  ASSERT_TRUE(WriteFileBytes(home.file("expected.ts"), 0, want.data(), want.size()));
  home.GiveAway();
  const std::string mount = BinPath("zarmo-mount") + " " + disk.devicePath() + " " + home.file("mnt");
  std::string out;
  {
    PolkitRule no("NO");
    ASSERT_EQ(WaitForProbeAnswer(disk.devicePath(), "Refused"), "Refused");
    EXPECT_EQ(RunCommand(AsScratchUser(mount, home.path()) + " </dev/null", &out), 1) << out;
    EXPECT_NE(out.find("zarmo-mount: Not allowed to open " + disk.devicePath() + ": the password was not given"),
              std::string::npos)
        << out;
  }
  PolkitRule yes("YES");
  ASSERT_EQ(WaitForProbeAnswer(disk.devicePath(), "Opened"), "Opened");
  ASSERT_EQ(RunCommand(AsScratchUser(mount, home.path()) + " </dev/null", &out), 0) << out;
  // Unmounted however the test ends, before its folder goes.
  struct Unmount {
    std::string folder;
    ~Unmount() { RunCommand("umount -l " + folder + " 2>/dev/null"); }
  } unmount{home.file("mnt")};
  // A FUSE mount is seen by its own user only: the user lists and reads it.
  const std::string file = home.file("mnt/2009-04-01 1930 Sky One - Lost.ts");
  EXPECT_EQ(RunCommand(AsScratchUser("cmp '" + file + "' " + home.file("expected.ts"), home.path()), &out), 0) << out;
  EXPECT_EQ(RunCommand(AsScratchUser("fusermount3 -u " + home.file("mnt"), home.path()), &out), 0) << out;
}
