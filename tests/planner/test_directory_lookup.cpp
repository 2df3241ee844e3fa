// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: planner, stream or extent files not found (or found past the directory's end), and a
// looping or unreadable directory chain hanging the scan.
#include "MemoryVolume.h"
#include "planner/DirectoryLookup.h"
#include "planner/DriveVolume.h"
#include "xtvfs/RecordingList.h"
#include "xtvfs/chain_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(DirectoryLookup, FindsNamesInAnyClusterOfTheChain) {
  CMemoryVolume volume;
  std::vector<RawDirEntry> entries;
  for (int i = 0; i < 2500; ++i) {
    char name[12];
    snprintf(name, sizeof name, "F%07d   ", i);
    entries.push_back(CMemoryVolume::Entry(name, 0x20, 100 + i, 0));
  }
  uint32_t directory = volume.AddDirectory(entries, false);
  CDirectoryLookup lookup(volume, directory);
  // In cluster 2, then back in cluster 0, then in cluster 1: the held cluster changes each time.
  for (int i : {2400, 5, 1500, 0, 2499}) {
    char name[12];
    snprintf(name, sizeof name, "f%07d   ", i);  // case does not matter
    RawDirEntry found;
    ASSERT_TRUE(lookup.Find(name, &found)) << i;
    EXPECT_EQ(found.FirstCluster(), 100u + i);
  }
  EXPECT_FALSE(lookup.Find("F0002500   ", nullptr));
}

TEST(DirectoryLookup, EndsAtTheEndMarkAfterEntryZero) {
  CMemoryVolume volume;
  RawDirEntry end;  // all zero: the end of the directory
  uint32_t directory = volume.AddDirectory({CMemoryVolume::Entry("\xE5OPA    DB3", 0x20, 7, 0), end,
                                            CMemoryVolume::Entry("HIDDEN  DAT", 0x20, 8, 0)},
                                           false);
  CDirectoryLookup lookup(volume, directory);
  RawDirEntry found;
  EXPECT_TRUE(lookup.Find("\xE5OPA    DB3", &found));  // deleted entries take part
  EXPECT_FALSE(lookup.Find("HIDDEN  DAT", nullptr));
  // An empty entry 0 does not end the search.
  uint32_t second = volume.AddDirectory({end, CMemoryVolume::Entry("JOPA", 0x20, 9, 0)}, false);
  CDirectoryLookup other(volume, second);
  EXPECT_TRUE(other.Find("JOPA       ", &found));
  EXPECT_EQ(found.FirstCluster(), 9u);
}

TEST(DirectoryLookup, NameBytesStopAtAZeroByte) {
  CMemoryVolume volume;
  std::string withZero("AB\0DEFGHIJK", 11);
  uint32_t directory = volume.AddDirectory({CMemoryVolume::Entry(withZero, 0x20, 7, 0)}, false);
  CDirectoryLookup lookup(volume, directory);
  EXPECT_TRUE(lookup.Find("AB         ", nullptr));
  EXPECT_EQ(FormatName11(std::string("JOPA", 4)), "JOPA       ");
  EXPECT_EQ(FormatName11("ABCDEFGHIJKLMN"), "ABCDEFGHIJK");
}

TEST(DirectoryLookup, LoopingOrUnreadableChainsEndTheSearch) {
  CMemoryVolume volume(64);
  std::vector<RawDirEntry> entries(2048, CMemoryVolume::Entry("SAME    DAT", 0x20, 5, 0));  // no end mark
  uint32_t directory = volume.AddDirectory(entries, false);
  uint32_t next = volume.Ffat()[directory];
  // The second cluster links back to the first: no end mark is ever reached.
  volume.Ffat()[next] = directory;
  CDirectoryLookup looping(volume, directory);
  EXPECT_FALSE(looping.Find("MISSING    ", nullptr));
  volume.FailRead(next);
  CDirectoryLookup unreadable(volume, directory);
  EXPECT_TRUE(unreadable.Find("SAME    DAT", nullptr));
  EXPECT_FALSE(unreadable.Find("MISSING    ", nullptr));
  CDirectoryLookup outside(volume, 0);
  EXPECT_FALSE(outside.Find("SAME    DAT", nullptr));
}

// A recording directory on a disk is read a sector at a time at first: its few entries cost one
// sector, an entry past the first 16 the rest of its cluster. Other directories are read whole.
TEST(DirectoryLookup, OnADiskReadsTheFirstSectorThenTheRestOfTheCluster) {
  chaintest::ChainVolume v;
  const uint32_t cluster = 10;
  v.drive.volume.ffatImage[cluster] = chaintest::kEnd;
  uint8_t* bytes = v.mem->Data().data() + v.FileLba(cluster) * 512;
  memset(bytes, 0, 32768);
  for (int i = 0; i < 40; ++i) {  // entries 0..39, then the end mark
    RawDirEntry e = CMemoryVolume::Entry("F" + std::to_string(1000000 + i) + "   ", 0x20, 100 + i, 0);
    memcpy(bytes + i * 32, e.raw, 32);
  }
  CDriveVolume volume(v.drive);
  auto sectorsRead = [&] {
    std::vector<std::pair<uint64_t, uint32_t>> reads;
    for (const auto& t : v.io->Transfers()) reads.push_back({t.lba - v.FileLba(cluster), t.sectors});
    v.io->ClearTransfers();
    return reads;
  };
  using Reads = std::vector<std::pair<uint64_t, uint32_t>>;
  CDirectoryLookup lookup(volume, cluster, true);
  RawDirEntry found;
  ASSERT_TRUE(lookup.Find("F1000003   ", &found));
  EXPECT_EQ(found.FirstCluster(), 103u);
  EXPECT_EQ(sectorsRead(), (Reads{{0, 1}}));
  ASSERT_TRUE(lookup.Find("F1000030   ", &found));  // in sector 1
  EXPECT_EQ(found.FirstCluster(), 130u);
  EXPECT_EQ(sectorsRead(), (Reads{{1, 63}}));
  // Held now: found again, or not found at the end mark, without reading.
  EXPECT_TRUE(lookup.Find("F1000005   ", nullptr));
  EXPECT_FALSE(lookup.Find("MISSING    ", nullptr));
  EXPECT_EQ(sectorsRead(), Reads{});
  // Entry i by index: a fresh lookup asked for entry 20 first reads the whole cluster at once.
  CDirectoryLookup byIndex(volume, cluster, true);
  const uint8_t* entry = byIndex.EntryAt(20);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(memcmp(entry, "F1000020", 8), 0);
  EXPECT_EQ(sectorsRead(), (Reads{{0, 64}}));

  // A bad sector in the cluster's unread part does not stop a lookup that never needs it.
  v.io->AddBadReadSector(v.FileLba(cluster) + 5);
  CDirectoryLookup damaged(volume, cluster, true);
  EXPECT_TRUE(damaged.Find("F1000001   ", &found));
  EXPECT_EQ(found.FirstCluster(), 101u);
  // Read whole (the root directory's way): the first lookup reads the whole cluster, so a bad
  // sector anywhere in it is met.
  v.io->ClearFaults();
  v.io->ClearTransfers();
  CDirectoryLookup whole(volume, cluster);
  EXPECT_TRUE(whole.Find("F1000001   ", nullptr));
  EXPECT_EQ(sectorsRead(), (Reads{{0, 64}}));
}

TEST(RecordingList, FindAppendRemoveAndSum) {
  CRecordingList list;
  RecordingEntry& a = list.Append();
  a.directory = "1000A1B2   ";
  a.videoClusterCount = 3;
  RecordingEntry& b = list.Append();
  b.directory = "PAUSE      ";
  b.videoClusterCount = 4;
  RecordingEntry& c = list.Append();
  c.directory = "1000a1b2   ";  // a second entry with the same name in other case
  c.videoClusterCount = 5;
  EXPECT_TRUE(c.copyMark);
  EXPECT_EQ(c.copyState, CopyPending);
  EXPECT_EQ(list.Find("1000A1B2"), &c);  // searched from the last entry
  EXPECT_EQ(list.Find("   pause"), &b);  // leading spaces ignored, case-insensitive
  EXPECT_EQ(list.Find("NOTHERE"), nullptr);
  b.copyMark = false;
  EXPECT_EQ(list.Unmarked(), RecordingSet({&b}));
  EXPECT_EQ(list.KeptVideoClusters(list.Unmarked()), 8u);
  EXPECT_EQ(list.KeptVideoClusters({}), 12u);  // what a copy keeps is what it is told to leave out
  RecordingEntry* cAddress = &c;
  list.Remove(a);
  ASSERT_EQ(list.Size(), 2u);
  EXPECT_EQ(&list[1], cAddress);  // entries keep their address
  EXPECT_EQ(list.Find("1000A1B2"), &c);
}

}  // namespace
