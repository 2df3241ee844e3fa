// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a destination volume built with wrong tables, a broken free-run list, misplaced boot,
// FSInfo or XFS0 copies, or a build that loops or crashes on a full or huge disk.
#include "FailingAllocations.h"
#include "VolumeTestUtil.h"

#include "app/RunLog.h"
#include "app/Endian.h"
#include "xtvfs/VolumeBuild.h"
#include "xtvfs/VolumeFormat.h"

#include <gtest/gtest.h>


#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// The destination of the 160 GB example, sized but not yet written.
void SizeExampleDestination(CXtvDrive& d) {
  d.volume.partitionStart = 63;
  d.volume.partitionEnd = d.volume.diskSize = 312581808;
  d.BuildBootRecord();
}

TEST(CalcDriveInfo, FreshTablesAndTheLayoutLog) {
  RunLogCapture log;
  CXtvDrive d;
  SizeExampleDestination(d);
  ASSERT_TRUE(d.CalcDriveInfo());
  EXPECT_FALSE(d.volume.totalSectorsCorrected);
  // Only the file area's entries: 2,009 of the 38,153 sectors cover the file area of the layout with
  // the largest file area base (10,276,351 sectors: 257,054 clusters and entries 0 and 1).
  ASSERT_EQ(d.volume.ffatImage.size(), 2009u * 128);
  EXPECT_EQ(d.volume.ffatImage[0], 0x0FFFFFF8u);
  EXPECT_EQ(d.volume.ffatImage[1], 0x0FFFFFFFu);
  for (uint32_t c = 2; c <= 27; ++c) EXPECT_EQ(d.volume.ffatImage[c], 0x0FFFFFF7u) << c;
  EXPECT_EQ(d.volume.ffatImage[28], 0u);  // the root's cluster is the first free one
  ASSERT_EQ(d.volume.vfatImage.size(), (832u + 64) * 128);
  for (uint32_t e : d.volume.vfatImage) ASSERT_EQ(e, 0u);
  EXPECT_NE(log.Text().find("CALC DRIVE INFO:\n"
                            "    LBA size  = 12a19eb0\n"
                            "    LBA start = 0000003f\n"
                            "    LBA end   = 12a19eb0\n"
                            "    LBA total = 12a1874f\n"
                            "    LBA ffat  = 0000005f\n"
                            "    LBA data  = 00012a71\n"
                            "    LBA video = 005f6471\n"
                            "    FFAT clus = 4882803\n"
                            "    FFAT sect = 38153\n"
                            "    VFAT clus = 101838\n"
                            "    VFAT sect = 832\n"
                            "    VFAT rsvd = 26\n"),
            std::string::npos)
      << log.Text();
}

TEST(CalcDriveInfo, CorrectsATotalThatIsNotWholeCylinders) {
  RunLogCapture log;
  CXtvDrive d;
  SizeExampleDestination(d);
  SetBootTotalSectors(d.volume.bootSector, 312575760 + 100);
  ASSERT_TRUE(d.CalcDriveInfo());
  EXPECT_TRUE(d.volume.totalSectorsCorrected);
  EXPECT_EQ(ParseBootFields(d.volume.bootSector).totalSectors, 312575760u);
  EXPECT_NE(log.Text().find("BPB Total Sectors is 312575860, which is not a multiple of 240*63!\n"
                            "Corrected BPB Total Sector count to 312575760\n"),
            std::string::npos);
  // A second run on the corrected sector clears the flag and replaces the tables.
  d.volume.ffatImage[100] = 7;
  ASSERT_TRUE(d.CalcDriveInfo());
  EXPECT_FALSE(d.volume.totalSectorsCorrected);
  EXPECT_EQ(d.volume.ffatImage[100], 0u);
}

// A 1.5 TB disk's file-area FFAT image is 1.6 MB and its VFAT image 3.9 MB: with no allocation of
// 1 MB or more the first fails, with none of 2 MB or more the second; neither ends the process.
TEST(CalcDriveInfo, ShortMemoryIsReportedNotFatal) {
  struct Case {
    std::size_t failFrom;
    const char* logged;
    bool ffatMade;
  } cases[] = {{1 << 20, "Error allocating memory for FAT\n", false},
               {2 << 20, "Error allocating memory for VFAT\n", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged);
    RunLogCapture log;
    CXtvDrive d;
    d.volume.partitionStart = 63;
    d.volume.partitionEnd = d.volume.diskSize = 2930277168u;
    d.BuildBootRecord();
    bool ok;
    {
      LargeAllocationsFail shortMemory(c.failFrom);
      ok = d.CalcDriveInfo();
    }
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.Has(c.logged)) << log.Text();
    EXPECT_EQ(d.volume.ffatImage.empty(), !c.ffatMade);
    EXPECT_TRUE(d.volume.vfatImage.empty());
    // The tables are there once memory is back.
    EXPECT_TRUE(d.CalcDriveInfo());
    EXPECT_FALSE(d.volume.vfatImage.empty());
  }
}

// Entries of a VFAT given as {cluster, value}; the rest 0.
std::vector<uint32_t> Table(uint32_t size, std::map<uint32_t, uint32_t> used) {
  std::vector<uint32_t> t(size, 0);
  for (auto [c, v] : used) t[c] = v;
  return t;
}

TEST(ChainVFat, FreeRunListsOfTheWorkedExamplesAndTheirEdges) {
  struct Case {
    const char* name;
    uint32_t entries;
    std::map<uint32_t, uint32_t> used;
    std::map<uint32_t, uint32_t> expected;  // every entry not named must be as before
  } cases[] = {
      {"all free", 12, {}, {{1, 0x1000000B}, {11, 0x20000001}, {3, 0x3000000A}, {10, 0x3000000A}, {2, 0x10000000},
                            {0, 0x20000002}}},
      {"lone free cluster between used ones", 12, {{2, 3}, {3, 4}, {4, 0x0FFFFFFF}, {6, 0x0FFFFFFF}},
       {{1, 0x1000000B}, {11, 0x20000001}, {8, 0x30000005}, {10, 0x30000005}, {7, 0x10000000}, {0, 0x20000007}}},
      // Each run of one: its forward link overwrites its backward link.
      {"runs of one at 2 and at the end", 6, {{3, 4}, {4, 0x0FFFFFFF}},
       {{1, 0x10000002}, {2, 0x10000005}, {5, 0x10000000}, {0, 0x20000005}}},
      {"run of two, no length entries", 6, {{2, 0x0FFFFFFF}, {5, 0x0FFFFFFF}},
       {{1, 0x10000004}, {3, 0x10000000}, {4, 0x20000001}, {0, 0x20000003}}},
      // A used last entry ends the walk: a full table, and one whose only runs lie before it.
      {"full table", 6, {{2, 3}, {3, 4}, {4, 5}, {5, 0x0FFFFFFF}}, {{1, 0x10000000}, {0, 0x20000001}}},
      {"used last entry", 8, {{2, 0x0FFFFFFF}, {7, 0x0FFFFFFF}},
       {{1, 0x10000006}, {3, 0x10000000}, {4, 0x30000004}, {5, 0x30000004}, {6, 0x20000001}, {0, 0x20000003}}},
      {"no video region", 0, {}, {{1, 0x10000000}, {0, 0x20000001}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> t = Table(std::max<uint32_t>(c.entries, 2) + 4, c.used);
    std::vector<uint32_t> expected = t;
    for (auto [i, v] : c.expected) expected[i] = v;
    ChainFreeVideoRuns(t.data(), c.entries);
    EXPECT_EQ(t, expected);
  }
}

TEST(ChainVFat, DriveLinksItsVideoRegionOnly) {
  CXtvDrive d;
  d.volume.partitionStart = kSmallStart;
  d.volume.partitionEnd = d.volume.diskSize = kSmallEnd;
  d.BuildBootRecord();
  ASSERT_TRUE(d.CalcDriveInfo());
  ASSERT_EQ(d.volume.vfatClusters, 11u);
  d.volume.vfatImage[2] = 0x0FFFFFFF;
  ASSERT_TRUE(d.ChainVFat());
  EXPECT_EQ(d.volume.vfatImage[1], 0x1000000Au);
  EXPECT_EQ(d.volume.vfatImage[3], 0x10000000u);
  EXPECT_EQ(d.volume.vfatImage[10], 0x20000001u);
  EXPECT_EQ(d.volume.vfatImage[0], 0x20000003u);
  EXPECT_EQ(d.volume.vfatImage[11], 0u);  // past the region: untouched
}

TEST(CommitFatStructures, WritesEachStructureOnceInOrderAndTheXfs0Pair) {
  for (uint32_t rootCopy : {0u, 0x00012345u}) {
    SCOPED_TRACE(rootCopy);
    RunLogCapture log;
    CXtvDrive d;
    CFaultSectorIo* io = AttachMemoryDisk(d, std::vector<uint8_t>(512));
    d.volume.partitionStart = kSmallStart;
    d.volume.partitionEnd = d.volume.diskSize = kSmallEnd;
    d.BuildBootRecord();
    ASSERT_TRUE(d.CalcDriveInfo());
    d.volume.ffatImage[3] = 0x0FFFFFFF;
    d.volume.vfatImage[5] = 0x0FFFFFFF;
    SetXfs0RootCopyCluster(d.volume.xfs0Image, rootCopy);
    ASSERT_TRUE(d.ChainVFat());
    uint8_t xfs0Before[512];
    memcpy(xfs0Before, d.volume.xfs0Image, 512);
    io->ClearTransfers();
    ASSERT_TRUE(d.CommitFatStructures());

    std::vector<std::pair<uint64_t, uint32_t>> writes;
    for (const auto& t : io->Transfers()) {
      EXPECT_TRUE(t.write);
      writes.push_back({t.lba, t.sectors});
    }
    std::vector<std::pair<uint64_t, uint32_t>> expected = {{95, 4},  {99, 4}, {103, 32}, {135, 32}, {63, 1},
                                                           {64, 1},  {69, 1}, {70, 1},   {65, 1},   {66, 1}};
    EXPECT_EQ(writes, expected);
    EXPECT_NE(log.Events().find("Commit file Fat 1...\nCommit file Fat 2...\nCommit video Fat 1...\n"
                              "Commit video Fat 2...\nCommit BPB 1...\nCommit FSI 1...\nCommit BPB 2...\n"
                              "Commit FSI 2...\nCommit XFS0 0...\nCommit XFS0 1...\n"),
              std::string::npos);

    auto& disk = static_cast<CMemorySectorIo&>(io->Inner()).Data();
    auto sector = [&](uint64_t lba) {
      return std::vector<uint8_t>(disk.begin() + lba * 512, disk.begin() + lba * 512 + 512);
    };
    for (uint64_t copy : {95u, 99u}) {
      EXPECT_EQ(WordAt(disk, copy * 512 + 0), 0x0FFFFFF8u);
      EXPECT_EQ(WordAt(disk, copy * 512 + 8), 0x0FFFFFF7u);   // cluster 2 holds the VFAT
      EXPECT_EQ(WordAt(disk, copy * 512 + 12), 0x0FFFFFFFu);  // little-endian on disk
    }
    for (uint64_t copy : {103u, 135u}) EXPECT_EQ(WordAt(disk, copy * 512 + 20), 0x0FFFFFFFu);
    EXPECT_EQ(sector(63), sector(69));
    EXPECT_EQ(memcmp(sector(63).data(), d.volume.bootSector, 512), 0);
    EXPECT_EQ(sector(64), sector(70));
    EXPECT_EQ(memcmp(sector(64).data(), d.volume.fsInfo, 512), 0);

    std::vector<uint8_t> a = sector(65), b = sector(66);
    if (rootCopy == 0) {
      EXPECT_EQ(a, std::vector<uint8_t>(512, 0));
      EXPECT_EQ(b, std::vector<uint8_t>(512, 0));
    } else {
      EXPECT_EQ(memcmp(a.data(), "XFS0\0", 5), 0);
      EXPECT_EQ(memcmp(b.data(), "XFS0\0", 5), 0);
      EXPECT_EQ(WordAt(a, 5), 0u);
      EXPECT_EQ(WordAt(a, 100), rootCopy);
      EXPECT_EQ(WordAt(b, 5), rootCopy);
      EXPECT_EQ(WordAt(b, 100), 0u);
      for (size_t i = 9; i < 512; ++i)
        if (i < 100 || i >= 104) {
          ASSERT_EQ(a[i] | b[i], 0) << i;
        }
      memcpy(xfs0Before, "XFS0\0", 5);
    }
    EXPECT_EQ(memcmp(d.volume.xfs0Image, xfs0Before, 512), 0);  // the two swaps leave the image as before
  }
}

TEST(CommitFatStructures, StopsAtTheFirstFailedWrite) {
  RunLogCapture log;
  CXtvDrive d;
  CFaultSectorIo* io = AttachMemoryDisk(d, std::vector<uint8_t>(512));
  d.volume.partitionStart = kSmallStart;
  d.volume.partitionEnd = d.volume.diskSize = kSmallEnd;
  d.BuildBootRecord();
  ASSERT_TRUE(d.CalcDriveInfo());
  io->AddBadWriteSector(64);  // FSInfo
  EXPECT_FALSE(d.CommitFatStructures());
  std::string text = log.Text();
  EXPECT_NE(text.find("Commit FSI 1...\n"), std::string::npos);
  EXPECT_NE(text.find("Error writing FSI to drive -1 (Input/output error (5))\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Commit BPB 2"), std::string::npos);
  std::vector<uint64_t> lbas;
  for (const auto& t : io->Transfers()) lbas.push_back(t.lba);
  EXPECT_EQ(lbas, (std::vector<uint64_t>{95, 99, 103, 135, 63, 64}));
}

TEST(CommitFatStructures, RefusesTablesThatWereNeverBuilt) {
  RunLogCapture log;
  CXtvDrive d;
  CFaultSectorIo* io = AttachMemoryDisk(d, std::vector<uint8_t>(512));
  d.volume.partitionStart = kSmallStart;
  d.volume.partitionEnd = d.volume.diskSize = kSmallEnd;
  d.BuildBootRecord();  // no CalcDriveInfo: no table images
  EXPECT_FALSE(d.CommitFatStructures());
  EXPECT_TRUE(io->Transfers().empty());
  EXPECT_NE(log.Text().find("Error writing FAT to drive -1"), std::string::npos);
}

}  // namespace
