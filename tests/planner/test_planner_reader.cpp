// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the recording scan picks the wrong planner, accepts a damaged one, or lists recordings
// wrongly (missing, doubled, wrong values) on any platform, format or byte order.
#include "LogCapture.h"
#include "PlannerDisk.h"
#include "planner/PlannerFormat.h"
#include "planner/PlannerReader.h"
#include "planner/RecordingFields.h"
#include "xtvfs/XtvDrive.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

using fixture::DbFormat;
using fixture::MakeLayoutPlanner;
using fixture::PlannerRecording;

namespace {

// Recording times come out as text in local time, so tests that compare them need a fixed zone.
// The settings are made before each test and belong to the whole process, threads included.
class UtcZone : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    // The C library keeps the zone it has worked out; tzset makes it take up the new TZ value.
    tzset();
    setenv("LC_ALL", "en_GB.UTF-8", 1);
  }
};

// Gives the values the scans expect back in another form: 1262347199 is 11:59:59 and is listed as
// 11:59, the seconds being cut and not rounded; 3723000 ms is 1 h 2 min 3 s, listed as 01:02.03.
// The bytes 0x86 and 0x01 are control bytes that must be gone from the listed texts. Type 1 is
// looked up in the layout's categories.
PlannerRecording Recording(uint32_t id, const std::string& dir, const std::string& title) {
  PlannerRecording r;
  r.id = id;
  r.directory = dir;
  r.recorded = 1262347199;  // 2010/01/01 11:59 UTC
  r.durationMs = 3723000;
  r.channel =
      "Channel \x86"
      "One";
  r.title = title;
  r.description = "About\x01 it";
  r.type = 1;
  r.sizeKb = 976;
  return r;
}

// The list holds the planner's 8-bit texts as UTF-8, decoded where the list is built.
TEST_F(UtcZone, EightBitTextsReachTheListAsUtf8) {
  const XtvLayout& row = kXtvLayouts[0];
  CMemoryVolume volume;
  // This must come before AddGoodRecording, which takes the sectors per video cluster from the
  // drive's layout when it works out the extent.
  volume.Drive().planner.layout = &row;
  AddGoodRecording(volume, "1000A1B2", 2, 1, true);
  // The literal is split after \xA3 because a hex escape takes in every hex digit that follows,
  // and the 5 is one. 0x81 is not among the dropped control bytes: it stays in the text and,
  // having no character, is listed as U+FFFD.
  PlannerRecording r = Recording(0x1000A1B2, "1000A1B2", "M\xFC" "ller \xA3" "5 \x81");
  r.channel = "Caf\xE9 TV";
  r.description = "\xE9t\xE9";
  AddPlannerFile(volume, "JOPA       ", MakeLayoutPlanner(row, DbFormat::V2, true, {r}).Build());
  CScanTaskLog task;
  ASSERT_EQ(ReadPlannerRecordings(volume, static_cast<int>(row.PlatformType), &task), 1);
  ASSERT_EQ(volume.Drive().planner.recordings.Size(), 1u);
  const RecordingEntry& e = volume.Drive().planner.recordings[0];
  EXPECT_EQ(e.channel, "Caf\u00E9 TV");
  EXPECT_EQ(e.title, "M\u00FCller \u00A3" "5 \uFFFD");
  EXPECT_EQ(e.description, "\u00E9t\u00E9");
}

// With the search: a planner no row of the setting matches is tried against every platform's
// rows; matches that agree on the disk layout give the first, disagreeing ones give none.
TEST_F(UtcZone, PlatformSearchTakesAgreeingMatchesOnlyAndTellsWhatItFound) {
  // The setting is a platform number while row, matches and chosen are indexes into kXtvLayouts.
  // Matches follow the order of the platforms, not of the table, which is why 7 and 11 come before
  // 6.
  struct Case {
    int row, setting;
    int result;
    std::vector<int> matches;  // rows, in platform order
    int chosen;                // row, -1 none
  } cases[] = {
      {0, 6, 1, {0}, 0},          // a UK planner on a US setting
      {13, 0, 1, {13}, 13},       // a DirecTV planner on a UK setting
      {6, 0, 0, {7, 11, 6}, -1},  // IQ1 fits IQ2 and NZ MySky HD too, whose file areas differ
      {0, 0, 1, {}, -1},          // the setting's own row: no search
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const XtvLayout& row = kXtvLayouts[c.row];
    CMemoryVolume volume;
    volume.Drive().planner.layout = &row;
    AddGoodRecording(volume, "1000A1B2", 2, 1, true);
    AddPlannerFile(volume, "JOPA       ",
                   MakeLayoutPlanner(row, DbFormat::V2, true, {Recording(0x1000A1B2, "1000A1B2", "A")}).Build());
    LogCapture log;
    PlatformSearch search;
    ASSERT_EQ(ReadPlannerRecordings(volume, c.setting, nullptr, &search), c.result) << log.Text();
    // The search is a fallback: it runs only when no row of the setting's own platform fits. With
    // row 0 on setting 0 the first attempt succeeds, so tried stays false and the matches stay
    // empty.
    EXPECT_EQ(search.tried, c.row != c.setting && row.PlatformType != static_cast<uint32_t>(c.setting));
    ASSERT_EQ(search.matches.size(), c.matches.size());
    // The matches are compared as addresses, so they must point into kXtvLayouts itself and not at
    // copies of its rows.
    for (size_t i = 0; i < c.matches.size(); ++i) EXPECT_EQ(search.matches[i], &kXtvLayouts[c.matches[i]]);
    EXPECT_EQ(search.chosen, c.chosen < 0 ? nullptr : &kXtvLayouts[c.chosen]);
    EXPECT_EQ(volume.Drive().planner.recordings.Size(), c.result == 1 ? 1u : 0u);
    // Without the search the other platforms are never tried.
    EXPECT_EQ(ReadPlannerRecordings(volume, c.setting, nullptr), c.setting == static_cast<int>(row.PlatformType) ? 1 : 0);
  }
}

struct ScanCase {
  int row;
  DbFormat format;
  bool big;
};

// WithParamInterface is used in place of TestWithParam because UtcZone already derives from
// testing::Test, and TestWithParam would bring in a second copy of that base.
class FullScan : public UtcZone, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(FullScan, ListsEveryRecordingWithItsPlannerValues) {
  ScanCase c = GetParam();
  const XtvLayout& row = kXtvLayouts[c.row];
  CMemoryVolume volume;
  volume.Drive().planner.layout = &row;
  // The cluster runs 2 to 4, 10, and 20 to 21 do not overlap and have different lengths, so a
  // count credited to the wrong recording shows up in expectedClusters.
  AddGoodRecording(volume, "1000A1B2", 2, 3, c.big);
  AddGoodRecording(volume, "1000A1B3", 10, 1, c.big);
  AddGoodRecording(volume, "1000A1B4", 20, 2, c.big);
  volume.Drive().planner.layout = &kXtvLayouts[0];  // as a freshly probed drive has it
  std::vector<PlannerRecording> records = {Recording(0x1000A1B2, "1000A1B2", "First"),
                                           Recording(0x1000A1B3, "1000A1B3", "Second"),
                                           Recording(0x1000A1B4, "1000A1B4", "Third")};
  // 77 stands for a type outside the layout's categories; where the layout has a type field it
  // must be listed as "Unknown".
  records[2].type = 77;
  std::vector<uint8_t> bytes = MakeLayoutPlanner(row, c.format, c.big, records).Build();
  AddPlannerFile(volume, c.format == DbFormat::V3 ? "JOPA    DB3" : "JOPA       ", bytes);

  CRecordingViewLog view;
  // The view is attached before the scan, so the log also holds the suspend and resume around the
  // list's building.
  volume.Drive().planner.recordings.SetView(&view);
  CScanTaskLog task;
  LogCapture log;
  ASSERT_EQ(ReadPlannerRecordings(volume, static_cast<int>(row.PlatformType), &task), 1) << log.Text();

  CXtvDrive& drive = volume.Drive();
  EXPECT_EQ(drive.planner.layout, &row);
  EXPECT_EQ(drive.planner.dataByteOrder, c.big ? ByteOrderBig : ByteOrderLittle);
  // The volume's own layout figures depend on the planner's row, so they are worked out again once
  // the row is known, and just once however many records follow.
  EXPECT_EQ(volume.LayoutComputations(), 1);
  EXPECT_TRUE(log.Has(std::string("This appears to be a ") + row.name + " XTV System\n"));
  ASSERT_EQ(drive.planner.recordings.Size(), 3u);
  // A tag of -1 means the layout has no such field. On those rows the type stored in the record
  // cannot be read, and all three entries are listed as "User", the 77 included.
  const bool hasType = row.fields[TypeSlot].tag != -1;
  const uint32_t expectedClusters[] = {3, 1, 2};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const RecordingEntry& e = drive.planner.recordings[i];
    // Directory names are held in the 11-byte form of a directory entry: eight characters and
    // three spaces for the empty extension.
    EXPECT_EQ(e.directory, records[i].directory + "   ");
    // Identifiers are held signed, so one from 0x80000000 up is negative in the list; the cast
    // gives both sides the same form.
    EXPECT_EQ(e.identifier, static_cast<int32_t>(records[i].id));
    EXPECT_EQ(e.recorded, "2010/01/01 11:59");
    EXPECT_EQ(e.duration, "01:02.03");
    EXPECT_EQ(e.channel, "Channel One");
    EXPECT_EQ(e.title, records[i].title);
    EXPECT_EQ(e.description, "About it");
    EXPECT_EQ(e.size, 976u);
    EXPECT_EQ(e.sizeText, "1.00");
    EXPECT_EQ(e.videoClusterCount, expectedClusters[i]);
    EXPECT_TRUE(e.copyMark);
    EXPECT_EQ(e.copyState, CopyPending);
    std::string type = !hasType ? "User" : i == 2 ? "Unknown" : TypeCategoryName(row, 1);
    EXPECT_EQ(e.type, type);
  }
  EXPECT_EQ(drive.planner.recordings[0].videoStartCluster, 2u);
  // With nothing left out the sum covers all three recordings: 3 + 1 + 2 = 6 clusters.
  EXPECT_EQ(drive.planner.recordings.KeptVideoClusters({}), 6u);
  EXPECT_TRUE(drive.planner.recordings.Unmarked().empty());
  // Each entry is shown once and none refreshed, because the three directories differ; nothing is
  // removed, because the list was empty before.
  EXPECT_EQ(view.events, (std::vector<std::string>{"suspend", "show 1000A1B2   ", "show 1000A1B3   ",
                                                   "show 1000A1B4   ", "resume"}));
  // Progress is the record's index x 100 / 3 in whole numbers, reported once for each record, so
  // the last value is 66 and not 100.
  EXPECT_EQ(task.progress, (std::vector<int>{0, 33, 66}));
  EXPECT_EQ(task.pauses, (std::vector<unsigned>{100}));
  EXPECT_EQ(log.Count("The recording was added to the planner view.\n"), 3u);
  EXPECT_TRUE(log.Has(c.big ? "JOPA is BIG endian\n" : "JOPA is LITTLE endian\n"));
  EXPECT_TRUE(log.Has(c.format == DbFormat::V3 ? "Sector aligned V3 DB3 database format\n"
                                               : "Standard byte aligned V2 DBF database format\n"));
}

// Rows 3 and 13 run in both formats and both byte orders; the other rows run once each.
INSTANTIATE_TEST_SUITE_P(Layouts, FullScan,
                         ::testing::Values(ScanCase{3, DbFormat::V2, true}, ScanCase{3, DbFormat::V3, false},
                                           ScanCase{0, DbFormat::V3, true}, ScanCase{6, DbFormat::V2, false},
                                           ScanCase{8, DbFormat::V3, true}, ScanCase{10, DbFormat::V2, false},
                                           ScanCase{11, DbFormat::V3, true}, ScanCase{13, DbFormat::V3, false},
                                           ScanCase{13, DbFormat::V2, true}));

// Planner files whose titles tell which one was read.
struct ChoiceCase {
  const char* what;
  // With the date in the upper half, one integer comparison orders the stamps by date first and
  // time second: 0x20000 (date 2, time 0) is newer than 0x1FFFF (date 1, time 0xFFFF).
  int dbfStamp, db3Stamp, jopaStamp, jopaDb3Stamp;  // -1: file absent; date << 16 | time
  bool fsnData;
  int result;
  const char* title;  // "JOPA" or "JOPA.DB3" when result is 1
  const char* logLine;
};

class PlannerChoice : public UtcZone, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(PlannerChoice, PicksThePlannerTheBoxKeepsUpToDate) {
  ChoiceCase c = GetParam();
  const XtvLayout& row = kXtvLayouts[3];
  CMemoryVolume volume;
  AddGoodRecording(volume, "1000A1B2", 2, 1, false);
  // Splits the stamp back into the two 16-bit fields of the directory entry. A stamp of 0 still
  // adds the file; only a negative one leaves it out.
  auto add = [&](const char* name, int stamp, const std::vector<uint8_t>& bytes) {
    if (stamp >= 0) AddPlannerFile(volume, name, bytes, uint16_t(stamp >> 16), uint16_t(stamp));
  };
  // Both setup files get the same 64 zero bytes, so the outcome can differ only through their
  // presence and their stamps.
  std::vector<uint8_t> setup(64, 0);
  add("XSETUP  DBF", c.dbfStamp, setup);
  add("XSETUP  DB3", c.db3Stamp, setup);
  add("JOPA       ", c.jopaStamp,
      MakeLayoutPlanner(row, DbFormat::V2, false, {Recording(0x1000A1B2, "1000A1B2", "JOPA")}).Build());
  add("JOPA    DB3", c.jopaDb3Stamp,
      MakeLayoutPlanner(row, DbFormat::V3, false, {Recording(0x1000A1B2, "1000A1B2", "JOPA.DB3")}).Build());
  // The FSN_DATA entry carries the directory attribute 0x10. It makes the scan return -1 even
  // though a readable JOPA is there as well.
  if (c.fsnData) volume.AddRootEntry(CMemoryVolume::Entry("FSN_DATA", 0x10, volume.AddDirectory({}), 0));
  LogCapture log;
  ASSERT_EQ(ReadPlannerRecordings(volume, 0, nullptr), c.result) << log.Text();
  EXPECT_TRUE(log.Has(c.logLine)) << log.Text();
  if (c.result == 1) {
    ASSERT_EQ(volume.Drive().planner.recordings.Size(), 1u);
    // Both planners list the same recording and differ only in its title, so the title tells which
    // file was read.
    EXPECT_EQ(volume.Drive().planner.recordings[0].title, c.title);
  } else {
    EXPECT_EQ(volume.Drive().planner.recordings.Size(), 0u);
  }
}

// When both XSETUP files exist, their stamps decide and the planners' own do not count: 9 against
// 8 picks JOPA although JOPA.DB3 is newer, and a tie picks JOPA.DB3. There is no falling back, so
// a tie without a JOPA.DB3 gives 0 even with JOPA present. With one XSETUP file or none, the
// planners' stamps decide, a tie again going to JOPA.DB3.
INSTANTIATE_TEST_SUITE_P(
    Stamps, PlannerChoice,
    ::testing::Values(
        ChoiceCase{"only JOPA", -1, -1, 5, -1, false, 1, "JOPA", "Only JOPA present\n"},
        ChoiceCase{"only DB3", -1, -1, -1, 5, false, 1, "JOPA.DB3", "Only JOPA.DB3 present\n"},
        ChoiceCase{"JOPA newer", -1, -1, 0x20000, 0x1FFFF, false, 1, "JOPA", "JOPA latest - Using JOPA...\n"},
        ChoiceCase{"equal", -1, -1, 7, 7, false, 1, "JOPA.DB3", "JOPA.DB3 latest - Using JOPA.DB3...\n"},
        ChoiceCase{"DB3 newer", -1, -1, 7, 8, false, 1, "JOPA.DB3",
                   "Date/Time stamps JOPA=00000007 JOPA.DB3=00000008\n"},
        ChoiceCase{"XSETUP.DBF newer", 9, 8, 1, 2, false, 1, "JOPA", "XSETUP.DBF latest - Using JOPA...\n"},
        ChoiceCase{"XSETUP.DBF newer, only JOPA looked up", 9, 8, 1, 2, false, 1, "JOPA", "Only JOPA present\n"},
        ChoiceCase{"XSETUP equal", 8, 8, 9, 1, false, 1, "JOPA.DB3", "XSETUP.DB3 latest - Using JOPA.DB3...\n"},
        ChoiceCase{"XSETUP equal, no JOPA.DB3", 8, 8, 9, -1, false, 0, "", "ERROR could not find JOPA\n"},
        ChoiceCase{"one XSETUP only", 8, -1, 9, 1, false, 1, "JOPA", "JOPA and JOPA.DB3 both present\n"},
        ChoiceCase{"no planner", 8, -1, -1, -1, false, 0, "", "ERROR could not find JOPA\n"},
        ChoiceCase{"FSN_DATA", -1, -1, 5, -1, true, -1, "", "Reading planner file for recording entries...\n"}));

// A planner of row 3 with the given records, in the root as JOPA (V2) or JOPA.DB3 (V3).
struct Disk {
  CMemoryVolume volume;
  CRecordingViewLog view;
  // The list keeps the address of this object's view, so a Disk has to stay where it was built and
  // must not be copied or moved.
  explicit Disk() { volume.Drive().planner.recordings.SetView(&view); }
  // Returns the planner's first cluster, which a test can then make unreadable. A size of -1
  // enters the true length in the directory; any other value is entered as it is.
  uint32_t Planner(const std::vector<PlannerRecording>& records, DbFormat format = DbFormat::V2, int64_t size = -1) {
    std::vector<uint8_t> bytes = MakeLayoutPlanner(kXtvLayouts[3], format, false, records).Build();
    return AddPlannerFile(volume, format == DbFormat::V3 ? "JOPA    DB3" : "JOPA       ", bytes, 0, 0, size);
  }
  // Takes finished bytes, for planners that Planner cannot build because their header was altered
  // or fields were added.
  void Raw(const std::vector<uint8_t>& bytes, DbFormat format = DbFormat::V2) {
    AddPlannerFile(volume, format == DbFormat::V3 ? "JOPA    DB3" : "JOPA       ", bytes);
  }
  // Setting 0 is the platform row 3 belongs to. No task and no PlatformSearch are passed, so a
  // planner that does not fit gives 0 at once.
  int Scan() { return ReadPlannerRecordings(volume, 0, nullptr); }
  CRecordingList& List() { return volume.Drive().planner.recordings; }
};

class PlannerRecords : public UtcZone {};

TEST_F(PlannerRecords, UnusedSkippedAndNamelessRecordsMakeNoEntry) {
  Disk disk;
  // All four directories exist and are usable, so a missing entry can only come from its planner
  // record.
  for (const char* name : {"80000001", "80000002", "80000003", "80000004"})
    AddGoodRecording(disk.volume, name, 2, 1, false);
  PlannerRecording skipped = Recording(0x80000003, "80000003", "skipped");
  // Only the value 1 hides a record here; the next one carries 2 and is listed.
  skipped.skip = 1;
  PlannerRecording notSkipped = Recording(0x80000004, "80000004", "kept");
  notSkipped.skip = 2;
  disk.Planner({Recording(0, "80000001", "unused"), Recording(0x80000002, "", "nameless"), skipped, notSkipped});
  ASSERT_EQ(disk.Scan(), 1);
  ASSERT_EQ(disk.List().Size(), 1u);
  EXPECT_EQ(disk.List()[0].title, "kept");
}

// The directory name is the key: two records that name the same directory share one entry, and the
// greater identifier fills it whichever record comes first.
TEST_F(PlannerRecords, DuplicateDirectoriesKeepTheGreatestIdentifier) {
  for (bool greaterFirst : {true, false}) {
    SCOPED_TRACE(greaterFirst);
    Disk disk;
    AddGoodRecording(disk.volume, "1000000A", 2, 1, false);
    PlannerRecording low = Recording(0x10000001, "1000000A", "older"),
                     high = Recording(0x1000000A, "1000000A", "newer");
    disk.Planner(greaterFirst ? std::vector<PlannerRecording>{high, low} : std::vector<PlannerRecording>{low, high});
    LogCapture log;
    ASSERT_EQ(disk.Scan(), 1);
    ASSERT_EQ(disk.List().Size(), 1u) << log.Text();
    EXPECT_EQ(disk.List()[0].title, "newer");
    EXPECT_EQ(disk.List()[0].identifier, 0x1000000A);
    // The second record causes a refresh in both orders, even when its identifier is the smaller
    // one and the entry keeps its values.
    EXPECT_EQ(disk.view.events,
              (std::vector<std::string>{"suspend", "show 1000000A   ", "refresh 1000000A   ", "resume"}));
    // The smaller identifier does not match the directory name; it is only checked when its record is used.
    EXPECT_EQ(log.Count("Probably a pause buffer (10000001)"), greaterFirst ? 0u : 1u);
  }
}

TEST_F(PlannerRecords, RecordingsWithoutUsableDirectoryAreDropped) {
  Disk disk;
  AddGoodRecording(disk.volume, "80000001", 2, 1, false);
  // A directory whose extent file is missing.
  disk.volume.LinkVideoChain({5});
  // The directory holds a stream for cluster 5 but no file with the extension EXT, which is enough
  // to drop the recording.
  uint32_t noExtent = disk.volume.AddDirectory({CMemoryVolume::Entry("80000002STR", 0x40, 5, 0)});
  disk.volume.AddRootEntry(CMemoryVolume::Entry("80000002", 0x10, noExtent, 0));
  // A stream the box marked deleted, with its extent intact.
  std::vector<uint8_t> extent =
      fixture::MakeExtentFile({{0, disk.volume.VideoLba(8)}, {3000, disk.volume.VideoLba(8) + 3000}}, false);
  disk.volume.LinkVideoChain({8});
  // 0xE5 in the first byte is the FAT mark for a deleted entry and replaces the leading 8 of the
  // name. The literal is split because the 0 that follows would otherwise be read as part of the
  // hex escape.
  std::string deleted =
      "\xE5"
      "0000004STR";
  // Only the stream's entry is marked deleted. Its cluster chain and the 16-byte extent file, two
  // records of 8 bytes, are whole, so the recording can still be listed.
  uint32_t withDeleted =
      disk.volume.AddDirectory({CMemoryVolume::Entry(deleted, 0x40, 8, 0),
                                CMemoryVolume::Entry("80000004EXT", 0, disk.volume.AddFile(extent), 16)});
  disk.volume.AddRootEntry(CMemoryVolume::Entry("80000004", 0x10, withDeleted, 0));
  // Files named STREAM in place of the directory's name.
  disk.volume.LinkVideoChain({12, 13});
  // 6000 sectors need two clusters of 3008, which agrees with the chain 12, 13 and with the count
  // of 2 expected below.
  std::vector<uint8_t> streamExtent =
      fixture::MakeExtentFile({{0, disk.volume.VideoLba(12)}, {6000, disk.volume.VideoLba(12) + 6000}}, false);
  uint32_t generic =
      disk.volume.AddDirectory({CMemoryVolume::Entry("STREAM  STR", 0x40, 12, 0),
                                CMemoryVolume::Entry("STREAM  EXT", 0, disk.volume.AddFile(streamExtent), 16)});
  disk.volume.AddRootEntry(CMemoryVolume::Entry("80000005", 0x10, generic, 0));

  disk.Planner({Recording(0x80000001, "80000001", "good"), Recording(0x80000002, "80000002", "no extent"),
                Recording(0x80000003, "80000003", "no directory"), Recording(0x80000004, "80000004", "deleted stream"),
                Recording(0x80000005, "80000005", "generic names")});
  LogCapture log;
  ASSERT_EQ(disk.Scan(), 1);
  // The entries follow the order of the planner's records, with the two dropped recordings leaving
  // no gap.
  ASSERT_EQ(disk.List().Size(), 3u);
  EXPECT_EQ(disk.List()[0].title, "good");
  EXPECT_EQ(disk.List()[1].title, "deleted stream");
  EXPECT_EQ(disk.List()[1].videoStartCluster, 8u);
  EXPECT_EQ(disk.List()[2].title, "generic names");
  EXPECT_EQ(disk.List()[2].videoClusterCount, 2u);
  // The two reasons are logged apart: a directory without its extent file is not valid, and a
  // record whose directory is absent from the root finds none. Each must occur once.
  EXPECT_EQ(log.Count("The recording directory is not valid!\n"), 1u);
  EXPECT_EQ(log.Count("Could not find associated recording directory!\n"), 1u);
}

TEST_F(PlannerRecords, EmptyPlannerIsReadWithNoEntries) {
  Disk disk;
  disk.Planner({});
  // The result 1 means that a planner was read, not that it held anything; 0 is kept for having no
  // usable planner.
  EXPECT_EQ(disk.Scan(), 1);
  EXPECT_EQ(disk.List().Size(), 0u);
}

TEST_F(PlannerRecords, RescanBuildsTheListAfresh) {
  Disk disk;
  AddGoodRecording(disk.volume, "80000001", 2, 1, false);
  disk.Planner({Recording(0x80000001, "80000001", "one")});
  ASSERT_EQ(disk.Scan(), 1);
  // Clearing the mark by hand shows whether the second scan makes a new entry or keeps the old
  // one: only a new one is marked again.
  disk.List()[0].copyMark = false;
  ASSERT_EQ(disk.Scan(), 1);
  ASSERT_EQ(disk.List().Size(), 1u);
  EXPECT_TRUE(disk.List()[0].copyMark);
  // The old entry is removed before the second suspend, so the list is emptied first and the
  // redraw is held only while it is filled.
  EXPECT_EQ(disk.view.events, (std::vector<std::string>{"suspend", "show 80000001   ", "resume", "remove 80000001   ",
                                                        "suspend", "show 80000001   ", "resume"}));
}

// The directory size must be the exact length or that rounded up to 32,768.
TEST_F(PlannerRecords, LengthExactOrRoundedTo32768) {
  std::vector<uint8_t> bytes =
      MakeLayoutPlanner(kXtvLayouts[3], DbFormat::V2, false, {Recording(0x80000001, "80000001", "x")}).Build();
  const int64_t exact = static_cast<int64_t>(bytes.size());
  struct Case {
    int64_t size;
    // The planner fits in one cluster, so of the rounded lengths only 32768 is right. 65536 is a
    // multiple as well but one step too far, and a difference of a single byte either way is
    // refused.
    int result;
  } cases[] = {{exact, 1}, {32768, 1}, {exact + 1, 0}, {32767, 0}, {65536, 0}, {exact - 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Disk disk;
    AddGoodRecording(disk.volume, "80000001", 2, 1, false);
    // The planner is built again from the same record, so its true length is still the one held in
    // exact; only the size in the directory changes.
    disk.Planner({Recording(0x80000001, "80000001", "x")}, DbFormat::V2, c.size);
    LogCapture log;
    EXPECT_EQ(disk.Scan(), c.result);
    if (c.result == 0) {
      char line[128];
      snprintf(line, sizeof line, "JOPA file is not correct length (expected %08lx actual %08lx)\n",
               static_cast<unsigned long>(exact), static_cast<unsigned long>(c.size));
      EXPECT_TRUE(log.Has(line)) << log.Text();
    }
  }
}

// A V3 section 0 of 510 field bytes leaves no room for its checksum in the first block: the
// records lie 1,536 bytes apart and every record is read at its own place.
TEST_F(PlannerRecords, V3SectionFillingItsBlockIsReadAtTheConvertersOffsets) {
  Disk disk;
  std::vector<PlannerRecording> records;
  for (uint32_t i = 1; i <= 3; ++i) {
    char name[16];
    snprintf(name, sizeof name, "8000000%u", i);
    AddGoodRecording(disk.volume, name, 2 + 4 * i, 1, false);
    records.push_back(Recording(0x80000000 + i, name, name));
  }
  // Row 3's section 0 fields hold 111 bytes; 399 more make 510.
  fixture::CPlannerImage image =
      MakeLayoutPlanner(kXtvLayouts[3], DbFormat::V3, false, records, std::nullopt, {{0x70, 0x21, 399}});
  // 510 field bytes and a 4-byte checksum make 514, so section 1 starts at 1024 and the record
  // ends at 1536. Without this check a builder that made 1024-byte records would let the test pass
  // without trying the case.
  ASSERT_EQ(image.RecordLength(), 1536u);
  disk.Raw(image.Build(), DbFormat::V3);
  ASSERT_EQ(disk.Scan(), 1);
  ASSERT_EQ(disk.List().Size(), 3u);
  // Each title equals its directory name, so a record read at a 1024-byte step would give a
  // different text from the second record on.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(disk.List()[i].title, records[i].directory);
}

struct DamageCase {
  const char* what;
  // A plain function pointer suffices because the lambdas in the table capture nothing.
  void (*damage)(fixture::CPlannerImage&);
  const char* logLine;
};

class DamagedPlanner : public UtcZone, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedPlanner, IsRejectedWithItsReason) {
  DamageCase c = GetParam();
  for (DbFormat format : {DbFormat::V2, DbFormat::V3}) {
    Disk disk;
    AddGoodRecording(disk.volume, "80000001", 2, 1, false);
    fixture::CPlannerImage image =
        MakeLayoutPlanner(kXtvLayouts[3], format, false,
                          {Recording(0x80000001, "80000001", "x"), Recording(0x80000002, "80000001", "y")});
    // Override replaces values in the header alone; the descriptors and records are still built as
    // for an intact planner, so the named value is the only damage.
    c.damage(image);
    disk.Raw(image.Build(), format);
    LogCapture log;
    EXPECT_EQ(disk.Scan(), 0) << c.what;
    EXPECT_TRUE(log.Has(c.logLine)) << c.what << "\n" << log.Text();
    EXPECT_EQ(disk.List().Size(), 0u);
    // The checks come before the list is touched: not even a suspend reaches the view.
    EXPECT_TRUE(disk.view.events.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Headers, DamagedPlanner,
    ::testing::Values(
        DamageCase{"signature", [](fixture::CPlannerImage& i) { i.Override().signature = 0x56781234; },
                   "JOPA endian signature is incorrect\n"},
        DamageCase{"field offset", [](fixture::CPlannerImage& i) { i.Override().fieldOffset = 60; },
                   "JOPA tag start is not correct\n"},
        DamageCase{"record offset", [](fixture::CPlannerImage& i) { i.Override().recordOffset = 0x10000; },
                   "JOPA record start or tag count is not correct\n"},
        // 12 x (count + 2^30) equals 12 x count in 32 bits.
        DamageCase{"field count wrapping", [](fixture::CPlannerImage& i) { i.Override().fieldCount = 13 + 0x40000000; },
                   "JOPA record start or tag count is not correct\n"},
        // Descriptors that reach past the loaded bytes, consistent with the record offset.
        DamageCase{"descriptors past the file",
                   [](fixture::CPlannerImage& i) {
                     i.Override().fieldCount = 20000;
                     // The record offset has to agree with the false count, or the simpler check
                     // would catch it first. A V2 list of 20000 descriptors takes 12 x 20000 =
                     // 240000 bytes after the 56-byte header; a V3 list is rounded up to whole
                     // 512-byte blocks, 469 x 512 = 240128. An offset of 56 + 12 x 13 tells that
                     // the image is V2.
                     i.Override().recordOffset = i.RecordOffset() == 56 + 12 * 13 ? 56 + 12 * 20000 : 512 + 240128;
                   },
                   "JOPA record start or tag count is not correct\n"},
        // Record length x (count + 2^23) passes 2^32: in 32 bits the V3 length would still match.
        DamageCase{"record count wrapping",
                   [](fixture::CPlannerImage& i) { i.Override().recordCount = 2 + (1u << 23); },
                   "JOPA file is not correct length"}));

TEST_F(PlannerRecords, RecordsPastTheLoadedChainAreRejected) {
  Disk disk;
  std::vector<PlannerRecording> records(40, Recording(0x80000001, "80000001", "x"));
  std::vector<uint8_t> bytes = MakeLayoutPlanner(kXtvLayouts[3], DbFormat::V3, false, records).Build();
  // The file has to need a second cluster, or cutting the chain below would take nothing away.
  ASSERT_GT(bytes.size(), 32768u);
  uint32_t cluster = disk.volume.AddFile(bytes);
  disk.volume.Ffat()[cluster] = kChainEnd;  // the chain ends after its first cluster
  // The directory still gives the full length, so the shortage shows only in what was loaded: one
  // cluster, 32768 bytes, logged as 00008000.
  disk.volume.AddRootEntry(CMemoryVolume::Entry("JOPA    DB3", 0x20, cluster, static_cast<uint32_t>(bytes.size())));
  LogCapture log;
  EXPECT_EQ(disk.Scan(), 0);
  EXPECT_TRUE(log.Has("actual 00008000)\n")) << log.Text();
}

TEST_F(PlannerRecords, UnreadablePlannerOrUnknownLayoutGivesNoPlanner) {
  {
    Disk disk;
    disk.volume.FailRead(disk.Planner({Recording(0x80000001, "80000001", "x")}));
    LogCapture log;
    EXPECT_EQ(disk.Scan(), 0);
    EXPECT_TRUE(log.Has("ERROR reading planner JOPA file\n"));
  }
  {
    Disk disk;
    disk.Planner({Recording(0x80000001, "80000001", "x")});
    LogCapture log;
    // The planner is sound but belongs to row 3, which is not on platform 6, and without a
    // PlatformSearch no other platform is tried. The drive must then keep the layout it started
    // with.
    EXPECT_EQ(ReadPlannerRecordings(disk.volume, 6, nullptr), 0);
    EXPECT_TRUE(log.Has("JOPA tag list does not match any known XTV layout\n"));
    EXPECT_EQ(disk.volume.Drive().planner.layout, &kXtvLayouts[0]);
  }
}

// Two scans that take turns record by record: before each record a scan waits until the other
// has reached the same record or has ended (never longer than a few seconds).
class CLockstep {
 public:
  // Counts this scan's arrival, wakes the other and waits until that one has arrived as often or
  // has left. If scan 0 arrives for the third time while scan 1 stands at two, scan 0 waits. The
  // predicate is tested again after each wake-up, and the time limit lets the scan go on if its
  // partner never comes.
  void Arrive(int who) {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_rounds[who];
    m_changed.notify_all();
    m_changed.wait_for(lock, std::chrono::seconds(5),
                       [&] { return m_done[1 - who] || m_rounds[1 - who] >= m_rounds[who]; });
  }
  // Sets the done flag for good, so that a scan with more rounds to go does not wait out the time
  // limit in each of them.
  void Leave(int who) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_done[who] = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  // Both arrays are indexed by the scan's number, 0 or 1, and are read and written only with
  // m_mutex held.
  int m_rounds[2] = {0, 0};
  bool m_done[2] = {false, false};
};

class CLockstepTask : public IPlannerScanTask {
 public:
  CLockstepTask(CLockstep& lockstep, int who) : m_lockstep(lockstep), m_who(who) {}
  void SetProgress(int) override {}
  void Pause(unsigned) override {}
  // The scan asks this as it goes from record to record, which makes it the place to hold the
  // thread. The answer is false each time, so neither scan is cut short.
  bool StopRequested() const override {
    m_lockstep.Arrive(m_who);
    return false;
  }

 private:
  // Held by reference and shared by both tasks, so the lockstep must outlive the threads. It also
  // lets the const StopRequested call Arrive, which changes the counts.
  CLockstep& m_lockstep;
  int m_who;
};

// Two disks scanned at the same time on two threads, one planner V2 little-endian and one V3
// big-endian: each scan reads with its own byte order, format and record size, so both lists
// come out whole and right however the scans interleave.
TEST_F(UtcZone, ConcurrentScansOfPlannersInOppositeOrdersDoNotShareState) {
  struct Disk {
    DbFormat format;
    bool big;
    const char* name11;
    CMemoryVolume volume;
    std::vector<PlannerRecording> records;
    // -2 is none of the results the scans in these tests give (1, 0 and -1), so a scan that never
    // ran cannot pass for one that did.
    int result = -2;
  };
  Disk disks[2] = {{DbFormat::V2, false, "JOPA       ", {}, {}}, {DbFormat::V3, true, "JOPA    DB3", {}, {}}};
  const XtvLayout& row = kXtvLayouts[3];
  for (int d = 0; d < 2; ++d) {
    Disk& disk = disks[d];
    disk.volume.Drive().planner.layout = &row;
    for (uint32_t i = 0; i < 4; ++i) {
      char name[9];
      // The names run from 1000A1B0 to 1000A1B3 on the first disk and from 1000A1C0 to 1000A1C3 on
      // the second, so an entry that strayed into the other list is recognised. Eight characters
      // and the closing zero fill the buffer exactly.
      snprintf(name, sizeof name, "1000A1%02X", 0xB0 + 16 * d + i);
      // The recordings start at clusters 2, 6, 10 and 14 and take 1 to 4 clusters, so a step of 4
      // keeps them apart.
      AddGoodRecording(disk.volume, name, 2 + 4 * i, 1 + i, disk.big);
      disk.records.push_back(Recording(0x1000A100 + 0xB0 + 16 * d + i, name, std::string(d ? "Big " : "Little ") + name));
    }
    // The row was needed only to place the recordings; each scan must now find it for itself, at
    // the same time as the other.
    disk.volume.Drive().planner.layout = &kXtvLayouts[0];
    AddPlannerFile(disk.volume, disk.name11, MakeLayoutPlanner(row, disk.format, disk.big, disk.records).Build());
  }

  CLockstep lockstep;
  std::thread threads[2];
  for (int d = 0; d < 2; ++d)
    threads[d] = std::thread([&, d] {
      // d is captured by value because the loop goes on changing it while the thread runs. Each
      // thread touches only its own element of disks, and the lockstep is the one object they
      // share.
      CLockstepTask task(lockstep, d);
      disks[d].result = ReadPlannerRecordings(disks[d].volume, static_cast<int>(row.PlatformType), &task);
      lockstep.Leave(d);
    });
  // Joining comes before the results are read: it ends all use of disks and lockstep by the
  // threads and makes what they wrote visible here.
  for (std::thread& t : threads) t.join();

  for (Disk& disk : disks) {
    SCOPED_TRACE(disk.big ? "V3 big-endian" : "V2 little-endian");
    EXPECT_EQ(disk.result, 1);
    const CXtvDrive& drive = disk.volume.Drive();
    // A byte order shared by the scans would leave both drives with the same value, while these
    // two must end up opposite.
    EXPECT_EQ(drive.planner.dataByteOrder, disk.big ? ByteOrderBig : ByteOrderLittle);
    EXPECT_EQ(drive.planner.layout, &row);
    ASSERT_EQ(drive.planner.recordings.Size(), disk.records.size());
    for (size_t i = 0; i < disk.records.size(); ++i) {
      const RecordingEntry& e = drive.planner.recordings[i];
      EXPECT_EQ(e.identifier, static_cast<int32_t>(disk.records[i].id));
      EXPECT_EQ(e.directory, disk.records[i].directory + "   ");
      EXPECT_EQ(e.title, disk.records[i].title);
      EXPECT_EQ(e.size, 976u);
      EXPECT_EQ(e.videoStartCluster, 2 + 4 * i);
      EXPECT_EQ(e.videoClusterCount, 1 + i);
    }
  }
}

}  // namespace
