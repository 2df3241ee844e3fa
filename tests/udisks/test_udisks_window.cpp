// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the window, run by an ordinary user as the desktop entry now starts it, cannot list or
// read a disk without root, calls a disk it could not read something it is not, or writes a disk
// polkit did not allow. The window runs as the scratch user on Xvfb (tests/gui/test_window_as_user.cpp
// drives it); these tests set polkit's answer and check the disks.
#include "ServiceStack.h"

#include "CopyCheck.h"
#include "FixtureImage.h"

#include <gtest/gtest.h>


#include <sys/stat.h>

namespace {

// The window's test, as the scratch user on a virtual X server of its own.
int RunWindowAsUser(const std::string& test, const std::string& source, const std::string& destination,
                    const std::string& image, const std::string& home, std::string* out) {
  const std::string env = "QT_QPA_PLATFORM=xcb ZARMO_TEST_WINDOW_SOURCE=" + source +
                          " ZARMO_TEST_WINDOW_DESTINATION=" + destination + " ZARMO_TEST_WINDOW_IMAGE=" + image;
  // An X server that takes a free display itself: xvfb-run -a can give two at once the same one.
  return RunCommand(AsScratchUser(env + " sh " ZARMO_TEST_SUPPORT_DIR "/with_xvfb.sh 1280x1024x24 " + BinPath("test_gui") +
                                      " --gtest_also_run_disabled_tests --gtest_filter=WindowAsUser.DISABLED_" + test,
                                  home) +
                        " </dev/null",
                    out);
}

TEST(UDisksWindow, AnOrdinaryUsersWindowListsTheDisksAndBacksUpOnlyWhenAllowed) {
  if (!InServiceStack()) GTEST_SKIP() << kOutsideStack;
  if (RunCommand("command -v Xvfb >/dev/null") != 0) GTEST_SKIP() << "needs Xvfb";
  ServiceLoop source(2600ull << 20), destination(3000000000ull);
  ASSERT_TRUE(source.ok()) << source.reason();
  ASSERT_TRUE(destination.ok()) << destination.reason();
  FixtureDiskInfo info;
  uint64_t lbaVideo = 0;
  ASSERT_NO_FATAL_FAILURE(WriteFixtureDevice(source.devicePath(), FixtureOptions(), &info, &lbaVideo));
  ASSERT_TRUE(WriteEmptyTable(destination.backingPath()));
  ScratchHome home;
  const uint64_t sourceHash = HashFile(source.backingPath()), destinationHash = HashFile(destination.backingPath());
  const std::string image = home.file("backup.xtv");
  std::string out;
  {
    PolkitRule no("NO");
    ASSERT_EQ(WaitForProbeAnswer(source.devicePath(), "Refused"), "Refused");
    EXPECT_EQ(RunWindowAsUser("ARefusedPasswordIsSaidAndNothingOpens", source.devicePath(), destination.devicePath(),
                              image, home.path(), &out),
              0)
        << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    EXPECT_EQ(HashFile(destination.backingPath()), destinationHash);
  }
  PolkitRule yes("YES");
  ASSERT_EQ(WaitForProbeAnswer(source.devicePath(), "Opened"), "Opened");
  EXPECT_EQ(RunWindowAsUser("ListsTheDisksAndBacksOneUp", source.devicePath(), destination.devicePath(), image,
                            home.path(), &out),
            0)
      << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
  EXPECT_EQ(HashFile(source.backingPath()), sourceHash);
  EXPECT_EQ(HashFile(destination.backingPath()), destinationHash);
  struct stat st {};
  ASSERT_EQ(stat(image.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kScratchUid);
  CXtvDrive disk, copy;
  ASSERT_TRUE(OpenForCheck(disk, source.devicePath()));
  ASSERT_TRUE(OpenForCheck(copy, image));
  ExpectCopyOf(disk, copy, info, {});
}

}  // namespace
