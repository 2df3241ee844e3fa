// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a random or hostile boot sector or partition table makes the probe crash, hang, divide by
// zero, read past its tables or allocate without bound.
#include "ScriptedPrompt.h"
#include "VolumeTestUtil.h"

#include "app/Endian.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

constexpr size_t kBoot = kSmallStart * 512;

class Mutator {
 public:
  explicit Mutator(uint32_t seed) : m_random(seed) {}
  uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(m_random); }
  // Values that reach the edges of the arithmetic more often than uniform ones do.
  uint32_t Interesting(uint32_t near) {
    switch (Below(8)) {
      case 0: return 0;
      case 1: return 1;
      case 2: return 0xFFFFFFFF;
      case 3: return 0x80000000u + Below(3) - 1;
      case 4: return near + Below(5) - 2;
      case 5: return Below(70000);
      case 6: return near * (Below(4) + 1);
      default: return static_cast<uint32_t>(m_random());
    }
  }
  void Mutate(std::vector<uint8_t>& disk) {
    int changes = 1 + static_cast<int>(Below(4));
    for (int i = 0; i < changes; ++i) {
      switch (Below(6)) {
        case 0:  // random bytes anywhere in the boot sector
          disk[kBoot + Below(512)] = static_cast<uint8_t>(Below(256));
          break;
        case 1: {  // a 32-bit field of the boot sector
          static const size_t fields[] = {28, 32, 36, 44};
          size_t at = kBoot + fields[Below(4)];
          PutWord(disk, at, Interesting(WordAt(disk, at)));
          break;
        }
        case 2:  // reserved sectors or number of FATs
          if (Below(2))
            StoreLe16(&disk[kBoot + 14], static_cast<uint16_t>(Interesting(32)));
          else
            disk[kBoot + 16] = static_cast<uint8_t>(Below(4));
          break;
        case 3: {  // partition entry 1: type, first sector, count (kept small: see below)
          static const uint8_t types[] = {0x00, 0x01, 0x0B, 0x0C, 0x07, 0xFF, 0xEE};
          disk[446 + 4] = types[Below(7)];
          uint32_t first = Below(4) == 0 ? 0xFFFFFFFF - Below(100) : Below(40000);
          PutWord(disk, 446 + 8, first);
          PutWord(disk, 446 + 12, Below(70000));
          break;
        }
        case 4:  // another entry in use, or the signature gone
          if (Below(2))
            disk[462 + 16 * Below(3) + 4] = static_cast<uint8_t>(Below(256));
          else
            disk[510 + Below(2)] = static_cast<uint8_t>(Below(256));
          break;
        default:  // the first FFAT sector: the reserved-cluster count walks it
          PutWord(disk, 95 * 512 + 4 * Below(128), Interesting(0x0FFFFFF7));
          break;
      }
    }
  }

 private:
  std::mt19937 m_random;
};

// Partitions stay under 70,000 sectors from a start under 40,000 (or one that wraps), so that any
// FAT size the probe accepts fits in a few tens of megabytes; the sizes are not what is tested.
TEST(ProbeFuzz, RandomBootSectorsAndTablesNeverCrashOrLoop) {
  const std::vector<uint8_t> full = SmallVolumeBytes();
  ASSERT_FALSE(full.empty());
  // An image needs only its written sectors (the rest reads as zeros); a drive needs its size.
  const std::vector<uint8_t> written(full.begin(), full.begin() + 256 * 512);
  ScriptedPrompt prompt;  // every box takes its default: Yes to initialise and to repair
  Mutator mutator(20240611);
  int results[4] = {};
  for (int round = 0; round < 1500; ++round) {
    bool physical = round % 4 == 3;
    CXtvDrive d;
    prompt.Bind(d);
    CFaultSectorIo* io = AttachMemoryDisk(d, physical ? full : written, physical, 2);
    auto& disk = static_cast<CMemorySectorIo&>(io->Inner()).Data();
    mutator.Mutate(disk);
    int result = d.ProbeDrive(mutator.Below(2) == 0);
    ASSERT_TRUE(result >= -1 && result <= 2) << round;
    ++results[result + 1];
    if (result != 1) continue;
    SCOPED_TRACE(round);
    // The FFAT image holds the file area's entries only (under the widest file area of any layout).
    ASSERT_EQ(d.volume.ffatImage.size(), static_cast<size_t>(d.FileAreaFatSectors()) * 128);
    ASSERT_LE(d.FileAreaFatSectors(), d.volume.ffatSectors);
    ASSERT_EQ(d.volume.vfatImage.size(), (static_cast<size_t>(d.volume.vfatSectors) + 64) * 128);
    ASSERT_GE(d.volume.ffatImage.size(), std::min<size_t>(2 + (d.volume.lbaVideo - d.volume.lbaData) / 64, d.volume.ffatClusters + 2));
    ASSERT_GE(static_cast<size_t>(d.volume.vfatSectors) * 128, d.volume.vfatClusters);
    ASSERT_LE(d.volume.lbaData, d.volume.lbaVideo);
    ASSERT_LE(d.volume.lbaVideo, d.volume.videoEnd);
    ASSERT_LE(d.volume.videoEnd, d.volume.partitionEnd);
  }
  // The mutations reach every outcome, valid volumes included.
  for (int r = 0; r < 4; ++r) EXPECT_GT(results[r], 0) << "result " << r - 1;
}

}  // namespace
