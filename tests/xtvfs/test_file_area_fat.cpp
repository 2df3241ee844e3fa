// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: holding only the file area's FFAT entries reads or writes other bytes than the whole
// table did, loses a file's entries, or lets a chain that leads past them read astray.
#include "VolumeTestUtil.h"
#include "xtvfs/VolumeFormat.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The 160 GB example volume (F = 38,153 sectors per FFAT copy, FFAT at 95, data at 76,401) with
// HELLO.TXT in the first clusters after the root, built on a memory disk of its written sectors.
constexpr uint32_t kEnd = 312581808, kFat = 38153, kFfat = 95, kHeld = 2009;

struct ExampleVolume {
  CXtvDrive built;
  CFaultSectorIo* io;
  std::string hello = std::string(40000, 'h');
  ExampleVolume() { io = AttachMemoryDisk(built, std::vector<uint8_t>(512)); }
  std::vector<uint8_t>& Bytes() { return static_cast<CMemorySectorIo&>(io->Inner()).Data(); }
};

uint64_t SectorsTransferred(CFaultSectorIo* io, bool write, uint64_t from, uint64_t to) {
  uint64_t n = 0;
  for (const auto& t : io->Transfers())
    if (t.write == write && t.lba < to && t.lba + t.sectors > from)
      n += std::min<uint64_t>(t.lba + t.sectors, to) - std::max<uint64_t>(t.lba, from);
  return n;
}

TEST(FileAreaFat, TheBuildWritesTheFileAreaThenZerosInCopyBufferPieces) {
  ExampleVolume v;
  ASSERT_TRUE(BuildTestVolume(v.built, 63, kEnd, v.hello));
  ASSERT_EQ(v.built.FileAreaFatSectors(), kHeld);
  ASSERT_EQ(v.built.volume.ffatImage.size(), size_t(kHeld) * 128);
  const std::vector<uint8_t>& disk = v.Bytes();
  ASSERT_GE(disk.size(), size_t(kFfat + 2 * kFat) * 512);
  for (uint32_t copy = 0; copy < 2; ++copy) {
    SCOPED_TRACE(copy);
    const size_t base = size_t(kFfat + copy * kFat) * 512;
    for (size_t i = 0; i < size_t(kHeld) * 128; ++i) ASSERT_EQ(WordAt(disk, base + i * 4), v.built.volume.ffatImage[i]) << i;
    // Every sector past the held ones is written, and written as zeros.
    ASSERT_TRUE(std::all_of(disk.begin() + base + size_t(kHeld) * 512, disk.begin() + base + size_t(kFat) * 512,
                            [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(SectorsTransferred(v.io, true, kFfat + copy * kFat, kFfat + (copy + 1) * kFat), kFat);
  }
  for (const auto& t : v.io->Transfers())
    if (t.write && t.lba >= kFfat && t.lba < kFfat + 2 * kFat) EXPECT_LE(t.sectors, kMaxTransferSectors);
}

TEST(FileAreaFat, TheProbeReadsOnlyTheFileAreaAndAChainPastItEndsThere) {
  ExampleVolume v;
  ASSERT_TRUE(BuildTestVolume(v.built, 63, kEnd, v.hello));
  const uint32_t hello = v.built.RootCluster() + 1;
  ASSERT_EQ(v.built.GetFFatChainLen(hello), 2u);
  // The file's last cluster is linked on the disk to a cluster past the entries held.
  std::vector<uint8_t> disk = v.Bytes();
  const uint32_t beyond = kHeld * 128 + 5;
  for (uint32_t copy = 0; copy < 2; ++copy) {
    PutWord(disk, size_t(kFfat + copy * kFat) * 512 + (hello + 1) * 4, beyond);
    PutWord(disk, size_t(kFfat + copy * kFat) * 512 + beyond * 4, kFatEnd);
  }
  RunLogCapture log;
  CXtvDrive d;
  CFaultSectorIo* io = AttachMemoryDisk(d, disk);
  ASSERT_EQ(d.ProbeDrive(false), 1);
  EXPECT_EQ(d.volume.ffatImage.size(), size_t(kHeld) * 128);
  EXPECT_EQ(SectorsTransferred(io, false, kFfat, kFfat + 2 * kFat), kHeld);
  EXPECT_EQ(d.volume.ffatImage[hello + 1], beyond);
  EXPECT_EQ(d.GetFFatChainLen(hello), 2u);
  std::vector<uint8_t> buffer(3 * kFileClusterBytes);
  EXPECT_EQ(d.R_FFatChain(hello, buffer.data(), 3), 0u);
  EXPECT_NE(log.Text().find("FFAT chain leaves the table at 0003ec85\n"), std::string::npos);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 40000), v.hello);
  // Freeing and truncating stop there as well; nothing past the held entries is touched.
  d.TruncateFileChain(hello, 1);
  EXPECT_EQ(d.volume.ffatImage[hello], kFatEnd);
  EXPECT_EQ(d.volume.ffatImage[hello + 1], 0u);
}

}  // namespace
