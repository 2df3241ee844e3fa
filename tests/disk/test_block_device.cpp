// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: on a real disk the program writes a wrong table, reads the wrong size, or works on a
// disk that another party has mounted or holds.
#include "job/Job.h"
#include "xtvfs/XtvDrive.h"

#include "LogCapture.h"
#include "ScriptedPrompt.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the drive class against real loop devices and checks the result from outside, through the
// backing file, sfdisk, sysfs and competing opens. The fixture gives each test its own 64 MiB loop
// device and job state, and skips where none can be made. Locking tests first write a partition
// table, then let a child process or a mount occupy the disk, and script the answer to the
// question this raises. The last two tests stand alone because they need other loop options or
// just an image file.
constexpr uint64_t kDiskBytes = 64ull << 20;  // 131,072 sectors

// Another process holding a block device open with O_EXCL until destroyed.
class ExclusiveHolder {
 public:
  // The child opens the node and reports one byte through the pipe. The parent waits for that
  // byte, so once the constructor returns the outcome is settled and holding() tells whether the
  // claim succeeded.
  explicit ExclusiveHolder(const std::string& node) {
    int ready[2];
    if (pipe(ready) != 0) return;
    m_pid = fork();
    if (m_pid == 0) {
      close(ready[0]);
      int fd = open(node.c_str(), O_RDONLY | O_EXCL);
      char ok = fd >= 0 ? 1 : 0;
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      // Keeps the descriptor, and with it the exclusive claim, until the signal from the
      // destructor ends the process.
      pause();
      _exit(0);
    }
    // The parent must drop its own write end. Otherwise its read would wait forever if the child
    // died without writing; this way it sees end of file and reports not holding.
    close(ready[1]);
    char ok = 0;
    m_holding = read(ready[0], &ok, 1) == 1 && ok == 1;
    close(ready[0]);
  }
  ~ExclusiveHolder() {
    // The check matters because -1, left by a failed pipe or fork, would make kill signal every
    // process it may reach.
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      // Waits until the child is gone, so the device is free again when the next statement tries
      // to claim it.
      waitpid(m_pid, nullptr, 0);
    }
  }
  bool holding() const { return m_holding; }

 private:
  pid_t m_pid = -1;
  bool m_holding = false;
};

class BlockDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!m_loop.ok()) GTEST_SKIP() << m_loop.skipReason();
  }

  // A partition node for entry 1, made as udev would (this kernel scans no tables itself).
  std::string AddPartitionNode() {
    RunCommand("partx -a " + m_loop.devicePath());
    std::string node = m_loop.devicePath() + "p1";
    return access(node.c_str(), F_OK) == 0 ? node : "";
  }
  bool PartitionTable(CXtvDrive& drive, uint8_t type) {
    drive.volume.partitionStart = 2048;
    drive.volume.partitionEnd = 131072;
    return drive.CreatePartition(type);
  }

  // Built anew with the fixture for each test, so a table written by one test is not seen by the
  // next.
  LoopDevice m_loop{kDiskBytes};
};

TEST_F(BlockDevice, SizeAndSectorTransfers) {
  CXtvDrive drive;
  ASSERT_TRUE(drive.OpenDevicePath(m_loop.devicePath(), 4));
  EXPECT_FALSE(drive.IsImage());
  EXPECT_EQ(drive.driveNumber, 4);
  EXPECT_EQ(drive.DeviceSectors(), 131072u);
  EXPECT_EQ(drive.volume.diskSize, 131072u);
  std::vector<uint8_t> data(3 * 512 + 1);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  // An unaligned buffer goes through the bounce buffer of the direct I/O path.
  EXPECT_EQ(drive.W_LBA(1000, 3, data.data() + 1), 1536u);
  ASSERT_TRUE(drive.Flush());
  std::vector<uint8_t> onDisk = ReadFileBytes(m_loop.backingPath(), 1000 * 512, 1536);
  EXPECT_EQ(memcmp(onDisk.data(), data.data() + 1, 1536), 0);
  std::vector<uint8_t> back(1536);
  EXPECT_EQ(drive.R_LBA(1000, 3, back.data()), 1536u);
  EXPECT_EQ(back, onDisk);
  EXPECT_EQ(drive.R_LBA(131072, 1, back.data()), 0u);
  EXPECT_EQ(drive.W_LBA(131071, 2, back.data()), 0u);
}

TEST_F(BlockDevice, PartitionTableKeepsBootCodeAndSignature) {
  // An existing table: boot code, disk signature, and an old partition of another type.
  std::vector<uint8_t> mbr(512, 0);
  for (int i = 0; i < 440; ++i) mbr[i] = static_cast<uint8_t>(0xA0 + i % 7);
  // Stored low byte first, so these bytes read back as label-id 0x12345678.
  const uint8_t signature[4] = {0x78, 0x56, 0x34, 0x12};
  memcpy(&mbr[440], signature, 4);
  mbr[446 + 4] = 0x07;
  mbr[446 + 16 + 4] = 0x83;  // a second entry that must go
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  ASSERT_TRUE(WriteFileBytes(m_loop.backingPath(), 0, mbr.data(), 512));
  // Stands for the boot sector of an old file system where the new partition will start. It must
  // be zeroed, or the new partition would still look formatted.
  std::vector<uint8_t> oldBoot(512, 0xCC);
  ASSERT_TRUE(WriteFileBytes(m_loop.backingPath(), 2048 * 512, oldBoot.data(), 512));

  CXtvDrive drive;
  ASSERT_TRUE(drive.OpenDevicePath(m_loop.devicePath(), 0));
  ASSERT_TRUE(drive.LockDriveVolumes(false));
  ASSERT_TRUE(PartitionTable(drive, 0xFF));
  std::string out;
  ASSERT_EQ(RunCommand("sfdisk -d " + m_loop.devicePath(), &out), 0) << out;
  EXPECT_NE(out.find("label-id: 0x12345678"), std::string::npos) << out;
  EXPECT_NE(out.find("start=        2048, size=      129024, type=ff"), std::string::npos) << out;
  EXPECT_EQ(out.find("type=83"), std::string::npos) << out;
  std::vector<uint8_t> s = ReadFileBytes(m_loop.backingPath(), 0, 512);
  EXPECT_EQ(memcmp(s.data(), mbr.data(), 440), 0);
  EXPECT_EQ(ReadFileBytes(m_loop.backingPath(), 2048 * 512, 512), std::vector<uint8_t>(512, 0));  // erased
  // With 63 sectors per track and 255 heads, 2048 = 32 * 63 + 32 gives head 32, sector 33, as
  // sectors count from 1. For 131071, 8 cylinders take 128520 and the remaining 2551 = 40 * 63 +
  // 31 gives head 40, sector 32.
  const uint8_t chs[6] = {0x20, 0x21, 0x00, 0x28, 0x20, 0x08};  // 2048 -> 0/32/33; 131071 -> 8/40/32
  // The start address fills bytes 447 to 449 and the end address 451 to 453; the type byte at 450
  // lies between them.
  EXPECT_EQ(memcmp(&s[447], chs, 3), 0);
  EXPECT_EQ(memcmp(&s[451], chs + 3, 3), 0);

  // Changing the type must leave start and size as they were, which the next sfdisk output
  // confirms.
  ASSERT_TRUE(drive.SetPartitionType(0x0C));
  ASSERT_EQ(RunCommand("sfdisk -d " + m_loop.devicePath(), &out), 0) << out;
  EXPECT_NE(out.find("start=        2048, size=      129024, type=c"), std::string::npos) << out;
}

TEST_F(BlockDevice, BlankDiskGetsAFreshTable) {
  CXtvDrive drive;
  ASSERT_TRUE(drive.OpenDevicePath(m_loop.devicePath(), 0));
  ASSERT_TRUE(PartitionTable(drive, 0xFF));
  std::vector<uint8_t> s = ReadFileBytes(m_loop.backingPath(), 0, 512);
  EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + 446), std::vector<uint8_t>(446, 0));
  // The kernel accepting the entry shows that the table is valid as a whole, beyond the bytes
  // compared above.
  EXPECT_EQ(AddPartitionNode(), m_loop.devicePath() + "p1");
}

TEST_F(BlockDevice, LockRefusesOrAsksWhileAPartitionIsHeld) {
  {
    CXtvDrive setup;
    ASSERT_TRUE(setup.OpenDevicePath(m_loop.devicePath(), 0));
    ASSERT_TRUE(PartitionTable(setup, 0x0C));
  }
  std::string node = AddPartitionNode();
  ASSERT_FALSE(node.empty());
  ExclusiveHolder holder(node);
  ASSERT_TRUE(holder.holding());

  ScriptedPrompt prompt;
  CXtvDrive drive;
  prompt.Bind(drive);
  ASSERT_TRUE(drive.OpenDevicePath(m_loop.devicePath(), 0));
  prompt.Answer(IdNo);
  EXPECT_FALSE(drive.LockDriveVolumes(false));
  ASSERT_EQ(prompt.Count(), 1u);
  EXPECT_EQ(prompt.Boxes()[0].text, "The volume " + node + " appears to be in use.\n\nDo you wish to continue?");
  EXPECT_EQ(prompt.Boxes()[0].style, Mb::YesNo | Mb::IconExclamation);

  prompt.Answer(IdYes);
  EXPECT_TRUE(drive.LockDriveVolumes(false));
  EXPECT_EQ(drive.volumeName, node);
  EXPECT_TRUE(drive.LockDriveVolumes(true));  // force: no question
  EXPECT_EQ(prompt.Count(), 2u);
}

TEST_F(BlockDevice, LockAsksWhileTheWholeDiskIsHeldAndHoldsItOtherwise) {
  ScriptedPrompt prompt;
  CXtvDrive drive;
  prompt.Bind(drive);
  ASSERT_TRUE(drive.OpenDevicePath(m_loop.devicePath(), 0));
  {
    ExclusiveHolder holder(m_loop.devicePath());
    ASSERT_TRUE(holder.holding());
    prompt.Answer(IdNo);
    EXPECT_FALSE(drive.LockDriveVolumes(false));
    ASSERT_EQ(prompt.Count(), 1u);
    EXPECT_NE(prompt.Boxes()[0].text.find("The volume " + m_loop.devicePath() + " appears"), std::string::npos);
  }
  prompt.Answer(IdNo);
  ASSERT_TRUE(drive.LockDriveVolumes(false));
  EXPECT_EQ(prompt.Count(), 1u);  // nothing held: no question
  EXPECT_TRUE(drive.VolumeHeld());
  // While we hold the disk nobody else can claim it or mount it.
  int other = open(m_loop.devicePath().c_str(), O_RDONLY | O_EXCL);
  EXPECT_LT(other, 0);
  EXPECT_EQ(errno, EBUSY);
  if (other >= 0) close(other);
  drive.Close();
  other = open(m_loop.devicePath().c_str(), O_RDONLY | O_EXCL);
  EXPECT_GE(other, 0);
  if (other >= 0) close(other);
}

TEST_F(BlockDevice, LockNamesAMountedPartitionByItsMountPoint) {
  {
    CXtvDrive setup;
    ASSERT_TRUE(setup.OpenDevicePath(m_loop.devicePath(), 0));
    ASSERT_TRUE(PartitionTable(setup, 0x83));
  }
  std::string node = AddPartitionNode();
  ASSERT_FALSE(node.empty());
  std::string out;
  if (RunCommand("mkfs.ext4 -q -F " + node, &out) != 0) GTEST_SKIP() << "no mkfs.ext4: " << out;
  TempDir mountPoint;
  if (RunCommand("mount " + node + " " + mountPoint.path(), &out) != 0) GTEST_SKIP() << "cannot mount: " << out;
  ScriptedPrompt prompt;
  prompt.Answer(IdNo);
  CXtvDrive drive;
  prompt.Bind(drive);
  ASSERT_TRUE(drive.OpenDevicePath(m_loop.devicePath(), 0));
  EXPECT_FALSE(drive.LockDriveVolumes(false));
  RunCommand("umount " + mountPoint.path());
  ASSERT_EQ(prompt.Count(), 1u);
  EXPECT_EQ(prompt.Boxes()[0].text, "The volume " + mountPoint.path() + " (" + node +
                                        ") appears to be in use.\n\nDo you wish to continue?");
}

// The wait after a new table ends when the kernel shows partition 1 as written: at once on a disk
// whose table the kernel re-reads, through BLKPG on a loop device without partition scanning,
// replacing a stale partition 1 of other bounds; and also when that stale partition is held open
// for a while (as udev does when it reads a new node), once it is let go.
TEST(PartitionWait, TheKernelShowsTheNewPartition) {
  TempDir dir;
  const std::string backing = dir.file("disk.img");
  std::vector<uint8_t> zero(512, 0);
  ASSERT_TRUE(WriteFileBytes(backing, kDiskBytes - 512, zero.data(), zero.size()));
  for (bool scanning : {true, false}) {
    for (bool heldOpen : {false, true}) {
      SCOPED_TRACE(std::string(scanning ? "partition scanning" : "no partition scanning") +
                   (heldOpen ? ", the old partition held open" : ""));
      std::string out;
      if (geteuid() != 0 ||
          RunCommand(std::string("losetup -f --show ") + (scanning ? "-P " : "") + backing, &out) != 0)
        GTEST_SKIP() << "no loop device: " << out;
      const std::string device = out.substr(out.rfind("/dev/loop"), out.find('\n', out.rfind("/dev/loop")) -
                                                                        out.rfind("/dev/loop"));
      const std::string name = device.substr(5);
      LogCapture log;
      CXtvDrive drive;
      ASSERT_TRUE(drive.OpenDevicePath(device, 2));
      // A stale partition 1 from an older table.
      drive.volume.partitionStart = 2048;
      drive.volume.partitionEnd = 4096;
      ASSERT_TRUE(drive.CreatePartition(0x83));
      RunCommand("partx -a " + device);
      int held = -1;
      std::thread release;
      if (heldOpen) {
        // Held until the wait has been refused once: it must ask again, not wait out its time.
        for (int i = 0; i < 500 && held < 0; ++i, usleep(10000)) held = open((device + "p1").c_str(), O_RDONLY);
        ASSERT_GE(held, 0) << device << "p1: " << strerror(errno);
        release = std::thread([&] {
          for (int i = 0; i < 6000 && !log.Has("Could not add partition 1"); ++i) usleep(10000);
          close(held);
        });
      }
      drive.volume.partitionStart = 63;
      drive.volume.partitionEnd = 63 + 4 * 15120;
      ASSERT_TRUE(drive.CreatePartition(0xFF));
      EXPECT_TRUE(drive.WaitForPartition(30000)) << log.Text();
      if (release.joinable()) release.join();
      const std::string sys = "/sys/block/" + name + "/" + name + "p1/";
      EXPECT_EQ(ReadWholeFile(sys + "start"), "63\n");
      EXPECT_EQ(ReadWholeFile(sys + "size"), std::to_string(4 * 15120) + "\n");
      drive.Close();
      RunCommand("losetup -d " + device);
    }
  }
  // An image file has nothing to wait for.
  CXtvDrive image;
  ASSERT_TRUE(image.CreateImageFile(dir.file("new.xtv")));
  EXPECT_TRUE(image.WaitForPartition(10000));
}

TEST(ImageLock, ImagesNeedNoLock) {
  TempDir dir;
  CXtvDrive drive;
  ASSERT_TRUE(drive.CreateImageFile(dir.file("a.xtv")));
  EXPECT_TRUE(drive.LockDriveVolumes(false));
  // The lock succeeds without looking for a volume, so the name keeps its placeholder.
  EXPECT_EQ(drive.volumeName, "<unknown>");
}

}  // namespace
