// SPDX-License-Identifier: GPL-3.0-or-later
// Chain walks over random tables (loops, cross links, 0 links, links past the table, top bits):
// every operation must end, stay inside its region of the disk, and report sound results.
#include "xtvfs/BlockCopier.h"
#include "xtvfs/JobBuffers.h"
#include "xtvfs/chain_fixture.h"

#include "job/Job.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

using namespace chaintest;

namespace {

// A volume whose FFAT numbers exactly the file area and the video region, as on a real disk.
Geometry FuzzGeometry() {
  Geometry g;
  g.V = 64;
  g.fileAreaClusters = 40;
  g.vfatClusters = 40;
  g.ffatClusters = g.fileAreaClusters + (g.vfatClusters - 2);
  return g;
}

// Entries that make long chains likely: mostly links into the table, some ends, zeros and junk.
void RandomTable(std::vector<uint32_t>& table, uint32_t clusters, std::mt19937& random) {
  for (size_t i = 2; i < table.size(); ++i) {
    uint32_t r = random() % 100;
    uint32_t top = (random() % 4 == 0) ? (random() % 16) << 28 : 0;
    if (r < 70) {
      table[i] = top | (random() % (clusters + 4));
    } else if (r < 80) {
      table[i] = top | kEnd;
    } else if (r < 90) {
      table[i] = 0;
    } else {
      table[i] = static_cast<uint32_t>(random());
    }
  }
}

void ExpectInside(const ChainVolume& v, uint64_t first, uint64_t end, const char* what) {
  for (const auto& t : v.io->Transfers()) {
    EXPECT_GE(t.lba, first) << what;
    EXPECT_LE(t.lba + t.sectors, end) << what;
  }
}

class ChainFuzz : public ::testing::Test {
 protected:
  CJobBuffers buffers;
};

}  // namespace

TEST_F(ChainFuzz, FileChainWalksEndInsideTheDataRegion) {
  std::mt19937 random(2024);
  const Geometry g = FuzzGeometry();
  std::vector<uint8_t> buffer(g.ffatClusters * 2 * 32768);
  for (int round = 0; round < 150; ++round) {
    ChainVolume s(g, false), t(g, false);
    RandomTable(s.drive.volume.ffatImage, g.ffatClusters, random);
    RandomTable(t.drive.volume.ffatImage, g.ffatClusters, random);
    uint32_t a = random() % (g.ffatClusters + 4), d = random() % (g.ffatClusters + 4);
    EXPECT_LE(s.drive.GetFFatChainLen(a), g.ffatClusters);
    uint32_t count = random() % (2 * g.ffatClusters);
    s.drive.R_FFatChain(a, buffer.data(), count);
    s.drive.W_FFatChain(a, buffer.data(), count);
    s.drive.C_FFatChain(a, t.drive, d, buffers);
    ExpectInside(s, kLbaData, s.drive.volume.videoEnd, "source");
    ExpectInside(t, kLbaData, t.drive.volume.videoEnd, "destination");
    // Freeing and truncating end, and never touch entries outside the clusters.
    std::vector<uint32_t> before = s.drive.volume.ffatImage;
    s.drive.TruncateFileChain(a, random() % 8);
    s.drive.FreeFileChain(d);
    EXPECT_EQ(s.drive.volume.ffatImage[0], before[0]);
    EXPECT_EQ(s.drive.volume.ffatImage[1], before[1]);
    for (size_t e = g.ffatClusters + 2; e < before.size(); ++e) ASSERT_EQ(s.drive.volume.ffatImage[e], before[e]);
    // Allocation after all that still hands out only free file-area clusters, lowest first.
    uint32_t lowest = 0;
    for (uint32_t c = 2; c < 2 + g.fileAreaClusters && !lowest; ++c)
      if ((s.drive.volume.ffatImage[c] & 0x0FFFFFFF) == 0) lowest = c;
    EXPECT_EQ(s.drive.AllocFileChain(3), lowest);
  }
}

TEST_F(ChainFuzz, VideoChainCopiesEndInsideTheVideoRegion) {
  std::mt19937 random(77);
  const Geometry g = FuzzGeometry();
  for (int round = 0; round < 150; ++round) {
    ChainVolume s(g, true, round), t(g, false);
    RandomTable(s.drive.volume.vfatImage, g.vfatClusters, random);
    RandomTable(t.drive.volume.vfatImage, g.vfatClusters, random);
    uint32_t a = random() % (g.vfatClusters + 4), d = random() % (g.vfatClusters + 4);
    std::vector<uint32_t> sound[2];
    if (round % 2 == 0) {
      // Every other round two sound chains of one length in random order, cross-linked with
      // the junk around them: the copy must succeed.
      uint32_t length = 1 + random() % (g.vfatClusters - 2);
      for (auto& chain : sound) {
        chain = Runs({{2, g.vfatClusters - 1}});
        std::shuffle(chain.begin(), chain.end(), random);
        chain.resize(length);
      }
      a = Link(s.drive.volume.vfatImage, sound[0]);
      d = Link(t.drive.volume.vfatImage, sound[1]);
    }
    uint32_t sourceLength = s.drive.GetVFatChainLen(a), destinationLength = t.drive.GetVFatChainLen(d);
    EXPECT_LE(sourceLength, g.vfatClusters);
    CBlockCopier copier(5 * 64, 64);
    uint32_t result = copier.C_VFatChain(s.drive, a, t.drive, d);
    if (result != 0) {
      // Success only for two sound chains of the same length.
      EXPECT_EQ(result, d);
      EXPECT_EQ(sourceLength, destinationLength);
      EXPECT_LE(sourceLength, g.vfatClusters - 2) << "a chain with a loop cannot be copied";
    }
    if (!sound[0].empty()) {
      EXPECT_EQ(result, d);
      for (size_t i = 0; i < sound[0].size(); ++i)
        ASSERT_EQ(memcmp(t.VideoCluster(sound[1][i]), s.VideoCluster(sound[0][i]), s.VideoBytes()), 0);
    }
    ExpectInside(s, s.drive.volume.lbaVideo, s.drive.volume.videoEnd, "source");
    ExpectInside(t, t.drive.volume.lbaVideo, t.drive.volume.videoEnd, "destination");
    std::vector<uint32_t> before = t.drive.volume.vfatImage;
    t.drive.FreeVideoChain(d);
    for (size_t e = g.vfatClusters; e < before.size(); ++e) ASSERT_EQ(t.drive.volume.vfatImage[e], before[e]);
  }
}
