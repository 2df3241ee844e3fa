// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: an unusable extent file accepted (or a good one refused), a recording sized wrongly, the
// byte order left changed, or a written extent file pointing at the wrong sectors.
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "MemoryVolume.h"
#include "PlannerImage.h"
#include "ScriptedPrompt.h"
#include "planner/ExtentFile.h"
#include "planner/PlannerFormat.h"

using fixture::MakeExtentFile;

namespace {

using Records = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr uint32_t kEnd = 0x200000;
// Video clusters count from 2 and take 3008 sectors here, so cluster 5 begins 3 x 3008 = 9024
// sectors after the first, at 0x12340.
constexpr uint32_t A = 0x10000 + 3008 * 3;  // video cluster 5 on the default memory volume

// The records written in one order (big or not) and checked as read in another.
bool Check(const Records& records, uint64_t expected, bool big = false, ByteOrder order = ByteOrderLittle) {
  // The count handed on is in records, not bytes. An expected address of 0 turns off the
  // comparison with the video cluster.
  std::vector<uint8_t> bytes = MakeExtentFile(records, big);
  return CheckExtentTable(bytes.data(), static_cast<uint32_t>(records.size()), expected, kEnd, order);
}

TEST(ExtentTable, ChecksEachCondition) {
  // A table passes with two or more records, addresses below the end, positions that do not fall
  // from record 1 on, and a last position above the first. Record 1 may lie below record 0:
  // positions 500, 100, 1000 pass, while 0, 300, 200 do not.
  struct Case {
    const char* what;
    Records records;
    uint64_t expected;
    bool pass;
  } cases[] = {
      {"two records", {{0, A}, {30000, A + 30000}}, A, true},
      {"one record", {{0, A}}, A, false},
      {"first address at the end", {{0, kEnd}, {30000, A}}, 0, false},
      {"later address at the end", {{0, A}, {100, A + 100}, {200, kEnd}}, 0, false},
      {"last address just below the end", {{0, A}, {200, kEnd - 1}}, 0, true},
      {"positions decrease after record 1", {{0, A}, {300, A + 300}, {200, A + 400}}, 0, false},
      {"record 1 only needs position 0 or more", {{500, A}, {100, A + 100}, {1000, A + 500}}, 0, true},
      {"no length", {{700, A}, {700, A + 700}}, 0, false},
      {"last before first", {{700, A}, {600, A + 700}}, 0, false},
      {"wrong first address", {{0, A}, {30000, A + 30000}}, A + 1, false},
      {"no address check without a video cluster", {{0, A + 77}, {30000, A + 30000}}, 0, true},
      // The base lies in piece 1 when record 1 does not pass it: checked against record 1's address.
      {"base inside a later piece", {{0x100, 0x5000}, {0x100, A}, {0x9000, A + 0x8F00}}, A, true},
      {"base inside a later piece, wrong", {{0x100, A}, {0x100, 0x5000}, {0x9000, A + 0x8F00}}, A, false},
      {"base past a piece start", {{0x180, 0x5000}, {0x100, A}, {0x9000, A + 0x8F00}}, A + 0x80, true},
  };
  // In the last case the base is record 0's position, 0x180. Record 1 starts at 0x100, not past
  // the base, so the base lies 0x80 into piece 1 and its address is A + 0x80; record 0's own
  // address is not the one compared.
  for (const Case& c : cases) EXPECT_EQ(Check(c.records, c.expected, false, ByteOrderLittle), c.pass) << c.what;
}

// The address limit is what tells the orders apart: A is 0x00012340, and read the other way round
// it becomes 0x40230100, far above kEnd.
TEST(ExtentTable, ReadsInTheCurrentByteOrder) {
  Records good = {{0, A}, {30000, A + 30000}};
  EXPECT_TRUE(Check(good, A, true, ByteOrderBig));
  EXPECT_FALSE(Check(good, A, false, ByteOrderBig));
  EXPECT_TRUE(Check(good, A, false, ByteOrderLittle));
  EXPECT_FALSE(Check(good, A, true, ByteOrderLittle));
}

struct Parsed {
  uint32_t length, videoCluster, base;
};

// The size is passed apart from the bytes, so a test can claim a length the file does not have.
Parsed Parse(CMemoryVolume& volume, const std::vector<uint8_t>& bytes, uint32_t size, uint32_t videoCluster,
             bool repair = false) {
  uint32_t cluster = volume.AddFile(bytes);
  // The base starts as 0xDEAD so that one left unwritten cannot pass for the 0x100 a test expects.
  Parsed p{0, videoCluster, 0xDEAD};
  p.length = ParseExtentFile(repair, cluster, volume, size, p.videoCluster, 77, p.base);
  return p;
}

// The length is the last position less the first, (0x100 + 5000) - 0x100 = 5000, and the base is
// the first position.
TEST(ParseExtent, GivesLengthAndBasePosition) {
  for (bool big : {false, true}) {
    CMemoryVolume volume;
    volume.LinkVideoChain({5, 6});
    volume.Drive().planner.dataByteOrder = big ? ByteOrderBig : ByteOrderLittle;
    LogCapture log;
    std::vector<uint8_t> bytes = MakeExtentFile({{0x100, A}, {0x100 + 5000, A + 5000}}, big);
    Parsed p = Parse(volume, bytes, 16, 5);
    EXPECT_EQ(p.length, 5000u);
    EXPECT_EQ(p.base, 0x100u);
    EXPECT_TRUE(log.Has("\nParsing extent file...\n  FAT=0000004d\n"));
    EXPECT_TRUE(log.Has(big ? "Auto detected big endian\n" : "Auto detected little endian\n"));
    EXPECT_EQ(volume.Drive().planner.dataByteOrder, big ? ByteOrderBig : ByteOrderLittle);
  }
}

// The content is good each time and only the claimed size changes. 12 is no multiple of the 8-byte
// record; 32776 is, but the one-cluster chain holds 32768; 8 passes the length test and fails
// later, because a table needs two records.
TEST(ParseExtent, RejectsUnusableFiles) {
  std::vector<uint8_t> good = MakeExtentFile({{0, A}, {5000, A + 5000}}, false);
  struct Case {
    const char* what;
    uint32_t size;
    const char* logLine;
  } cases[] = {
      {"empty", 0, "The length of the extent file indicates a corrupt file.\n"},
      {"not whole records", 12, "The length of the extent file indicates a corrupt file.\n"},
      {"more than the chain holds", 32768 + 8, "The length of the extent file indicates a corrupt file.\n"},
      {"a single record", 8, "Endian auto detect failed!\n"},
  };
  for (const Case& c : cases) {
    CMemoryVolume volume;
    volume.Drive().planner.dataByteOrder = ByteOrderLittle;
    LogCapture log;
    EXPECT_EQ(Parse(volume, good, c.size, 5).length, 0u) << c.what;
    EXPECT_TRUE(log.Has(c.logLine)) << c.what;
    EXPECT_EQ(volume.Drive().planner.dataByteOrder, ByteOrderLittle);
  }
}

TEST(ParseExtent, FailedCheckDumpsTheRecordsAndAsksOnlyWhenRepairing) {
  // A + 3008 is where cluster 6 begins, so the table is well formed but does not fit a stream that
  // starts in cluster 5, in either byte order.
  std::vector<uint8_t> wrongPlace = MakeExtentFile({{0, A + 3008}, {5000, A + 8008}}, false);
  for (bool repair : {false, true}) {
    CMemoryVolume volume;
    volume.Drive().planner.dataByteOrder = ByteOrderLittle;
    ScriptedPrompt prompt;
    prompt.Bind(volume.Drive());
    LogCapture log;
    EXPECT_EQ(Parse(volume, wrongPlace, 16, 5, repair).length, 0u);
    char line[96];
    snprintf(line, sizeof line, "Video cluster=00000005 Video LBA=%08x End=%08x\n", A, kEnd);
    EXPECT_TRUE(log.Has(line)) << log.Text();
    EXPECT_TRUE(log.Has("Dump of EXT file:\n00000000: 00 00 00 00 00 2f 01 00 88 13 00 00"));
    ASSERT_EQ(prompt.Count(), repair ? 1u : 0u);
    if (repair) {
      EXPECT_EQ(prompt.Boxes()[0].text, "Can not determine Endian format, or VC2 incorrect!");
      EXPECT_EQ(prompt.Boxes()[0].style, 0u);
    }
  }
  // The same file is fine when the stream has no video cluster to check against.
  CMemoryVolume volume;
  volume.Drive().planner.dataByteOrder = ByteOrderLittle;
  // Cluster 1 lies below the first cluster number, 2, so there is no address to compare and the
  // length comes back.
  EXPECT_EQ(Parse(volume, wrongPlace, 16, 1).length, 5000u);
}

TEST(ParseExtent, UnreadableChainGivesZero) {
  CMemoryVolume volume;
  volume.Drive().planner.dataByteOrder = ByteOrderLittle;
  uint32_t cluster = volume.AddFile(MakeExtentFile({{0, A}, {5000, A + 5000}}, false));
  // Size, records and video cluster are all good, which leaves the failed read as the only reason
  // for the 0.
  volume.FailRead(cluster);
  uint32_t videoCluster = 5, base = 0;
  EXPECT_EQ(ParseExtentFile(false, cluster, volume, 16, videoCluster, 0, base), 0u);
}

TEST(ParseExtent, LeavesTheByteOrderAsItFoundIt) {
  CMemoryVolume volume;
  std::vector<uint8_t> bytes = MakeExtentFile({{0, A}, {5000, A + 5000}}, false);
  for (ByteOrder order : {ByteOrderUnknown, ByteOrderLittle, ByteOrderBig}) {
    volume.Drive().planner.dataByteOrder = order;
    // Size 16 gets as far as the order detection and size 12 is refused before it; both ways out
    // must leave the order as set, ByteOrderUnknown included.
    Parse(volume, bytes, 16, 5);
    Parse(volume, bytes, 12, 5);
    EXPECT_EQ(volume.Drive().planner.dataByteOrder, order);
  }
}

TEST(CreateExtent, WritesOnePieceForTheCopiedRecording) {
  for (bool big : {false, true}) {
    CMemoryVolume volume;
    volume.Drive().planner.dataByteOrder = big ? ByteOrderBig : ByteOrderLittle;
    LogCapture log;
    uint32_t cluster = CreateExtentFile(5, 9024, 0x100, volume);
    ASSERT_NE(cluster, 0u);
    EXPECT_EQ(volume.Ffat()[cluster], kChainEnd);
    const std::vector<uint8_t>& bytes = volume.ClusterBytes(cluster);
    // The first record ties base 0x100 to cluster 5's address, 0x10000 + 9024. The second adds the
    // length, also 9024, to both position and address.
    std::vector<uint8_t> expected = MakeExtentFile({{0x100, 0x10000 + 9024}, {0x100 + 9024, 0x10000 + 18048}}, big);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
    EXPECT_TRUE(std::all_of(bytes.begin() + 16, bytes.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(log.Has(big ? "00000000: 00 00 01 00 00 01 23 40 " : "00000000: 00 01 00 00 40 23 01 00 "));
    EXPECT_TRUE(log.Has("00000008: "));
  }
}

TEST(CreateExtent, FailureLeavesNothingAllocated) {
  CMemoryVolume volume;
  volume.Drive().planner.dataByteOrder = ByteOrderLittle;
  std::vector<uint32_t> before = volume.Ffat();
  volume.FailWrites(true);
  EXPECT_EQ(CreateExtentFile(5, 9024, 0x100, volume), 0u);
  // The whole table is compared, so a cluster taken before the failed write and not given back
  // would show.
  EXPECT_EQ(volume.Ffat(), before);
  // A full table: nothing to allocate.
  CMemoryVolume full(8);
  full.Drive().planner.dataByteOrder = ByteOrderLittle;
  // Cluster numbers start at 2, so marking every entry from there on leaves none free.
  for (uint32_t c = 2; c < full.Ffat().size(); ++c) full.Ffat()[c] = kChainEnd;
  EXPECT_EQ(CreateExtentFile(5, 9024, 0x100, full), 0u);
}

}  // namespace
