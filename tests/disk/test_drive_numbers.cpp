// Risk: "drive 1" meaning different disks from one listing to the next, or a ram disk or the
// optical drive offered as a recorder disk.
#include "disk/DriveNumbers.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

TEST(DriveNumbers, WholeDisksInKernelNameOrderWithLoopsLast) {
  TempDir sys;
  for (const char* name : {"sdb", "loop0", "sda", "ram0", "zram0", "sr0", "dm-0", "md127", "sdaa", "sdz", "loop10",
                           "loop2", "nvme0n1", "loop3"})
    fs::create_directories(sys.path() + "/block/" + name);
  // Loop devices count only with a backing file.
  for (const char* name : {"loop0", "loop10", "loop2"}) {
    fs::create_directories(sys.path() + "/block/" + name + "/loop");
    WriteFileBytes(sys.path() + "/block/" + name + "/loop/backing_file", 0, "/x\n", 3);
  }
  std::vector<std::string> expected = {"nvme0n1", "sda", "sdb", "sdz", "sdaa", "loop0", "loop2", "loop10"};
  EXPECT_EQ(ListWholeDiskNames(sys.path()), expected);
  EXPECT_EQ(DevicePathOfDriveNumber(2, sys.path()), "/dev/sdb");
  EXPECT_EQ(DevicePathOfDriveNumber(8, sys.path()), "");
  EXPECT_EQ(DevicePathOfDriveNumber(-1, sys.path()), "");
  EXPECT_TRUE(ListWholeDiskNames(sys.path() + "/missing").empty());
}
