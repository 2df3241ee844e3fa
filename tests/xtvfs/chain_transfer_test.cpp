// SPDX-License-Identifier: GPL-3.0-or-later
// Reading, writing and copying files along FFAT chains: run-sized transfers, exact bytes, and
// no transfer to a wild cluster number when a chain is broken or of the wrong length.
#include "xtvfs/chain_fixture.h"
#include "xtvfs/JobBuffers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace chaintest;

namespace {

// Runs the file-chain calls R_FFatChain, W_FFatChain and C_FFatChain against volumes held in
// memory. A test links cluster numbers in ffatImage, makes one or two calls, then judges them by
// the return value, the bytes on the memory disk, the transfers recorded by the fault layer and,
// in some tests, the run log. Broken chains are made by overwriting an entry after Link has set
// its end mark, so that step must follow Link. LogCapture has to exist before the call whose lines
// are looked for. A file cluster is 64 sectors of 512 bytes, hence 32768.
constexpr size_t kCluster = 32768;

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> bytes(n);
  std::mt19937 random(seed);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// No transfer may land before the data region (the boot record and the FFAT live there).
void ExpectNoWildTransfer(const ChainVolume& v) {
  for (const auto& t : v.io->Transfers()) EXPECT_GE(t.lba, kLbaData) << (t.write ? "write" : "read") << " at " << t.lba;
}

// Keeps the order in which the writes were issued. A file cluster is 64 sectors, so a count of 192
// stands for three clusters moved in one transfer.
std::vector<uint32_t> WrittenSectorCounts(const ChainVolume& v) {
  std::vector<uint32_t> counts;
  for (const auto& t : v.io->Transfers())
    if (t.write) counts.push_back(t.sectors);
  return counts;
}

}  // namespace

TEST(ChainTransfer, WriteAndReadGoRunByRunAlongTheChain) {
  ChainVolume v;
  // Three runs: 5 to 7, 20 alone, and 30 to 31. They give writes of 3, 1 and 2 clusters, which are
  // the 192, 64 and 128 sectors expected below.
  std::vector<uint32_t> chain = {5, 6, 7, 20, 30, 31};
  Link(v.drive.volume.ffatImage, chain);
  std::vector<uint8_t> data = RandomBytes(chain.size() * kCluster, 1);
  LogCapture log;
  EXPECT_EQ(v.drive.W_FFatChain(5, data.data(), 6), 5u);
  EXPECT_EQ(WrittenSectorCounts(v), (std::vector<uint32_t>{192, 64, 128}));
  // Compares with the raw disk memory, not with a read through the drive, so a mistake shared by
  // the read and write walks could not cancel out.
  for (size_t i = 0; i < chain.size(); ++i)
    EXPECT_EQ(memcmp(v.FileCluster(chain[i]), data.data() + i * kCluster, kCluster), 0) << "cluster " << chain[i];

  std::vector<uint8_t> back(data.size());
  // The count covers the whole chain, so the result is the end mark found in the entry of cluster
  // 31.
  EXPECT_EQ(v.drive.R_FFatChain(5, back.data(), 6), kEnd);
  EXPECT_EQ(back, data);
  EXPECT_TRUE(log.Contains("   W_FFatChain clust=5 count=6\n"));
  EXPECT_TRUE(log.Contains("   R_FFatChain clust=5 count=6\n"));
}

// R_FFatChain returns the link that follows the last cluster it read. With a count of 2 it reads 5
// and 6 and returns 7, from where a caller could go on. The end mark comes back without its top
// four bits, so an entry of 0xFFFFFFFF still yields kEnd. A link that cannot be followed yields 0,
// which keeps a broken chain distinct from a finished one.
TEST(ChainTransfer, ReadResultTellsWhereTheChainStands) {
  struct Case {
    const char* name;
    uint32_t lastLink;  // link of cluster 20, the chain being 5, 6, 7, 20
    uint32_t count;
    uint32_t expected;
  } cases[] = {
      {"part of the chain", kEnd, 2, 7},
      {"whole chain", kEnd, 4, kEnd},
      {"whole chain, top bits set", 0xF0000000 | kEnd, 4, kEnd},
      {"more than the chain", kEnd, 9, kEnd},
      {"breaks off with a 0 link", 0, 6, 0},
      {"leaves the table", 0x00FFFFFF, 6, 0},
      {"links to cluster 1", 1, 6, 0},
  };
  for (const Case& c : cases) {
    ChainVolume v;
    Link(v.drive.volume.ffatImage, {5, 6, 7, 20});
    // Replaces the end mark that Link has just put into entry 20.
    v.drive.volume.ffatImage[20] = c.lastLink;
    // Nine clusters match the largest count in the cases, so the buffer has room even if a read
    // filled the full count.
    std::vector<uint8_t> buffer(9 * kCluster);
    EXPECT_EQ(v.drive.R_FFatChain(5, buffer.data(), c.count), c.expected) << c.name;
    ExpectNoWildTransfer(v);
  }
}

TEST(ChainTransfer, WriteOntoABrokenChainFailsWithoutWritingOutsideTheData) {
  // Four clusters are to be written but two are linked, so the write has to follow the bad link of
  // cluster 6. 0x00FFFFFF lies far beyond this volume's 512 clusters.
  for (uint32_t badLink : {0u, 1u, 0x00FFFFFFu}) {
    ChainVolume v;
    Link(v.drive.volume.ffatImage, {5, 6});
    v.drive.volume.ffatImage[6] = badLink;
    std::vector<uint8_t> data = RandomBytes(4 * kCluster, 2);
    EXPECT_EQ(v.drive.W_FFatChain(5, data.data(), 4), 0u) << badLink;
    ExpectNoWildTransfer(v);
  }
}

class ChainCopy : public ::testing::Test {
 protected:
  // The file area holds clusters 2 to 1001, enough for the runs up to 999 used below. Three VFAT
  // entries leave a single video cluster, which keeps the memory disk small.
  static Geometry Large() {
    Geometry g;
    g.ffatClusters = 1200;
    g.fileAreaClusters = 1000;
    g.vfatClusters = 3;
    return g;
  }
  CJobBuffers buffers;
  // Random source content makes a cluster copied to the wrong place show up in the comparison.
  ChainVolume source{Large(), true, 11};
  ChainVolume destination{Large(), false};
};

// 900 clusters take three batches of the 376-cluster buffer; neither chain's runs line up.
TEST_F(ChainCopy, CopiesEveryClusterInChainOrder) {
  std::vector<uint32_t> a = Runs({{600, 899}, {10, 309}, {910, 999}, {320, 529}});
  std::vector<uint32_t> d = Runs({{100, 349}, {2, 51}, {400, 999}});
  ASSERT_EQ(a.size(), 900u);
  ASSERT_EQ(d.size(), 900u);
  Link(source.drive.volume.ffatImage, a);
  Link(destination.drive.volume.ffatImage, d);
  LogCapture log;
  EXPECT_EQ(source.drive.C_FFatChain(600, destination.drive, 100, buffers), 100u);
  for (size_t i = 0; i < a.size(); ++i)
    ASSERT_EQ(memcmp(destination.FileCluster(d[i]), source.FileCluster(a[i]), kCluster), 0) << "cluster " << i;
  EXPECT_TRUE(log.Contains("  C_FFatChain sour=600 dest=100\n"));
  // Each transfer covers a whole run, cut only at the buffer's 376 clusters.
  for (const auto& t : destination.io->Transfers()) EXPECT_LE(t.sectors, 376u * 64);
  // The batches are 376, 376 and 148 clusters. The first fills 100 to 349, 2 to 51 and 400 to 475,
  // the second 476 to 851, the third 852 to 999: five writes in total.
  EXPECT_EQ(WrittenSectorCounts(destination).size(), 5u);  // 250, 50, 76 | 376 | 148
}

// The log line names the side whose end mark was not reached when the copy stopped. With 400
// source clusters onto 390 the source still has clusters left, so the line blames the source,
// although the destination is the short one.
TEST_F(ChainCopy, ChainsOfDifferentLengthFailWithTheirLogLine) {
  struct Case {
    const char* name;
    std::vector<uint32_t> a, d;
    bool loop;
    const char* line;
  } cases[] = {
      {"destination shorter", Runs({{10, 409}}), Runs({{10, 399}}), false,
       "Failed to find end of FFAT chain on source file\n"},
      {"destination longer", Runs({{10, 399}}), Runs({{10, 409}}), false,
       "Failed to find end of FFAT chain on destination file\n"},
      {"source loops", Runs({{10, 19}}), Runs({{10, 899}}), true, "Failed to find end of FFAT chain on source file\n"},
  };
  for (const Case& c : cases) {
    // New volumes for each case, in place of the fixture's pair, start with empty tables and no
    // recorded transfers. The job buffers are shared between the cases.
    ChainVolume s{Large(), true, 5};
    ChainVolume t{Large(), false};
    Link(s.drive.volume.ffatImage, c.a);
    Link(t.drive.volume.ffatImage, c.d);
    // Points cluster 19 back to 10, so the source chain has no end mark at all.
    if (c.loop) s.drive.volume.ffatImage[c.a.back()] = c.a.front();
    LogCapture log;
    EXPECT_EQ(s.drive.C_FFatChain(c.a.front(), t.drive, c.d.front(), buffers), 0u) << c.name;
    EXPECT_TRUE(log.Contains(c.line)) << c.name << "\n" << log.Text();
    ExpectNoWildTransfer(t);
  }
}

// A 0 link counts as running out of destination clusters: 10 of 20 have a place, and the log line
// is the same as for a destination chain that is properly ended but too short.
TEST_F(ChainCopy, ABrokenDestinationLinkEndsTheChain) {
  Link(source.drive.volume.ffatImage, Runs({{10, 29}}));
  Link(destination.drive.volume.ffatImage, Runs({{10, 19}}));
  destination.drive.volume.ffatImage[19] = 0;  // breaks off after 10 clusters
  LogCapture log;
  EXPECT_EQ(source.drive.C_FFatChain(10, destination.drive, 10, buffers), 0u);
  EXPECT_TRUE(log.Contains("Failed to find end of FFAT chain on source file\n"));
  ExpectNoWildTransfer(destination);
}
