// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a part-cluster read of a directory or extent file returns other bytes than the whole
// cluster holds, reads outside the asked sectors, loses its trace lines on a retry, or a chain
// walk past its short list misses a loop.
#include "xtvfs/chain_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

using namespace chaintest;

namespace {

std::string ReadTrace(uint32_t cluster, uint32_t first, uint32_t count, uint64_t lba) {
  char text[160];
  snprintf(text, sizeof text, "   R_FFatSectors clust=%u sector=%u count=%u\n     R_LBA lba=%08x len=%08x\n", cluster,
           first, count, static_cast<unsigned>(lba), count);
  return text;
}

TEST(FileSectors, ReadsExactlyTheSectorsAskedForInOneTransfer) {
  struct Case {
    uint32_t first, count;
  } cases[] = {{0, 1}, {0, 64}, {1, 63}, {63, 1}, {10, 7}};
  for (const Case& c : cases) {
    ChainVolume v(Geometry(), true, 7);
    LogCapture log;
    std::vector<uint8_t> got(size_t(c.count) * 512);
    ASSERT_EQ(v.drive.R_FFatSectors(5, c.first, c.count, got.data()), c.count * 512) << c.first << "+" << c.count;
    EXPECT_EQ(memcmp(got.data(), v.FileCluster(5) + size_t(c.first) * 512, got.size()), 0);
    auto transfers = v.io->Transfers();
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].lba, v.FileLba(5) + c.first);
    EXPECT_EQ(transfers[0].sectors, c.count);
    EXPECT_EQ(log.Text(), ReadTrace(5, c.first, c.count, v.FileLba(5) + c.first));
  }
}

TEST(FileSectors, RefusesClustersOutsideTheTableAndRangesOutsideTheCluster) {
  struct Case {
    const char* what;
    uint32_t cluster, first, count;
  } cases[] = {{"cluster 0", 0, 0, 1},          {"cluster 1", 1, 0, 1},
               {"past the table", 514, 0, 1},  {"chain end", kEnd, 0, 1},
               {"no sectors", 5, 0, 0},        {"first past the cluster", 5, 64, 1},
               {"runs past the cluster", 5, 60, 5}};
  for (const Case& c : cases) {
    ChainVolume v;
    std::vector<uint8_t> got(64 * 512);
    EXPECT_EQ(v.drive.R_FFatSectors(c.cluster, c.first, c.count, got.data()), 0u) << c.what;
    EXPECT_TRUE(v.io->Transfers().empty()) << c.what;
  }
}

TEST(FileSectors, SectorsOutsideTheReadAreNeverTouchedAndAFailedReadIsSplitAndLogged) {
  ChainVolume v(Geometry(), true, 3);
  // A bad sector later in the cluster: a read of the first sectors does not meet it.
  v.io->AddBadReadSector(v.FileLba(5) + 20);
  std::vector<uint8_t> got(4 * 512);
  EXPECT_EQ(v.drive.R_FFatSectors(5, 0, 4, got.data()), 4u * 512);
  EXPECT_EQ(memcmp(got.data(), v.FileCluster(5), got.size()), 0);
  v.io->ClearFaults();
  v.io->ClearTransfers();

  // One failure inside the range: the transfer is halved and both halves read; every attempt
  // keeps its R_LBA line.
  v.io->AddBadReadSector(v.FileLba(6) + 1, 1);
  LogCapture log;
  EXPECT_EQ(v.drive.R_FFatSectors(6, 0, 4, got.data()), 4u * 512);
  EXPECT_EQ(memcmp(got.data(), v.FileCluster(6), got.size()), 0);
  std::string text = log.Text();
  EXPECT_EQ(text.find(ReadTrace(6, 0, 4, v.FileLba(6))), 0u) << text;
  char half[64];
  snprintf(half, sizeof half, "     R_LBA lba=%08x len=00000002\n", static_cast<unsigned>(v.FileLba(6) + 2));
  EXPECT_NE(text.find(half), std::string::npos) << text;
  size_t lines = 0;
  for (size_t at = text.find("R_LBA"); at != std::string::npos; at = text.find("R_LBA", at + 1)) ++lines;
  EXPECT_EQ(lines, 3u) << text;
}

TEST(FileSectors, ChainLengthFindsLoopsBeforeAndAfterItsShortList) {
  struct Case {
    const char* what;
    uint32_t length;     // clusters 10 .. 10 + length - 1
    uint32_t loopsTo;    // the last cluster's link
    const char* logged;  // the loop line
  } cases[] = {
      {"short chain back to its start", 10, 10, "FFAT chain loops back to 0000000a after 10 clusters\n"},
      {"64 clusters back to the 64th", 64, 73, "FFAT chain loops back to 00000049 after 64 clusters\n"},
      {"long chain back into the short list", 100, 30, "FFAT chain loops back to 0000001e after 100 clusters\n"},
      {"long chain back past the short list", 100, 105, "FFAT chain loops back to 00000069 after 100 clusters\n"},
  };
  for (const Case& c : cases) {
    ChainVolume v;
    std::vector<uint32_t> chain;
    for (uint32_t i = 0; i < c.length; ++i) chain.push_back(10 + i);
    Link(v.drive.volume.ffatImage, chain);
    v.drive.volume.ffatImage[chain.back()] = c.loopsTo;
    LogCapture log;
    EXPECT_EQ(v.drive.GetFFatChainLen(10), c.length) << c.what;
    std::string text = log.Text();
    EXPECT_NE(text.find(c.logged), std::string::npos) << c.what << "\n" << text;
    // Every link is still logged, in order, before the loop line.
    char last[32];
    snprintf(last, sizeof last, "  -> %08x\n", c.loopsTo);
    EXPECT_LT(text.find(last), text.find(c.logged)) << c.what;
    char end[32];
    snprintf(end, sizeof end, "ulLen=%08x\n", c.length);
    ASSERT_GE(text.size(), strlen(end));
    EXPECT_EQ(text.substr(text.size() - strlen(end)), end) << c.what;
  }
}

}  // namespace
