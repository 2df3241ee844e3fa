// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a planner recognised as the wrong platform or EPG generation (wrong video cluster size,
// wrong fields read), or a known planner not recognised at all.
#include "LogCapture.h"
#include "PlannerImage.h"
#include "planner/LayoutMatch.h"

#include <gtest/gtest.h>

#include <string>

using fixture::CPlannerImage;
using fixture::DbFormat;
using fixture::FieldDef;

namespace {

// The field lists of the recorders, written out here rather than taken from the table.
const std::vector<FieldDef> kUkEpg5 = {{0x00, 0x126, 1}, {0x40, 0x32, 8},  {0x50, 0x26, 1},  {0x04, 0x25, 1},
                                       {0x10, 0x31, 41}, {0x0F, 0x31, 41}, {0x31, 0x12, 257}, {0x44, 0x22, 1},
                                       {0x64, 0x26, 1},  {0x16, 0x26, 1}};
// Differs from kUkEpg5 in one entry only: tag 0x01 stands where that list has 0x50. A few rows
// take these same fields, so platform and version must decide between them.
const std::vector<FieldDef> kIq = {{0x00, 0x126, 1}, {0x40, 0x32, 8},  {0x01, 0x26, 1},  {0x04, 0x25, 1},
                                   {0x10, 0x31, 41}, {0x0F, 0x31, 41}, {0x31, 0x12, 257}, {0x44, 0x22, 1},
                                   {0x64, 0x26, 1},  {0x16, 0x26, 1}};
// Some tags of the other lists come back here with another meaning: 0x10 is a text of 41 there,
// type 0x31, but a single value of type 0x26 here. Matching on tags alone would not be enough.
const std::vector<FieldDef> kDirecTv = {{0x00, 0x126, 1}, {0x33, 0x32, 8},  {0x42, 0x26, 1},  {0x04, 0x25, 1},
                                        {0x0A, 0x31, 64}, {0x09, 0x31, 64}, {0x28, 0x12, 256}, {0x37, 0x22, 1},
                                        {0x51, 0x26, 1},  {0x10, 0x26, 1}};

// Works on its own copy, so the shared constant lists stay whole. A tag that is not in the list
// leaves the copy unchanged.
std::vector<FieldDef> Without(std::vector<FieldDef> fields, uint8_t tag) {
  std::erase_if(fields, [&](const FieldDef& f) { return f.tag == tag; });
  return fields;
}

// Owns the bytes that file() points into, so it must outlive the JopaFile it gives. A temporary is
// enough within one call expression.
struct Built {
  std::vector<uint8_t> bytes;
  ByteOrder order;
  bool db3;
  JopaFile file() const { return {bytes.data(), bytes.size(), order, db3}; }
};

// The image is built as version 0.0 whatever the test is about, because the version to match goes
// to MatchPlannerLayout as arguments.
Built Build(const std::vector<FieldDef>& fields, DbFormat format = DbFormat::V2, bool big = false) {
  CPlannerImage image(format, big, 0, 0, fields);
  image.AddRecord();
  return {image.Build(), big ? ByteOrderBig : ByteOrderLittle, format == DbFormat::V3};
}

// Turns a null row into "(none)", so a miss can be compared and printed like any row name.
std::string MatchName(const Built& b, int platform, uint16_t major, uint16_t minor) {
  const XtvLayout* row = MatchPlannerLayout(b.file(), platform, major, minor);
  return row ? row->name : "(none)";
}

// Version and platform are the same in both calls. Only the presence of tag 0x64 separates the two
// generations.
TEST(LayoutMatch, Epg5AgainstEpg4AtTheSameVersion) {
  EXPECT_EQ(MatchName(Build(kUkEpg5), 0, 2, 10), "UK Sky+ EPG5.xx");
  EXPECT_EQ(MatchName(Build(Without(kUkEpg5, 0x64)), 0, 2, 10), "UK Sky+ EPG4.xx");
}

// The fields stay fixed while the version moves, so the table pins the edges: 2.8 and 2.18 are
// EPG5, 2.22 and 2.23 EPG7, 2.24 EPG8, and 2.7, 2.25 and 3.21 fall outside.
TEST(LayoutMatch, UkVersionsPickTheGeneration) {
  struct Case {
    uint16_t major, minor;
    const char* name;
  } cases[] = {{3, 22, "UK Sky+ EPG 5.07.u"}, {2, 24, "UK Sky+HD EPG8.xx"}, {2, 23, "UK Sky+HD EPG7.xx"},
               {2, 22, "UK Sky+HD EPG7.xx"},  {2, 18, "UK Sky+ EPG5.xx"},   {2, 8, "UK Sky+ EPG5.xx"},
               {2, 25, "(none)"},             {3, 21, "(none)"},            {2, 7, "(none)"}};
  Built b = Build(kUkEpg5);
  for (const Case& c : cases) EXPECT_EQ(MatchName(b, 0, c.major, c.minor), c.name) << c.major << "." << c.minor;
  // The oldest generation keeps the recording time in tag 0x01 and has no type field.
  std::vector<FieldDef> epg3 = Without(kIq, 0x64);
  // Version 2.7 gave no match with the fields above, so here it is the field list that makes the
  // difference.
  EXPECT_EQ(MatchName(Build(epg3), 0, 2, 7), "UK Sky+ EPG3.xx");
  EXPECT_EQ(MatchName(Build(epg3), 0, 0, 0), "UK Sky+ EPG3.xx");
}

// Both rows take the same fields, so only the version separates them. At 3.0 the HD row matches at
// once and the second row's log line must be absent.
TEST(LayoutMatch, NewZealandTriesTheHdRowFirst) {
  LogCapture log;
  EXPECT_EQ(MatchName(Build(kIq), 5, 3, 0), "NZ MySky HD");
  EXPECT_FALSE(log.Has("Testing JOPA for NZ MySky layout"));
  log.Clear();
  // 65535 is the greatest 16-bit minor number, so this is the last version before 3.0. The HD row
  // is tried and refused before the other one matches.
  EXPECT_EQ(MatchName(Build(kIq), 5, 2, 65535), "NZ MySky");
  std::string text = log.Text();
  size_t hd = text.find("Testing JOPA for NZ MySky HD layout...\n");
  size_t sd = text.find("Testing JOPA for NZ MySky layout...\n");
  ASSERT_NE(hd, std::string::npos);
  ASSERT_NE(sd, std::string::npos);
  EXPECT_LT(hd, sd);
}

TEST(LayoutMatch, PlatformSevenTriesOnlyFoxtelIq1) {
  LogCapture log;
  EXPECT_EQ(MatchName(Build(kIq), 7, 3, 0), "Australia Foxtel IQ1");
  // Counted before the next call adds its own lines: a single line means that a single row was
  // tested.
  EXPECT_EQ(log.Count("Testing JOPA for "), 1u);
  EXPECT_EQ(MatchName(Build(kIq), 1, 3, 0), "Australia Foxtel IQ2");
  EXPECT_EQ(MatchName(Build(kIq), 7, 2, 0), "(none)");
}

// The builder's temporary lives until the call returns. The row stays valid after it, since it
// points into the layout table and not into the planner.
TEST(LayoutMatch, DirecTvHasItsOwnClusterSize) {
  const XtvLayout* row = MatchPlannerLayout(Build(kDirecTv, DbFormat::V3, true).file(), 6, 1, 0);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->name, "USA DirecTV");
  EXPECT_EQ(row->VideoClusterSectors, 4224u);
  // The same fields under the UK setting match nothing.
  EXPECT_EQ(MatchName(Build(kDirecTv), 0, 2, 10), "(none)");
}

// 0x126 and 0x26 share their low byte, so comparing only that byte would accept the first list.
// The second has a repeat of 42 for 41, which a test for "at least" would let through.
TEST(LayoutMatch, TypeIsComparedInAll32BitsAndRepeatExactly) {
  std::vector<FieldDef> lowType = kUkEpg5;
  lowType[0].type = 0x26;  // identifier without its high type bits
  EXPECT_EQ(MatchName(Build(lowType), 0, 2, 10), "(none)");
  std::vector<FieldDef> longTitle = kUkEpg5;
  longTitle[5].repeat = 42;
  EXPECT_EQ(MatchName(Build(longTitle), 0, 2, 10), "(none)");
}

// Every row recognises a planner built from its own fields, in both formats and byte orders.
class EveryRow : public ::testing::TestWithParam<std::tuple<int, DbFormat, bool>> {};

// Compares the address of the row and not its name, so an earlier row that also takes these fields
// fails the test. Both ends of the row's version range are tried, which shows that the range
// includes them.
TEST_P(EveryRow, RecognisesItsOwnPlanner) {
  auto [index, format, big] = GetParam();
  const XtvLayout& row = kXtvLayouts[index];
  CPlannerImage image = fixture::MakeLayoutPlanner(row, format, big, {{}});
  std::vector<uint8_t> bytes = image.Build();
  const JopaFile file{bytes.data(), bytes.size(), big ? ByteOrderBig : ByteOrderLittle, format == DbFormat::V3};
  for (PlannerVersion v : {row.versionFrom, row.versionTo}) {
    const XtvLayout* found = MatchPlannerLayout(file, static_cast<int>(row.PlatformType), v.major, v.minor);
    EXPECT_EQ(found, &row) << (found ? found->name : "(none)") << " at " << v.major << "." << v.minor;
  }
}

// Range leaves out its upper end, so the indexes run from 0 to kXtvLayoutCount - 1, each in four
// combinations of format and byte order.
INSTANTIATE_TEST_SUITE_P(Rows, EveryRow,
                         ::testing::Combine(::testing::Range(0, kXtvLayoutCount),
                                            ::testing::Values(DbFormat::V2, DbFormat::V3), ::testing::Bool()));

}  // namespace
