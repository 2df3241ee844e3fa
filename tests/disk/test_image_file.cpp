// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: an image file whose first sector or partition entry is off by a byte, or an image made
// on a file system that cannot hold it (FAT's 4 GB file limit), loses a backup; a large read
// gives other bytes than the file's, or zeros where a sector failed.
#include "devices/MountTable.h"
#include "xtvfs/XtvDrive.h"

#include "ScriptedPrompt.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// Checks how image files are created, partitioned, opened and read, mostly by comparing the bytes
// in the file with exact expected values. The folder tests feed made-up mount lines from
// MountInfoLine to the lookup that CreateImageFile depends on, so no real FAT volume is needed.
// That substitute table is shared state and must be put back before another test looks up real
// paths. The last test goes below CXtvDrive and reads through CFileSectorIo on a mounted fault
// disk.
std::string MountInfoLine(const std::string& mountPoint, const std::string& type) {
  return "36 25 8:17 / " + mountPoint + " rw,relatime shared:1 - " + type + " /dev/sdb1 rw\n";
}

TEST(ImageFile, NewImageHoldsOnlyItsSignatureSector) {
  TempDir dir;
  std::string path = dir.file("new.xtv");
  CXtvDrive drive;
  ASSERT_TRUE(drive.CreateImageFile(path));
  EXPECT_EQ(drive.driveNumber, -1);
  EXPECT_TRUE(drive.IsImage());
  drive.Close();
  std::string bytes = ReadWholeFile(path);
  ASSERT_EQ(bytes.size(), 512u);
  EXPECT_EQ(bytes.substr(0, 8), "Zarmo1.0");
  // Bytes 8 to 509 are the 502 between the 8-byte name and the two closing signature bytes.
  EXPECT_EQ(bytes.substr(8, 502), std::string(502, '\0'));
  EXPECT_EQ(static_cast<uint8_t>(bytes[510]), 0x55);
  EXPECT_EQ(static_cast<uint8_t>(bytes[511]), 0xAA);
}

TEST(ImageFile, FatFoldersAreRefusedWithTheirName) {
  TempDir dir;
  struct Case {
    std::string type, shown;
  } cases[] = {{"vfat", "VFAT"}, {"msdos", "MSDOS"}, {"exfat", "EXFAT"}, {"fuseblk.fat32", "FUSEBLK.FAT32"}};
  for (const Case& c : cases) {
    // Both mounts contain the folder, so the lookup has to prefer the deeper one; settling for the
    // ext4 root would let the image through.
    SetMountInfoForTesting(MountInfoLine("/", "ext4") + MountInfoLine(dir.path(), c.type));
    ScriptedPrompt prompt;
    CXtvDrive drive;
    prompt.Bind(drive);
    EXPECT_FALSE(drive.CreateImageFile(dir.file("backup.xtv")));
    EXPECT_FALSE(drive.IsOpen());
    // A refusal must not leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("backup.xtv")));
    ASSERT_EQ(prompt.Count(), 1u);
    EXPECT_EQ(prompt.Boxes()[0].text, "The file system on this drive is " + c.shown +
                                          " and is not suitable for storing image files.\n\nTry selecting an NTFS "
                                          "volume instead.");
    // Only bits 4 to 7 of the style are compared, so the other style bits are not pinned down
    // here.
    EXPECT_EQ(prompt.Boxes()[0].style & 0xF0, 0x10u);
  }
  // A folder below a refused mount is refused too; another mount below it decides for itself.
  SetMountInfoForTesting(MountInfoLine("/", "ext4") + MountInfoLine(dir.path(), "vfat") +
                         MountInfoLine(dir.path() + "/inner", "ntfs3"));
  std::filesystem::create_directories(dir.file("inner"));
  std::filesystem::create_directories(dir.file("other"));
  {
    ScriptedPrompt prompt;
    CXtvDrive drive;
    prompt.Bind(drive);
    // No mount is listed for "other", so it falls under the vfat one above it, while "inner" has
    // its own ntfs3 entry. The same drive object must still be usable after the refusal.
    EXPECT_FALSE(drive.CreateImageFile(dir.file("other/a.xtv")));
    EXPECT_TRUE(drive.CreateImageFile(dir.file("inner/a.xtv")));
    // One box for two calls: the accepted folder asked nothing.
    EXPECT_EQ(prompt.Count(), 1u);
  }
  // The override would otherwise outlast this test and mislead later lookups, such as those of the
  // real table in the next test.
  SetMountInfoForTesting("");
}

TEST(ImageFile, MountTableParsingAndLookup) {
  // These lines have no optional field before the lone dash, unlike those of MountInfoLine, so the
  // type must be found from the dash and not by a fixed column. The kernel writes a space in a
  // path as \040, which has to be decoded. The malformed line is dropped without losing the one
  // after it, giving three entries in input order.
  auto table = ParseMountInfo(
      "22 1 259:2 / / rw - ext4 /dev/vda1 rw\n"
      "40 22 8:33 / /media/my\\040disk rw,nosuid - vfat /dev/sdc1 rw\n"
      "garbage line\n"
      "41 22 0:50 / /proc rw - proc proc rw\n");
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[1].mountPoint, "/media/my disk");
  EXPECT_EQ(table[1].fsType, "vfat");
  EXPECT_EQ(table[1].major, 8u);
  EXPECT_EQ(table[1].minor, 33u);
  EXPECT_EQ(table[1].source, "/dev/sdc1");
  // The real table: /tmp is on some file system with a name.
  EXPECT_FALSE(GetFileSystemOfPath("/tmp/not/yet/there.xtv").empty());
  EXPECT_EQ(GetVolumeRootOfPath("/proc/self"), "/proc/");
}

TEST(ImageFile, PartitionEntryBytesAndTypeChange) {
  TempDir dir;
  std::string path = dir.file("disk.xtv");
  CXtvDrive drive;
  ASSERT_TRUE(drive.CreateImageFile(path));
  drive.volume.partitionStart = 63;
  // The end is exclusive: 312575823 - 63 = 312575760 sectors.
  drive.volume.partitionEnd = 312575823;
  ASSERT_TRUE(drive.CreatePartition(0xFF));
  std::vector<uint8_t> s = ReadFileBytes(path, 0, 512);
  ASSERT_EQ(s.size(), 512u);
  // The last eight bytes are two little-endian 32-bit numbers, the start 63 and the length
  // 0x12A18710.
  const uint8_t entry[16] = {0x00, 0x01, 0x00, 0x01, 0xFF, 0xFF, 0x3F, 0x3F,
                             63,   0,    0,    0,    0x10, 0x87, 0xA1, 0x12};  // 312,575,760 sectors
  EXPECT_EQ(memcmp(&s[446], entry, 16), 0);
  // Partitioning edits sector 0 in place, so the image name at its start has to survive.
  EXPECT_EQ(memcmp(&s[0], "Zarmo1.0", 8), 0);
  for (size_t i = 8; i < 446; ++i) ASSERT_EQ(s[i], 0) << i;
  // The three remaining 16-byte entries, at 462 to 509, stay empty.
  for (size_t i = 462; i < 510; ++i) ASSERT_EQ(s[i], 0) << i;
  EXPECT_EQ(s[510], 0x55);
  EXPECT_EQ(s[511], 0xAA);

  ASSERT_TRUE(drive.SetPartitionType(0x0C));
  drive.Close();
  std::string out;
  ASSERT_EQ(RunCommand("sfdisk -d " + path, &out), 0) << out;
  // Only the type may change; sfdisk, as an independent reader, must still see the same start and
  // size.
  EXPECT_NE(out.find("start=          63, size=   312575760, type=c"), std::string::npos) << out;
}

TEST(ImageFile, AForeignSignatureStillOpens) {
  TempDir dir;
  std::string path = dir.file("other.xtv");
  std::vector<uint8_t> sector(512, 0);
  memcpy(sector.data(), "NOTZARMO", 8);
  ASSERT_TRUE(WriteFileBytes(path, 0, sector.data(), sector.size()));
  CXtvDrive drive;
  ASSERT_TRUE(drive.OpenDiskFile(path));
  uint8_t back[512];
  EXPECT_EQ(drive.R_LBA(0, 1, back), 512u);
  EXPECT_EQ(memcmp(back, "NOTZARMO", 8), 0);
}

}  // namespace

// A large direct read of an image goes as two reads in flight: what it gives must be the file's
// bytes (zeros past its end), and a bad sector in either half fails the whole read rather than
// turning into zeros. The image is zarmo-faultfs's disk, which takes direct I/O.
TEST(ImageFile, LargeDirectReadsGiveTheFileOrFailWhole) {
  if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
  TempDir dir;
  constexpr size_t kFile = 16u << 20, kRead = 8u << 20;
  std::vector<uint8_t> bytes(kFile);
  for (size_t i = 0; i < kFile; i += 4) {
    // Multiplying by an odd number modulo 2^32 gives each word of the file a different value, so
    // data from a wrong offset cannot match by chance.
    const uint32_t word = static_cast<uint32_t>(i / 4 * 2654435761u);
    memcpy(&bytes[i], &word, 4);
  }
  ASSERT_TRUE(WriteFileBytes(dir.file("backing"), 0, bytes.data(), bytes.size()));
  const std::string mount = dir.file("mnt");
  ASSERT_EQ(mkdir(mount.c_str(), 0755), 0);
  if (RunCommand(std::string(ZARMO_BIN_DIR) + "/zarmo-faultfs " + dir.file("backing") + " " + mount) != 0)
    GTEST_SKIP() << "zarmo-faultfs could not be mounted";
  // Declared after dir and before io, so on an early return the file is closed first, then the
  // disk is unmounted, and only then is the folder removed.
  struct Unmount {
    std::string path;
    ~Unmount() { RunCommand("fusermount3 -u " + path); }
  } unmount{mount};
  int error = 0;
  auto io = CFileSectorIo::Open(mount + "/disk", FileOpenOptions(), &error);
  ASSERT_TRUE(io) << error;
  // Without direct I/O the split read would not be exercised, so the test is skipped rather than
  // passed.
  if (!io->ImageDirect()) GTEST_SKIP() << "the FUSE disk does not take direct I/O here";
  void* raw = nullptr;
  // Direct I/O needs an aligned buffer, and memory from posix_memalign is released with free.
  ASSERT_EQ(posix_memalign(&raw, 4096, kRead), 0);
  std::unique_ptr<uint8_t, decltype(&free)> buffer(static_cast<uint8_t*>(raw), &free);

  struct Case {
    const char* name;
    uint64_t offset;
    std::string bad;  // the faultfs sectors that fail
    bool fails;
  };
  // Each read is 8 MiB of a 16 MiB file, so the halves meet 4 MiB in. From offset 10 MiB, 6 MiB
  // are file data and the second half ends in 2 MiB of zeros; from 14 MiB, only 2 MiB are data and
  // the whole second half lies past the end. The bad sectors 100, 12288 and 16383 fall in the
  // first half, the second half and the very last sector.
  const Case cases[] = {
      {"whole file", 4u << 20, "", false},
      {"file ends in the second half", 10u << 20, "", false},
      {"file ends in the first half", 14u << 20, "", false},
      {"bad sector in the first half", 0, "100", true},
      {"bad sector in the second half", 0, std::to_string((6u << 20) / 512), true},
      {"bad sector in the last sector read", 0, std::to_string(kRead / 512 - 1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(RunCommand("echo 'bad " + c.bad + "' > " + mount + "/ctl"), 0);
    // With 0xEE in place beforehand, zeros past the end count only if ReadAt wrote them.
    memset(buffer.get(), 0xEE, kRead);
    error = 0;
    const ssize_t n = io->ReadAt(buffer.get(), kRead, c.offset, &error);
    if (c.fails) {
      EXPECT_EQ(n, -1);
      EXPECT_EQ(error, EIO);
      continue;
    }
    // A read running past the end still reports the full length, not just the part found in the
    // file.
    ASSERT_EQ(n, static_cast<ssize_t>(kRead));
    const size_t inFile = std::min<size_t>(kRead, kFile - c.offset);
    EXPECT_EQ(memcmp(buffer.get(), &bytes[c.offset], inFile), 0);
    EXPECT_TRUE(std::all_of(buffer.get() + inFile, buffer.get() + kRead, [](uint8_t b) { return b == 0; }));
  }
  // An open file would keep the mount busy, so it is closed before unmount runs.
  io.reset();
}
