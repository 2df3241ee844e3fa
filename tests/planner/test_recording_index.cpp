// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the indexed lookups of the recording scan answer differently from the linear searches
// they replace (another duplicate winner, a lost entry, another directory entry found).
#include "LogCapture.h"
#include "MemoryVolume.h"
#include "PlannerDisk.h"
#include "planner/DirectoryIndex.h"
#include "planner/RecordingIndex.h"

#include <gtest/gtest.h>

#include <random>

using fixture::DbFormat;
using fixture::MakeLayoutPlanner;
using fixture::PlannerRecording;

namespace {

// Names that meet the comparison's corners: case, leading and trailing spaces, a 0 byte, more
// than 11 characters, and the deleted mark.
const std::vector<std::string> kNames = {"1000000A",    "1000000a",    " 1000000A",   "1000000A   ", "  1000000A",
                                         "1000000AXYZW", "1000000AXYZ", std::string("1000\0ABC", 8), "1000",
                                         "\xE5" "000000A",  "",            "STREAM  STR"};

// Every operation the scan does on the list, at random, with the index beside it; each lookup
// must find the very entry the linear search finds.
TEST(RecordingIndex, FindsWhatTheLinearSearchFinds) {
  // The seed is fixed, so every run takes the same path, and the round and step printed by a
  // failing assertion are enough to reach it again.
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    CRecordingList list;
    CRecordingIndex index;
    // With only twelve names for up to 200 steps, most names are soon held by several entries, so
    // the choice among duplicates is tested constantly. One step in four or so changes nothing.
    for (int step = 0; step < 200; ++step) {
      const std::string& name = kNames[random() % kNames.size()];
      switch (random() % 4) {
        case 0: {
          RecordingEntry& e = list.Append();
          e.directory = name;
          index.Add(e);
          break;
        }
        case 1:
          // The test for an empty list must come first, since the modulo below would otherwise
          // divide by zero.
          if (list.Size()) {
            RecordingEntry& e = list[random() % list.Size()];
            e.directory = name;
            // The entry already carries its new name here and the old one is not passed along, so
            // the index must find the outdated key by itself.
            index.Update(e);
          }
          break;
        case 2:
          if (list.Size()) {
            RecordingEntry& e = list[random() % list.Size()];
            // The index is told first, while the reference still names an entry of the list.
            index.Remove(e);
            list.Remove(e);
          }
          break;
        default:
          break;
      }
      for (const std::string& asked : kNames) ASSERT_EQ(index.Find(asked), list.Find(asked)) << round << " " << step;
    }
    // An index built from the list at once answers the same.
    CRecordingIndex built(list);
    for (const std::string& asked : kNames) ASSERT_EQ(built.Find(asked), list.Find(asked));
  }
}

// The root index against the search from entry 0 it replaces, over a root of three clusters with
// names that differ in case, deleted entries, a 0 byte in a name and an end mark in the last cluster.
TEST(DirectoryIndex, FindsWhatTheSearchFromEntryZeroFinds) {
  // Round -1 reads the whole root without a fault; rounds 0 to 2 make one cluster of the chain
  // unreadable, and both searches must then still agree.
  for (int failing = -1; failing < 3; ++failing) {
    SCOPED_TRACE(failing);
    CMemoryVolume volume(8192);
    std::vector<RawDirEntry> entries;
    for (uint32_t i = 0; i < 2500; ++i) {
      char name[16];
      // Numbers repeat from entry 1700 on, and every third entry ends in lower case. Entries 2 and
      // 1702 are both 00000002ABC, while entry 1 is 00000001ABC and entry 1701 is 00000001abc, so
      // there are exact duplicates as well as pairs differing in case. The last argument is the
      // entry's own number, which tells duplicates apart when the raw bytes are compared.
      snprintf(name, sizeof name, "%08X%s", i % 1700, i % 3 ? "ABC" : "abc");
      entries.push_back(CMemoryVolume::Entry(name, 0x20, 0, i));
    }
    // The length is given because a string built from the bare literal would stop at the 0 byte.
    entries[5] = CMemoryVolume::Entry(std::string("AB\0DEFGHIJK", 11), 0x20, 0, 5);
    // The literal is split because a hex escape takes in every hex digit that follows it.
    entries[9] = CMemoryVolume::Entry("\xE5" "0000001ABC", 0x20, 0, 9);
    entries[2300] = CMemoryVolume::Entry(std::string(11, '\0'), 0, 0, 0);  // the end
    uint32_t root = volume.AddDirectory(entries, false);
    uint32_t cluster = root;
    // Zero steps leave the root's first cluster, two steps reach its third.
    for (int i = 0; i < failing; ++i) cluster = volume.NextFileCluster(cluster);
    if (failing >= 0) volume.FailRead(cluster);
    std::vector<std::string> asked = {"AB", "AB         ", "\xE5" "0000001ABC", "00000001ABC", "00000001abc",
                                      "000006A4ABC", "000008FEABC", "000008FFABC", "00000010ABC", "NOTHERE"};
    // Entries 2328 and 2425 lie behind the end mark, but their numbers, 628 and 725, also occur
    // before it.
    for (uint32_t i = 0; i < 2500; i += 97) asked.push_back(CMemoryVolume::Entry(entries[i].Name11(), 0, 0, 0).Name11());
    CDirectoryIndex index(volume, root);
    for (const std::string& name : asked) {
      // The lookup is made anew for each name, so nothing carries over from the previous question,
      // whereas the one index answers them all.
      CDirectoryLookup lookup(volume, root);
      RawDirEntry a, b;
      bool inLookup = lookup.Find(name, &a), inIndex = index.Find(name, &b);
      ASSERT_EQ(inIndex, inLookup) << name;
      // The bytes are compared only after a hit, as a miss gives no entry to compare. Equality of
      // all 32 shows that both chose the same duplicate.
      if (inLookup) EXPECT_EQ(memcmp(a.raw, b.raw, 32), 0) << name;
    }
  }
}

// Fixes the time zone before each test, so local time conversions do not depend on the machine.
// The tzset call makes the C library take up the new value.
class UtcZone : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    tzset();
  }
};

// Only identifier, directory and title vary between records, so a case's outcome depends on these
// and on the order of the records alone.
PlannerRecording Record(uint32_t id, const std::string& dir, const std::string& title) {
  PlannerRecording r;
  r.id = id;
  r.directory = dir;
  r.recorded = 1262347199;
  r.durationMs = 60000;
  r.title = title;
  r.sizeKb = 976;
  return r;
}

struct DuplicateCase {
  const char* what;
  std::vector<PlannerRecording> records;
  // The list after the scan: directory and title of each entry, in order.
  std::vector<std::pair<std::string, std::string>> list;
  // Expected number of log lines about a missing directory, and of view events starting with
  // "refresh ". A repeated record that finds its entry counts as a refresh whether it wins or
  // loses: one winner and one loser after the first record give 2.
  size_t missing, refreshes;
};

class DuplicateRecords : public UtcZone, public ::testing::WithParamInterface<DuplicateCase> {};

// Directories 1000000A, 1000000B and 100000A exist, 1000000C does not.
TEST_P(DuplicateRecords, KeepTheWinnersAndTheOrderOfTheLinearScan) {
  const DuplicateCase& c = GetParam();
  CMemoryVolume volume;
  CRecordingViewLog view;
  volume.Drive().planner.recordings.SetView(&view);
  AddGoodRecording(volume, "1000000A", 2, 1, false);
  AddGoodRecording(volume, "1000000B", 4, 2, false);
  AddGoodRecording(volume, "100000A ", 8, 1, false);
  std::vector<uint8_t> bytes = MakeLayoutPlanner(kXtvLayouts[3], DbFormat::V2, false, c.records).Build();
  AddPlannerFile(volume, "JOPA       ", bytes, 0, 0);
  LogCapture log;
  // The scan returns 1 even in the cases where a directory is missing.
  ASSERT_EQ(ReadPlannerRecordings(volume, 0, nullptr), 1);
  const CRecordingList& list = volume.Drive().planner.recordings;
  std::vector<std::pair<std::string, std::string>> got;
  for (size_t i = 0; i < list.Size(); ++i) got.push_back({list[i].directory, list[i].title});
  EXPECT_EQ(got, c.list) << log.Text();
  EXPECT_EQ(log.Count("Could not find associated recording directory!\n"), c.missing);
  size_t refreshes = 0;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test that
  // adds 0 or 1.
  for (const std::string& e : view.events) refreshes += e.rfind("refresh ", 0) == 0;
  EXPECT_EQ(refreshes, c.refreshes) << ::testing::PrintToString(view.events);
}

// In the leading space case the second record finds the entry of the first, wins with its greater
// identifier and writes " 100000A" into it. No such directory exists, so the entry is dropped,
// giving one missing and no refresh, and the third record starts a new one. In the last case
// identifiers compare as signed: 0x9000000B would beat 0x10000001 if they were unsigned.
INSTANTIATE_TEST_SUITE_P(
    Cases, DuplicateRecords,
    ::testing::Values(
        DuplicateCase{"greatest of three wins, first place kept",
                      {Record(0x1000000B, "1000000B", "b"), Record(0x10000001, "1000000A", "low"),
                       Record(0x1000000F, "1000000A", "high"), Record(0x10000005, "1000000A", "mid")},
                      {{"1000000B   ", "b"}, {"1000000A   ", "high"}},
                      0,
                      2},
        DuplicateCase{"names differing in case are one recording",
                      {Record(0x10000001, "1000000a", "lower"), Record(0x10000002, "1000000A", "upper")},
                      {{"1000000A   ", "upper"}},
                      0,
                      1},
        DuplicateCase{"a leading space is ignored when finding, kept when filling",
                      {Record(0x10000001, "100000A", "plain"), Record(0x10000002, " 100000A", "spaced"),
                       Record(0x10000003, "100000A", "plain again")},
                      {{"100000A    ", "plain again"}},
                      1,
                      0},
        DuplicateCase{"an entry dropped for its missing directory is made anew by the next record",
                      {Record(0x1000000C, "1000000C", "gone"), Record(0x1000000C, "1000000C", "gone again"),
                       Record(0x1000000A, "1000000A", "a")},
                      {{"1000000A   ", "a"}},
                      2,
                      0},
        DuplicateCase{"a smaller identifier later leaves the entry as it was",
                      {Record(0x1000000B, "1000000B", "first"), Record(0x10000001, "1000000B", "older")},
                      {{"1000000B   ", "first"}},
                      0,
                      1},
        DuplicateCase{"a negative identifier loses to any positive one",
                      {Record(0x9000000A, "1000000A", "negative"), Record(0x10000001, "1000000A", "positive"),
                       Record(0x9000000B, "1000000A", "negative again")},
                      {{"1000000A   ", "positive"}},
                      0,
                      2}),
    [](const auto& info) {
      std::string name;
      // Test names may hold only letters, digits and underscores, so everything else becomes an
      // underscore, and the descriptions must still differ afterwards. The cast is needed because
      // isalnum is undefined for negative char values.
      for (const char* p = info.param.what; *p; ++p) name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

}  // namespace
