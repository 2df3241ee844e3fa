// SPDX-License-Identifier: GPL-3.0-or-later
// Allocation, freeing, truncation and length of chains: first fit must stay exact despite the
// lowest-free hint, file chains must stay out of the video region, and no walk may run away.
#include "xtvfs/chain_fixture.h"

#include <gtest/gtest.h>

#include <random>

using namespace chaintest;

namespace {

// Clusters of a chain as the table links them, at most limit steps.
std::vector<uint32_t> Walk(const std::vector<uint32_t>& table, uint32_t c, size_t limit = 100000) {
  std::vector<uint32_t> chain;
  while (c >= 2 && c < table.size() && chain.size() < limit) {
    chain.push_back(c);
    c = table[c] & 0x0FFFFFFF;
  }
  return chain;
}

void UseAllBut(std::vector<uint32_t>& table, uint32_t end, std::initializer_list<uint32_t> free) {
  for (uint32_t c = 2; c < end; ++c) table[c] = kEnd;
  for (uint32_t c : free) table[c] = 0;
}

}  // namespace

TEST(ChainAlloc, FirstFitLinksTheLowestFreeClustersInOrder) {
  ChainVolume v;
  UseAllBut(v.drive.volume.ffatImage, 2 + v.geometry.fileAreaClusters, {7, 9, 12});
  EXPECT_EQ(v.drive.AllocFileChain(3), 7u);
  EXPECT_EQ(v.drive.volume.ffatImage[7], 9u);
  EXPECT_EQ(v.drive.volume.ffatImage[9], 12u);
  EXPECT_EQ(v.drive.volume.ffatImage[12], kEnd);
  EXPECT_EQ(v.drive.AllocFileChain(1), 0u) << "nothing left in the file area";
  EXPECT_EQ(v.drive.AllocFileChain(0), 0u);

  UseAllBut(v.drive.volume.vfatImage, v.geometry.vfatClusters, {5, 6, 30});
  EXPECT_EQ(v.drive.AllocVideoChain(5), 5u) << "fewer free than wanted: a shorter chain";
  EXPECT_EQ(Walk(v.drive.volume.vfatImage, 5), (std::vector<uint32_t>{5, 6, 30}));
}

TEST(ChainAlloc, EntriesWithTopBitsButNoLinkCountAsFree) {
  ChainVolume v;
  UseAllBut(v.drive.volume.vfatImage, v.geometry.vfatClusters, {});
  v.drive.volume.vfatImage[20] = 0x30000000;
  v.drive.volume.vfatImage[21] = 0x10000005;  // a free-run link: low bits set, so in use for allocation
  EXPECT_EQ(v.drive.AllocVideoChain(2), 20u);
  EXPECT_EQ(v.drive.volume.vfatImage[20], kEnd);
  EXPECT_EQ(v.drive.volume.vfatImage[21], 0x10000005u);
}

// File clusters only from the file area: c - 2 < min(FFAT clusters, (video start - data start) / 64).
TEST(ChainAlloc, FileChainsStopBeforeTheVideoStart) {
  struct Case {
    uint32_t ffatClusters, videoOffsetSectors, wanted, expectedLast;
  } cases[] = {
      {512, 20 * 64, 50, 21},       // file area of 20 clusters: 2..21
      {512, 20 * 64 + 63, 50, 21},  // cluster 22 would straddle the video start
      {10, 20 * 64, 50, 11},        // FFAT smaller than the area
      {512, 0, 5, 0},               // no file area at all
  };
  for (const Case& c : cases) {
    ChainVolume v;
    v.drive.volume.ffatClusters = c.ffatClusters;
    v.drive.volume.lbaVideo = kLbaData + c.videoOffsetSectors;
    uint32_t first = v.drive.AllocFileChain(c.wanted);
    std::vector<uint32_t> chain = Walk(v.drive.volume.ffatImage, first);
    SCOPED_TRACE(c.videoOffsetSectors);
    if (c.expectedLast == 0) {
      EXPECT_EQ(first, 0u);
      continue;
    }
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.front(), 2u);
    EXPECT_EQ(chain.back(), c.expectedLast);
    EXPECT_EQ(chain.size(), c.expectedLast - 1);
    for (size_t e = c.expectedLast + 1; e < v.drive.volume.ffatImage.size(); ++e)
      ASSERT_EQ(v.drive.volume.ffatImage[e], 0u) << "entry " << e << " lies in the video region";
  }
}

// Video clusters are 2 .. VFAT clusters - 1; entries VFAT clusters and + 1 exist but lie past the end.
TEST(ChainAlloc, VideoChainsStayInsideTheVideoRegion) {
  Geometry g;
  g.vfatClusters = 12;
  ChainVolume v(g);
  ASSERT_GE(v.drive.volume.vfatImage.size(), 14u);
  uint32_t first = v.drive.AllocVideoChain(100);
  EXPECT_EQ(Walk(v.drive.volume.vfatImage, first), Runs({{2, 11}}));
  EXPECT_EQ(v.drive.volume.vfatImage[12], 0u);
  EXPECT_EQ(v.drive.volume.vfatImage[13], 0u);
  EXPECT_EQ(v.drive.AllocVideoChain(1), 0u);
}

TEST(ChainAlloc, TruncateKeepsTheFirstClustersAndFreesTheRest) {
  struct Case {
    uint32_t keep;
    std::vector<uint32_t> kept;
  } cases[] = {{2, {5, 6}}, {0, {}}, {1, {5}}, {4, {5, 6, 7, 8}}, {9, {5, 6, 7, 8}}};
  for (const Case& c : cases) {
    ChainVolume v;
    Link(v.drive.volume.ffatImage, {5, 6, 7, 8});
    v.drive.TruncateFileChain(5, c.keep);
    SCOPED_TRACE(c.keep);
    for (uint32_t cl = 5; cl <= 8; ++cl) {
      bool kept = std::find(c.kept.begin(), c.kept.end(), cl) != c.kept.end();
      uint32_t expected = !kept ? 0 : (cl == c.kept.back() ? kEnd : cl + 1);
      EXPECT_EQ(v.drive.volume.ffatImage[cl], expected) << "cluster " << cl;
    }
  }
}

TEST(ChainAlloc, FreeingEndsOnLoopsAndLinksOutsideTheTable) {
  ChainVolume v;
  Link(v.drive.volume.ffatImage, {4, 5, 6});
  v.drive.volume.ffatImage[6] = 0x20000004;  // loops back to 4 (top bits ignored)
  v.drive.FreeFileChain(4);
  EXPECT_EQ(v.drive.volume.ffatImage[4] | v.drive.volume.ffatImage[5] | v.drive.volume.ffatImage[6], 0u);

  Link(v.drive.volume.vfatImage, {3, 4});
  v.drive.volume.vfatImage[4] = v.geometry.vfatClusters;  // first entry past the video region
  v.drive.volume.vfatImage[v.geometry.vfatClusters] = 0x0000ABCD;
  v.drive.FreeVideoChain(3);
  EXPECT_EQ(v.drive.volume.vfatImage[3], 0u);
  EXPECT_EQ(v.drive.volume.vfatImage[4], 0u);
  EXPECT_EQ(v.drive.volume.vfatImage[v.geometry.vfatClusters], 0x0000ABCDu) << "past the video region: left alone";

  // A loop inside the kept part of a truncation ends after at most FFAT clusters steps.
  Link(v.drive.volume.ffatImage, {10, 11});
  v.drive.volume.ffatImage[11] = 10;
  v.drive.TruncateFileChain(10, 1000);
  EXPECT_EQ(v.drive.volume.ffatImage[10], 11u);
}

TEST(ChainAlloc, VideoChainLengthIsZeroWhenTheChainLeavesTheTable) {
  struct Case {
    const char* name;
    std::vector<uint32_t> chain;
    uint32_t lastLink;
    uint32_t expected;
  } cases[] = {
      {"ends", {4, 5, 9}, kEnd, 3},
      {"ends, top bits set", {4, 5, 9}, 0xF0000000 | kEnd, 3},
      {"link past the table", {4, 5, 9}, 64, 0},
      {"link to entry 1", {4, 5, 9}, 1, 0},
      {"0 link", {4, 5, 9}, 0, 3},
      {"loop", {4, 5, 9}, 4, 64},  // stops after VFAT clusters steps
  };
  for (const Case& c : cases) {
    ChainVolume v;
    Link(v.drive.volume.vfatImage, c.chain);
    v.drive.volume.vfatImage[c.chain.back()] = c.lastLink;
    EXPECT_EQ(v.drive.GetVFatChainLen(c.chain.front()), c.expected) << c.name;
  }
  ChainVolume v;
  EXPECT_EQ(v.drive.GetVFatChainLen(0), 0u);
  EXPECT_EQ(v.drive.GetVFatChainLen(kEnd), 0u);
}

TEST(ChainAlloc, FileChainLengthIsLoggedLinkByLinkAndBounded) {
  ChainVolume v;
  Link(v.drive.volume.ffatImage, {5, 6, 9});
  {
    LogCapture log;
    EXPECT_EQ(v.drive.GetFFatChainLen(5), 3u);
    EXPECT_EQ(log.Text(),
              "GetFFatChainLen ulClust=00000005\n  -> 00000006\n  -> 00000009\n  -> 0fffffff\nulLen=00000003\n");
  }
  v.drive.volume.ffatImage[9] = 0x10000005;  // loop, top bits ignored: each cluster counts once
  {
    LogCapture log;
    EXPECT_EQ(v.drive.GetFFatChainLen(5), 3u);
    EXPECT_NE(log.Text().find("FFAT chain loops back to 00000005 after 3 clusters"), std::string::npos);
  }
  v.drive.volume.ffatImage[9] = v.drive.volume.ffatClusters + 2;  // leaves the table
  EXPECT_EQ(v.drive.GetFFatChainLen(5), 3u);
  EXPECT_EQ(v.drive.GetFFatChainLen(1), 0u);
}

// A model of the tables allocating by a plain scan from cluster 2 every time.
struct NaiveTable {
  std::vector<uint32_t> t;
  uint32_t end;
  uint32_t Alloc(uint32_t n) {
    if (n == 0) return 0;
    uint32_t first = 0, prev = 0, got = 0;
    for (uint32_t c = 2; c < end && got < n; ++c) {
      if ((t[c] & 0x0FFFFFFF) != 0) continue;
      if (first == 0)
        first = c;
      else
        t[prev] = c;
      prev = c;
      ++got;
    }
    if (prev) t[prev] = kEnd;
    return first;
  }
  void Free(uint32_t c) {
    while (c >= 2 && c < end) {
      uint32_t next = t[c] & 0x0FFFFFFF;
      t[c] = 0;
      c = next;
    }
  }
};

TEST(ChainAlloc, RandomSequencesAllocateExactlyLikeAPlainScan) {
  for (bool video : {false, true}) {
    Geometry g;
    g.ffatClusters = 3000;
    g.fileAreaClusters = 2500;
    g.vfatClusters = 2000;
    ChainVolume v(g);
    std::vector<uint32_t>& table = video ? v.drive.volume.vfatImage : v.drive.volume.ffatImage;
    for (uint32_t c = 2; c < 40; ++c) table[c] = 0x0FFFFFF7;  // reserved clusters
    NaiveTable model{table, video ? g.vfatClusters : 2 + g.fileAreaClusters};
    std::mt19937 random(video ? 7 : 3);
    std::vector<uint32_t> chains;
    for (int step = 0; step < 4000; ++step) {
      int op = random() % 10;
      if (op < 5 || chains.empty()) {
        uint32_t n = 1 + random() % 40;
        uint32_t got = video ? v.drive.AllocVideoChain(n) : v.drive.AllocFileChain(n);
        ASSERT_EQ(got, model.Alloc(n)) << "step " << step;
        if (got) chains.push_back(got);
      } else if (op < 8 || (op == 8 && video)) {
        size_t i = random() % chains.size();
        video ? v.drive.FreeVideoChain(chains[i]) : v.drive.FreeFileChain(chains[i]);
        model.Free(chains[i]);
        chains.erase(chains.begin() + static_cast<long>(i));
      } else if (op == 8) {
        size_t i = random() % chains.size();
        uint32_t keep = 1 + random() % 20;
        v.drive.TruncateFileChain(chains[i], keep);
        std::vector<uint32_t> c = Walk(model.t, chains[i]);
        for (size_t k = 0; k < c.size(); ++k) model.t[c[k]] = k + 1 < keep ? model.t[c[k]] : (k + 1 == keep ? kEnd : 0);
      } else {
        // A table rebuilt in place, as a fresh destination build does.
        table.assign(table.size(), 0);
        model.t.assign(table.size(), 0);
        chains.clear();
      }
      ASSERT_EQ(table, model.t) << "step " << step;
    }
  }
}
