// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a volume we build is one that only we can read: a real FAT reader (mtools) must list and
// copy out its files, sfdisk must see the partition types, on image files and block devices alike.
#include "ScriptedPrompt.h"
#include "VolumeTestUtil.h"

#include "app/RunLog.h"
#include "xtvfs/VolumeFormat.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace {

// 2.25 GB: more than 65,525 file clusters, so that mtools takes the volume for FAT32.
constexpr uint64_t kReaderDiskBytes = 4400000ull * 512;

// The i / 251 term shifts the 26-letter pattern, so the three 32768-byte clusters differ from one
// another: they begin with A, E and J (offset 32768: 229376 + 130 = 229506, remainder 4). A reader
// that follows the FAT chain in the wrong order therefore returns different bytes.
std::string FileContent() {
  std::string bytes(70000, '\0');  // three clusters
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('A' + (i * 7 + i / 251) % 26);
  return bytes;
}

// The variable makes mtools skip most of its sanity checks on the boot sector. A wrong exit status
// is recorded with the command's output, but the caller still gets the text and goes on.
std::string Run(const std::string& command, int expectStatus = 0) {
  std::string out;
  int status = RunCommand("MTOOLS_SKIP_CHECK=1 " + command, &out);
  EXPECT_EQ(status, expectStatus) << command << "\n" << out;
  return out;
}

// Cuts from the first "start=" to the end of that line, which drops the device name, so images and
// loop devices compare alike. Without a match the whole dump comes back and shows up in the failed
// comparison.
std::string PartitionLine(const std::string& disk) {
  std::string dump = Run("sfdisk -d " + disk);
  size_t at = dump.find("start=");
  return at == std::string::npos ? dump : dump.substr(at, dump.find('\n', at) - at);
}

// What mtools makes of a built volume whose partition starts at sector 63.
void ExpectMtoolsReadsTheVolume(const std::string& disk, const TempDir& dir) {
  // mtools takes the byte offset of the volume after @@: 63 sectors x 512 = 32256.
  std::string target = disk + "@@32256";
  std::string listing = Run("mdir -i " + target + " ::");
  EXPECT_NE(listing.find("Volume in drive : is XTV_STR_DSK"), std::string::npos) << listing;
  EXPECT_NE(listing.find("HELLO    TXT     70000"), std::string::npos) << listing;
  EXPECT_NE(listing.find("1 file"), std::string::npos) << listing;
  std::string out = dir.file("hello.out");
  Run("mcopy -n -i " + target + " ::HELLO.TXT " + out);
  EXPECT_EQ(ReadWholeFile(out), FileContent());
}

TEST(VolumeReaders, ImageBuiltByTheDestinationStepsIsAFat32VolumeForMtools) {
  TempDir dir;
  RunLogCapture log;
  const std::string image = dir.file("disk.xtv");
  CXtvDrive d;
  ASSERT_TRUE(d.CreateImageFile(image));
  ASSERT_TRUE(BuildTestVolume(d, 63, 4400000, FileContent(), false));
  // Until the last step the partition stays of type ff.
  EXPECT_EQ(PartitionLine(image), "start=          63, size=     4399937, type=ff");
  ASSERT_TRUE(d.SetPartitionType(0x0C));
  EXPECT_EQ(PartitionLine(image), "start=          63, size=     4399937, type=c");
  // Copies of the tables as built, to compare with what a second drive object reads back from the
  // disk.
  std::vector<uint32_t> ffat = d.volume.ffatImage, vfat = d.volume.vfatImage;
  d.Close();
  ExpectMtoolsReadsTheVolume(image, dir);

  CXtvDrive again;
  ASSERT_TRUE(again.OpenDiskFile(image));
  ASSERT_EQ(again.ProbeDrive(false), 1);
  EXPECT_EQ(again.volume.ffatImage, ffat);
  EXPECT_EQ(again.volume.vfatImage, vfat);
  EXPECT_EQ(again.RootCluster(), 3u);
  EXPECT_GT(again.volume.vfatClusters, 1000u);
}

TEST(VolumeReaders, LoopDeviceBuiltByTheDestinationStepsIsAFat32VolumeForMtools) {
  // Seven sectors more than the image test, so the disk ends at 4400007, which is no multiple of 8
  // sectors. The partition size below is 4400007 - 63 = 4399944.
  LoopDevice loop(kReaderDiskBytes + 7 * 512);
  if (!loop.ok()) GTEST_SKIP() << loop.skipReason();
  TempDir dir;
  RunLogCapture log;
  CXtvDrive d;
  ASSERT_TRUE(d.OpenDevicePath(loop.devicePath(), 5));
  ASSERT_TRUE(BuildTestVolume(d, 63, d.DeviceSectors(), FileContent(), false));
  EXPECT_EQ(d.volume.diskSize, 4400007u);
  EXPECT_EQ(PartitionLine(loop.devicePath()), "start=          63, size=     4399944, type=ff");
  ASSERT_TRUE(d.SetPartitionType(0x0C));
  EXPECT_EQ(PartitionLine(loop.devicePath()), "start=          63, size=     4399944, type=c");
  d.Close();
  ExpectMtoolsReadsTheVolume(loop.devicePath(), dir);

  CXtvDrive again;
  ASSERT_TRUE(again.OpenDevicePath(loop.devicePath(), 5));
  ASSERT_EQ(again.ProbeDrive(false), 1);
  EXPECT_EQ(again.volume.partitionEnd, 4400007u);
  // The boot record counts less than the partition's 4399944 sectors: 4399920 is 291 whole
  // cylinders of 240 heads x 63 sectors.
  EXPECT_EQ(ParseBootFields(again.volume.bootSector).totalSectors, 4399920u);
  EXPECT_NE(log.Events().find("Drive 5:    2 GBFAT32 LBA Partition\n"), std::string::npos);
}

TEST(VolumeReaders, RepairOnADeviceWritesOnlyTheBootSectorAndItsBackupAfterTheYes) {
  LoopDevice loop(16ull << 20);
  if (!loop.ok()) GTEST_SKIP() << loop.skipReason();
  const std::string device = loop.devicePath();
  uint8_t expectedBoot[512];
  {
    CXtvDrive build;
    ASSERT_TRUE(build.OpenDevicePath(device, 5));
    ASSERT_TRUE(BuildTestVolume(build, kSmallStart, kSmallEnd));
    memcpy(expectedBoot, build.volume.bootSector, 512);
    uint8_t junk[512];
    // Both copies of the boot sector are overwritten, so the repair has to recompute it and cannot
    // copy a surviving one.
    memset(junk, 0xCC, sizeof junk);
    ASSERT_NE(build.W_LBA(kSmallStart, 1, junk), 0u);
    ASSERT_NE(build.W_LBA(kSmallStart + 6, 1, junk), 0u);
  }

  RunLogCapture log;
  int error = 0;
  std::unique_ptr<CFileSectorIo> file = CFileSectorIo::Open(device, FileOpenOptions{}, &error);
  ASSERT_TRUE(file) << error;
  auto fault = std::make_unique<CFaultSectorIo>(std::move(file));
  // Ownership moves to the drive below, so this plain pointer is kept for reading the transfer
  // list. It is used only before d.Close().
  CFaultSectorIo* io = fault.get();
  CXtvDrive d;
  d.AttachIo(std::move(fault), device, 5);
  d.friendlyName = "Loop Disk";

  // Someone else holds the disk, so the lock asks; the repair goes on after a Yes with the handle
  // that records every transfer.
  int holder = open(device.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
  // On a Linux block device O_EXCL without O_CREAT is an exclusive claim: other exclusive opens
  // fail until this descriptor is closed.
  ASSERT_GE(holder, 0);
  ScriptedPrompt prompt;
  prompt.Bind(d);
  prompt.Answer(IdYes);  // repair
  prompt.Answer(IdYes);  // in use: continue
  // 99 remains if the repair question never appears, so the later check for 0 also proves that the
  // box was shown.
  size_t writesBeforeRepairPrompt = 99;
  prompt.OnShow([&](const CMessageBoxDialog& box) {
    if (box.Text().find("possibly damaged XTVFS volume on drive 5: Loop Disk.") == std::string::npos) return;
    writesBeforeRepairPrompt = 0;
    for (const auto& t : io->Transfers()) writesBeforeRepairPrompt += t.write;
  });
  EXPECT_EQ(d.ProbeDrive(true), 1);
  close(holder);

  EXPECT_EQ(writesBeforeRepairPrompt, 0u);
  std::vector<std::pair<uint64_t, uint32_t>> writes;
  for (const auto& t : io->Transfers())
    if (t.write) writes.push_back({t.lba, t.sectors});
  // The whole list is compared, so an extra write, a longer one or another order fails: the boot
  // sector at 63, then its backup at 63 + 6 = 69.
  EXPECT_EQ(writes, (std::vector<std::pair<uint64_t, uint32_t>>{{63, 1}, {69, 1}}));
  auto boxes = prompt.Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_NE(boxes[1].text.find("appears to be in use"), std::string::npos);
  EXPECT_EQ(boxes[2].text, "XTVFS boot record recreated successfully!");
  EXPECT_EQ(boxes[2].style, Mb::Ok);
  std::string events = log.Events();
  EXPECT_NE(events.find("BPB is invalid - Checking root directory signature...\n"), std::string::npos);
  EXPECT_NE(events.find("Commit BPB 1...\nCommit BPB 2...\n"), std::string::npos) << events;
  EXPECT_NE(events.find("*** VALID SKY+/XTV DRIVE ***\n"), std::string::npos);
  d.Close();

  CXtvDrive again;
  ASSERT_TRUE(again.OpenDevicePath(device, 5));
  EXPECT_EQ(again.ProbeDrive(false), 1);
  uint8_t sector[512];
  // Read through a new drive object, both copies must match the sector saved before the damage,
  // byte for byte.
  for (uint32_t lba : {kSmallStart, kSmallStart + 6}) {
    ASSERT_NE(again.R_LBA(lba, 1, sector), 0u);
    EXPECT_EQ(memcmp(sector, expectedBoot, 512), 0) << lba;
  }
}

}  // namespace
