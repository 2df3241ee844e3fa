// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a damaged entry has the conversion write a data file into the clusters holding the VFAT, or a
// looping directory chain has it read the disk round and round into an ever larger buffer.
#include "FixtureDisk.h"
#include "FixtureStream.h"
#include "LogCapture.h"
#include "TestFiles.h"
#include "VolumeReader.h"
#include "convert/DriveConversion.h"
#include "xtvfs/DirEntry.h"
#include "xtvfs/XtvDrive.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// 64 sectors of 512 bytes. Must match the cluster size of the fixture disk, as it turns cluster
// counts into byte ranges.
constexpr uint32_t kClusterBytes = 32768;

// Starts big-endian, so a conversion that goes through turns the data files little-endian.
FixtureOptions SmallDisk() {
  FixtureOptions o;
  o.sizeGb = 0.1;
  o.bigEndian = true;
  o.recordings = 3;
  o.clustersPerRecording = 2;
  return o;
}

// Returns the tool's output followed by every log in the directory, so a second run with the same
// directory can bring back the first run's messages too. A run longer than 120 seconds is killed.
std::string Convert(const TempDir& logs, const std::string& image, int* status) {
  std::string out;
  *status = RunCommand("ZARMO_LOG_DIR=" + logs.path() + " timeout -s KILL 120 " ZARMO_BIN_DIR "/zarmo-cli convert " +
                           image + " --yes </dev/null 2>&1",
                       &out);
  std::string log;
  RunCommand("cat " + logs.path() + "/*.log", &log);
  return out + log;
}

// Cuts only the trailing spaces of the raw 8+3 name and keeps the dot even without an extension:
// "SETUP   DAT" gives "SETUP.DAT" and "JOPA" gives "JOPA.", the form SelectConverter matches.
std::string DisplayName(const XtvDirEntry& e) {
  std::string base(e.name, 8), ext(e.name + 8, 3);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  return base + "." + ext;
}

// Points the first root file the conversion would rewrite at cluster, in the directory on disk.
// Returns the file's name, "" when there is none.
std::string RedirectConvertibleFile(CXtvDrive& drive, uint32_t cluster) {
  CVolumeReader reader(drive);
  std::vector<uint8_t> root = reader.ReadClusters(drive.RootCluster());
  for (size_t at = 0; at + 32 <= root.size(); at += 32) {
    const uint8_t* e = root.data() + at;
    // A zero first byte marks the end of the directory; no entry in use follows it.
    if (e[0] == 0) break;
    // Passes over deleted entries (0xE5), directories (0x10), volume labels (0x08) and, as their
    // attribute 0x0F contains 0x08, long name entries. Empty files are left out because the
    // conversion ignores them.
    if (e[0] == 0xE5 || (e[11] & 0x18) != 0 || DirEntrySize(e) == 0) continue;
    XtvDirEntry entry{};
    memcpy(entry.name, e, 11);
    // Asks the conversion's own name check, so the file picked is one it would really try to
    // rewrite.
    if (SelectConverter(DisplayName(entry)) == FileConverter::None) continue;
    std::vector<uint8_t> first(root.begin(), root.begin() + kClusterBytes);
    SetDirEntryFirstCluster(first.data() + at, cluster);
    if (at >= kClusterBytes || drive.WriteFileClusters(drive.RootCluster(), 1, first.data()) == 0) return "";
    return DisplayName(entry);
  }
  return "";
}

TEST(ConvertRobust, AFileChainIntoTheVfatClustersIsNotConvertedAndTheVfatStaysAsItWas) {
  TempDir dir, logs;
  const std::string image = dir.file("disk.xtv");
  {
    CXtvDrive drive;
    std::string error;
    ASSERT_TRUE(drive.CreateImageFile(image));
    ASSERT_TRUE(WriteFixtureDisk(drive, SmallDisk(), &error)) << error;
  }
  CXtvDrive drive;
  ASSERT_TRUE(drive.OpenDiskFile(image));
  ASSERT_EQ(drive.ProbeDrive(false), 1);
  // Without a reserve, cluster 2 would be ordinary file space and the redirected chain would prove
  // nothing.
  ASSERT_GT(drive.volume.vfatReserve, 0u);
  // Cluster numbers start at 2, so this is the first cluster of the data area and of the VFAT's
  // reserve.
  const std::string name = RedirectConvertibleFile(drive, 2);
  ASSERT_FALSE(name.empty());
  // The clusters that hold the VFAT: 2 .. VFAT reserve + 1.
  const uint64_t reservedOffset = uint64_t(drive.volume.lbaData) * 512, reservedBytes = uint64_t(drive.volume.vfatReserve) * kClusterBytes;
  drive.Close();
  // Taken after the redirect, which changes only the root directory, and before the tool runs.
  const std::vector<uint8_t> before = ReadFileBytes(image, reservedOffset, reservedBytes);
  int status = 0;
  std::string out = Convert(logs, image, &status);
  EXPECT_NE(out.find("outside the file area"), std::string::npos) << out;
  EXPECT_NE(out.find("ERROR reading file!"), std::string::npos) << out;
  EXPECT_EQ(ReadFileBytes(image, reservedOffset, reservedBytes), before) << name << " was written into the VFAT";
}

TEST(ConvertRobust, ALoopingDirectoryChainIsNotFollowedRoundAndRound) {
  TempDir dir, logs;
  const std::string image = dir.file("disk.xtv");
  FixtureDiskInfo info;
  {
    CXtvDrive drive;
    std::string error;
    ASSERT_TRUE(drive.CreateImageFile(image));
    ASSERT_TRUE(WriteFixtureDisk(drive, SmallDisk(), &error, &info)) << error;
  }
  CXtvDrive drive;
  ASSERT_TRUE(drive.OpenDiskFile(image));
  ASSERT_EQ(drive.ProbeDrive(false), 1);
  CVolumeReader reader(drive);
  XtvDirEntry rec{};
  // The search takes the raw name, so the three spaces stand for the blank extension.
  ASSERT_TRUE(reader.Find(drive.RootCluster(), info.recordings[0].directory + "   ", &rec));
  // The recording's directory chain links back to itself, in every FFAT copy on disk.
  const uint32_t c = rec.firstCluster;
  // The entry for cluster c holds c itself. It is stored low byte first, although the data files
  // of this disk are big-endian: 0x1234 becomes 34 12 00 00.
  const uint8_t link[4] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
  const uint64_t ffat = uint64_t(drive.volume.lbaFfat) * 512;
  const uint64_t ffatBytes = uint64_t(drive.volume.ffatSectors) * 512;
  drive.Close();
  // The copies lie one behind the other from lbaFfat up to lbaData, so the loop stops at the first
  // entry offset that would reach the data area. Entries are 4 bytes: cluster 0x1234 lies 0x48D0
  // into each copy.
  for (uint64_t copy = 0; ffat + copy * ffatBytes + c * 4 < uint64_t(drive.volume.lbaData) * 512; ++copy)
    ASSERT_TRUE(WriteFileBytes(image, ffat + copy * ffatBytes + c * 4, link, 4));
  int status = 0;
  std::string out = Convert(logs, image, &status);
  // 137 is 128 + 9, the status left when timeout kills the tool.
  EXPECT_NE(status, 137) << "the conversion did not finish in time";
  EXPECT_NE(out.find("loops back to"), std::string::npos) << out;
  EXPECT_NE(out.find("ERROR reading directory!"), std::string::npos) << out;
}

// A data file that cannot be converted stops the conversion before anything is written: the disk
// stays whole in its byte order (a second convert, the way back, finds it as it was), the file is
// named with the reason and the exit status is 1.
TEST(ConvertRobust, ADataFileThatCannotBeConvertedLeavesEveryFileAsItWas) {
  // options changes the fixture before the disk is written, damage changes the finished image;
  // each case uses one and leaves the other empty.
  struct Case {
    const char* name;
    std::function<void(FixtureOptions&)> options;
    std::function<void(const std::string& image)> damage;
    const char* named;
  } cases[] = {
      {"a planner whose record count is one too high", [](FixtureOptions& o) { o.plannerCountPlusOne = true; },
       [](const std::string&) {},
       "JOPA.: File size does not match expected size from DBF header and field layout"},
      {"a SETUP.DAT whose checksum is corrupt", [](FixtureOptions&) {},
       [](const std::string& image) {
         // Opened for reading only, to find where the file lies; the byte is then written straight
         // into the image.
         CXtvDrive drive;
         ASSERT_TRUE(drive.OpenDiskFile(image, AccessRead));
         ASSERT_EQ(drive.ProbeDrive(false), 1);
         const uint64_t at = ImageOffsetOf(drive, "", "SETUP.DAT");
         ASSERT_NE(at, 0u);
         drive.Close();
         const uint8_t byte = 0x5A;
         // The stored checksum is left alone, so it stops matching, provided the byte at offset
         // 100 was not 0x5A already.
         ASSERT_TRUE(WriteFileBytes(image, at + 100, &byte, 1));
       },
       "SETUP.DAT: The SETUP.DAT file checksum is corrupt and can not be converted"},
      {"a data file whose chain runs into the VFAT's clusters", [](FixtureOptions&) {},
       [](const std::string& image) {
         CXtvDrive drive;
         ASSERT_TRUE(drive.OpenDiskFile(image));
         ASSERT_EQ(drive.ProbeDrive(false), 1);
         // Which file gets redirected depends on the order of the root, so the text expected for
         // this case starts after the file name.
         ASSERT_FALSE(RedirectConvertibleFile(drive, 2).empty());
       },
       ": its cluster chain is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir, logs;
    const std::string image = dir.file("disk.xtv");
    FixtureOptions options = SmallDisk();
    c.options(options);
    {
      CXtvDrive drive;
      std::string error;
      ASSERT_TRUE(drive.CreateImageFile(image));
      ASSERT_TRUE(WriteFixtureDisk(drive, options, &error)) << error;
    }
    // A failed ASSERT in the lambda returns only from the lambda; the loop body goes on.
    c.damage(image);
    // Taken after the damage, so the damaged image is the state that both runs must preserve.
    const uint64_t before = HashFile(image);
    // Both runs are held against the same hash. Had the first converted even one file, the disk
    // would be left in mixed byte order for the second.
    for (int run = 0; run < 2; ++run) {
      int status = 0;
      const std::string out = Convert(logs, image, &status);
      EXPECT_EQ(status, 1) << out;
      EXPECT_NE(out.find("cannot be converted, so none was converted:\n"), std::string::npos) << out;
      EXPECT_NE(out.find(c.named), std::string::npos) << out;
      EXPECT_EQ(out.find("Drive Conversion Successful"), std::string::npos) << out;
      EXPECT_EQ(HashFile(image), before) << "run " << run;
    }
  }
}

}  // namespace
