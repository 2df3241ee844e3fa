// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a whole-disk encrypted volume, LVM member, file system or a GPT that lost its protective
// MBR looks like an empty disk, and one Enter on the offer to initialise it destroys its header.
#include "session/DriveScan.h"
#include "job/Job.h"
#include "devices/DiskDevices.h"
#include "devices/DiskSignature.h"
#include "xtvfs/XtvDrive.h"

#include "ScriptedPrompt.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct SignatureCase {
  const char* name;
  uint64_t sizeBytes;
  // Shell command writing the signature; DEV is the loop device, FILE its backing file.
  const char* command;
  const char* description;  // what the scan and the copy say the disk holds
};

const SignatureCase kCases[] = {
    {"Luks", 64ull << 20,
     "head -c 32 /dev/urandom > FILE.key && cryptsetup luksFormat -q --pbkdf pbkdf2 --pbkdf-force-iterations 1000 "
     "--key-file FILE.key DEV",
     "a crypto_LUKS volume"},
    {"Ext4", 64ull << 20, "mkfs.ext4 -q -F DEV", "an ext4 file system"},
    {"Xfs", 320ull << 20, "mkfs.xfs -q -f DEV", "an xfs file system"},
    {"Lvm2", 64ull << 20, "pvcreate -ff -y DEV", "an LVM2_member volume"},
    {"WholeDiskFat32", 64ull << 20, "MTOOLS_SKIP_CHECK=1 mformat -i FILE -F :: && blockdev --flushbufs DEV", "a vfat file system"},
    // A GPT whose protective MBR was wiped: libblkid alone would call the disk blank.
    {"GptWithoutProtectiveMbr", 64ull << 20,
     "sgdisk -o -n 1:2048:+1M DEV && dd if=/dev/zero of=DEV bs=512 count=1 conv=notrunc,fsync status=none",
     "a gpt partition table"},
    // A file system behind an MBR that lists no partition: the table alone looks unpartitioned.
    {"Ext4BehindAnEmptyMbr", 64ull << 20,
     "mkfs.ext4 -q -F DEV && printf '\\125\\252' | dd of=DEV bs=1 seek=510 conv=notrunc,fsync status=none",
     "an ext4 file system"},
};

std::string Expand(std::string command, const LoopDevice& loop) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"FILE", loop.backingPath()},
                            std::pair<std::string, std::string>{"DEV", loop.devicePath()}})
    for (size_t at; (at = command.find(key)) != std::string::npos;) command.replace(at, key.size(), value);
  return command;
}

// Only this loop device, enumerated through its real sysfs folder.
CDiskDevices OnlyThisDisk(const TempDir& sys, const LoopDevice& loop) {
  std::string name = fs::path(loop.devicePath()).filename();
  fs::create_directories(sys.path() + "/block");
  fs::create_symlink(fs::canonical("/sys/block/" + name), sys.path() + "/block/" + name);
  DiskDeviceSources sources;
  sources.sysfsRoot = sys.path();
  sources.udevProperties = [](unsigned, unsigned) { return std::map<std::string, std::string>{}; };
  return CDiskDevices(sources);
}

class DiskSignatures : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(DiskSignatures, AreNamedAndTheDiskIsNeverOfferedNorWritten) {
  const SignatureCase& c = GetParam();
  LoopDevice loop(c.sizeBytes);
  if (!loop.ok()) GTEST_SKIP() << loop.skipReason();
  std::string out;
  if (RunCommand(Expand(c.command, loop), &out) != 0) GTEST_SKIP() << "cannot write the signature: " << out;
  const uint64_t before = HashFile(loop.devicePath());

  CXtvDrive drive;
  ASSERT_TRUE(drive.OpenDevicePath(loop.devicePath(), 7, AccessRead));
  DiskSignatureProbe probe = ProbeDiskSignatures(*drive.Io());
  ASSERT_TRUE(probe.ok);
  EXPECT_NE(DescribeSignatures(probe.found).find(c.description), std::string::npos)
      << DescribeSignatures(probe.found);

  // A prompt that would say Yes to anything it is shown.
  ScriptedPrompt prompt;
  prompt.Bind(drive);
  for (int i = 0; i < 4; ++i) prompt.Answer(IdYes);
  ASSERT_TRUE(drive.OpenDevicePath(loop.devicePath(), 7));
  drive.friendlyName = "Test Disk";
  EXPECT_EQ(drive.ProbeDrive(true), 0);
  EXPECT_EQ(prompt.Count(), 0u);
  EXPECT_FALSE(drive.probe.initialisePending);
  EXPECT_NE(drive.probe.foreignContents.find(c.description), std::string::npos) << drive.probe.foreignContents;
  drive.Close();

  TempDir sys;
  DriveScanOptions options;
  options.pauseMs = 0;
  options.job = &prompt.Job();
  options.ui = &prompt;
  DriveScanResult scan = ScanDrives(OnlyThisDisk(sys, loop), options);
  ASSERT_EQ(scan.disks.size(), 1u);
  EXPECT_EQ(scan.disks[0].role, "none");
  EXPECT_NE(scan.disks[0].holds.find(c.description), std::string::npos) << scan.disks[0].holds;
  EXPECT_EQ(prompt.Count(), 0u);
  EXPECT_EQ(HashFile(loop.devicePath()), before);
}

INSTANTIATE_TEST_SUITE_P(Each, DiskSignatures, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DiskSignatures, ABlankDiskIsOfferedWithNoAsTheDefaultAndNoWrittenNothing) {
  LoopDevice loop(64ull << 20);
  if (!loop.ok()) GTEST_SKIP() << loop.skipReason();
  const uint64_t before = HashFile(loop.devicePath());
  ScriptedPrompt prompt;  // no answers: the default button is pressed
  TempDir sys;
  DriveScanOptions options;
  options.pauseMs = 0;
  options.job = &prompt.Job();
  options.ui = &prompt;
  DriveScanResult scan = ScanDrives(OnlyThisDisk(sys, loop), options);
  ASSERT_EQ(prompt.Count(), 1u);
  EXPECT_EQ(prompt.Boxes()[0].text.rfind("Detected uninitalised drive ", 0), 0u) << prompt.Boxes()[0].text;
  EXPECT_EQ(prompt.Boxes()[0].defaultButton, IdNo);
  ASSERT_EQ(scan.disks.size(), 1u);
  EXPECT_EQ(scan.disks[0].holds, "");
  // Not prepared, but still named as one that can be.
  EXPECT_EQ(scan.disks[0].role, "blank");
  EXPECT_EQ(HashFile(loop.devicePath()), before);

  // Yes in the scan (drives --repair) initialises the disk, which is then a destination.
  prompt.Answer(IdYes);
  TempDir sys2;
  scan = ScanDrives(OnlyThisDisk(sys2, loop), options);
  ASSERT_EQ(scan.disks.size(), 1u);
  EXPECT_EQ(scan.disks[0].role, "destination");
  std::vector<uint8_t> mbr = ReadFileBytes(loop.backingPath(), 0, 512);
  EXPECT_EQ(mbr[510], 0x55);
  EXPECT_EQ(mbr[511], 0xAA);
}

TEST(DiskSignatures, DescriptionsJoinInOrder) {
  EXPECT_EQ(DescribeSignatures({}), "");
  EXPECT_EQ(DescribeSignatures({{"crypto_LUKS", "crypto"}}), "a crypto_LUKS volume");
  EXPECT_EQ(DescribeSignatures({{"ext4", "filesystem"}, {"dos", "partition table"}, {"zfs_member", "filesystem"}}),
            "an ext4 file system, a dos partition table and a zfs_member file system");
}

}  // namespace
