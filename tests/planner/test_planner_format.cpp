// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: planner fields read at the wrong offsets, in the wrong byte order, or past the loaded bytes.
#include "LogCapture.h"
#include "PlannerImage.h"
#include "planner/PlannerFormat.h"

#include <gtest/gtest.h>

using fixture::CPlannerImage;
using fixture::DbFormat;
using fixture::FieldDef;

namespace {

// Other bytes read with the reading state of file.
JopaFile View(const std::vector<uint8_t>& bytes, const JopaFile& file) {
  JopaFile view = file;
  view.data = bytes.data();
  view.size = bytes.size();
  return view;
}

// The file with its reading state set as the planner reader sets it for a built file.
JopaFile Prepare(DbFormat format, bool big, const std::vector<uint8_t>& bytes) {
  JopaFile file{bytes.data(), bytes.size()};
  file.IsDb3Format = format == DbFormat::V3;
  file.DataByteOrder = big ? ByteOrderBig : ByteOrderLittle;
  ComputeJopaRecordSize(file);
  return file;
}

struct FormatCase {
  DbFormat format;
  bool big;
};

class PlannerFormatBothWays : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PlannerFormatBothWays, ReadsHeaderAndEveryFieldKindWhereTheLayoutPutsIt) {
  FormatCase c = GetParam();
  // Section 0 (bit 5): a 4-byte, a 2-byte and a text field; section 1: a byte and a 4-byte field.
  CPlannerImage image(c.format, c.big, 2, 10,
                      {{0x05, 0x21, 3},
                       {0x00, 0x126, 1},
                       {0x31, 0x12, 5},
                       {0x0A, 0x24, 1},
                       {0x44, 0x02, 1},
                       {0x16, 0x26, 1},
                       {0x09, 0x05, 2}});
  for (uint32_t r = 0; r < 3; ++r) {
    image.AddRecord();
    image.SetNumber(r, 0x00, 0x11223344 + r);
    image.SetNumber(r, 0x0A, 0xBEEF);
    image.SetText(r, 0x31, "Hi");
    image.SetNumber(r, 0x44, 7 + r);
    image.SetNumber(r, 0x16, 976 * (r + 1));
    image.SetNumber(r, 0x09, 0xCAFEF00D);
  }
  std::vector<uint8_t> bytes = image.Build();
  JopaFile file = Prepare(c.format, c.big, bytes);

  JopaHeader h = ReadJopaHeader(file);
  EXPECT_EQ(ByteOrderOfSignature(h.endianSignature), c.big ? ByteOrderBig : ByteOrderLittle);
  EXPECT_EQ(h.versionMajor, 2);
  EXPECT_EQ(h.versionMinor, 10);
  EXPECT_EQ(h.fieldOffset, c.format == DbFormat::V3 ? 512u : 56u);
  EXPECT_EQ(h.recordOffset, image.RecordOffset());
  EXPECT_EQ(h.recordCount, 3u);
  EXPECT_EQ(h.fieldCount, 7u);
  EXPECT_EQ(file.JopaRecordSize, image.RecordLength());
  EXPECT_EQ(bytes.size(), image.RecordOffset() + 3 * image.RecordLength());

  for (uint32_t r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(GetJopaFieldOffset(file, r, 0x44),
              image.RecordOffset() + r * image.RecordLength() + *image.FieldOffsetInRecord(0x44));
    EXPECT_EQ(GetJopaLong(file, r, 0x00), 0x11223344 + r);
    EXPECT_EQ(GetJopaLong(file, r, 0x16), 976 * (r + 1));
    EXPECT_EQ(GetJopaLong(file, r, 0x09), 0xCAFEF00Du);
    EXPECT_EQ(GetJopaByte(file, r, 0x44), 7 + r);
    EXPECT_EQ(GetJopaString(file, r, 0x31), "Hi");
  }
  EXPECT_EQ(GetJopaRepeatCount(file, 0x05), 3u);
  EXPECT_EQ(GetJopaFieldType(file, 0x00), 0x126u);
}

INSTANTIATE_TEST_SUITE_P(Formats, PlannerFormatBothWays,
                         ::testing::Values(FormatCase{DbFormat::V2, false}, FormatCase{DbFormat::V2, true},
                                           FormatCase{DbFormat::V3, false}, FormatCase{DbFormat::V3, true}));

TEST(PlannerFormat, SignatureBytesGiveTheByteOrder) {
  const uint8_t big[4] = {0x12, 0x34, 0x56, 0x78}, little[4] = {0x78, 0x56, 0x34, 0x12},
                bad[4] = {0x34, 0x12, 0x78, 0x56};
  EXPECT_EQ(ByteOrderOfSignature(LoadLe32(big)), ByteOrderBig);
  EXPECT_EQ(ByteOrderOfSignature(LoadLe32(little)), ByteOrderLittle);
  EXPECT_EQ(ByteOrderOfSignature(LoadLe32(bad)), ByteOrderUnknown);
}

TEST(PlannerFormat, FileToHostSwapsUnlessLittle) {
  EXPECT_EQ(FileToHost32(ByteOrderLittle, 0x11223344), 0x11223344u);
  EXPECT_EQ(FileToHost16(ByteOrderLittle, 0x1122), 0x1122);
  for (ByteOrder order : {ByteOrderBig, ByteOrderUnknown}) {
    EXPECT_EQ(FileToHost32(order, 0x11223344), 0x44332211u);
    EXPECT_EQ(FileToHost16(order, 0x1122), 0x2211);
  }
}

TEST(PlannerFormat, DescriptorListSpans) {
  EXPECT_EQ(DescriptorListSpan(0, false), 0u);  // a V2 file without fields is 56 bytes long
  EXPECT_EQ(DescriptorListSpan(43, true), 1024u);
  EXPECT_EQ(DescriptorListSpan(42, true), 512u);
  EXPECT_EQ(DescriptorListSpan(43, false), 516u);
}

// V3 section offsets: section 1 starts after section 0's field bytes plus its 4-byte checksum,
// rounded to 512; a section without field bytes takes no space.
TEST(PlannerFormat, V3SectionsReserveTheChecksumWord) {
  struct Case {
    uint16_t section0Bytes, section1Bytes;
    uint64_t section1Offset, recordSize;
  } cases[] = {
      {100, 300, 512, 1024},  // checksums at 100 and 812
      {508, 10, 512, 1024},   // exactly 4 bytes left: the same with or without the reserve
      {510, 10, 1024, 1536},  // fewer than 4 bytes left
      {512, 10, 1024, 1536},  // the section fills its block exactly
      {0, 300, 0, 512},       // empty section 0
      {600, 0, 1024, 1024},   // empty section 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section0Bytes);
    // A section 1 field of no bytes, first in its section, marks where section 1 starts.
    std::vector<FieldDef> fields = {{0x03, 0x01, 0}};
    if (c.section0Bytes) fields.push_back({0x01, 0x21, c.section0Bytes});
    if (c.section1Bytes) fields.push_back({0x02, 0x01, c.section1Bytes});
    CPlannerImage image(DbFormat::V3, false, 3, 0, fields);
    image.AddRecord();
    image.AddRecord();
    std::vector<uint8_t> bytes = image.Build();
    JopaFile file = Prepare(DbFormat::V3, false, bytes);
    EXPECT_EQ(file.JopaRecordSize, c.recordSize);
    EXPECT_EQ(image.RecordLength(), c.recordSize);
    uint64_t record1 = image.RecordOffset() + c.recordSize;
    EXPECT_EQ(GetJopaFieldOffset(file, 1, 0x03) - record1, c.section1Offset);
  }
  // The builder puts the checksums where the reader's offsets leave room for them.
  CPlannerImage image(DbFormat::V3, false, 3, 0, {{0x01, 0x21, 100}, {0x02, 0x01, 300}});
  EXPECT_EQ(image.ChecksumOffsetsInRecord(), (std::vector<uint64_t>{100, 812}));
}

TEST(PlannerFormat, TextDropsControlBytesAndStopsAtZero) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string text;
  } cases[] = {
      {{0x41, 0x42, 0x86, 0x43, 0x00, 0x58, 0x59, 0x5A}, "ABC"},
      {{0x01, 0x41, 0x1F, 0x7F, 0x87, 0x42, 0xE9, 0x43},
       "AB\xE9"
       "C"},  // no 0: all bytes less the dropped
      {{0x00, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47}, ""},
  };
  for (const Case& c : cases) {
    CPlannerImage image(DbFormat::V2, true, 2, 0, {{0x10, 0x31, 8}});
    image.AddRecord();
    image.SetText(0, 0x10, std::string(c.bytes.begin(), c.bytes.end()));
    std::vector<uint8_t> bytes = image.Build();
    EXPECT_EQ(GetJopaString(Prepare(DbFormat::V2, true, bytes), 0, 0x10), c.text);
  }
}

TEST(PlannerFormat, MissingTagsAndBadKindsGiveDefaultsWithOneLogLine) {
  CPlannerImage image(DbFormat::V2, false, 2, 0, {{0x10, 0x07, 2}, {0x11, 0x05, 1}});
  image.AddRecord();
  std::vector<uint8_t> bytes = image.Build();
  JopaFile file = Prepare(DbFormat::V2, false, bytes);
  LogCapture log;
  EXPECT_EQ(GetJopaRepeatCount(file, 0x99), 1u);
  EXPECT_EQ(log.Count("Unable to get repeat count for JOPA field tag 99 (assuming 1 rep)\n"), 1u);
  EXPECT_EQ(GetJopaFieldType(file, 0x99), 0u);
  EXPECT_EQ(log.Count("Unable to get type for JOPA field tag 99\n"), 1u);
  EXPECT_EQ(GetJopaFieldLength(0x107), 1u);
  EXPECT_EQ(log.Count("Unable to return field length for JOPA field type 00000107 (assuming 1 byte)\n"), 1u);
  // A missing tag's offset is the end of the record; asking for tag -1 logs nothing.
  log.Clear();
  EXPECT_EQ(GetJopaFieldOffset(file, 0, 0x99), 56u + 24 + 6);
  EXPECT_TRUE(log.Has("Unable to return offset of JOPA field tag 99\n"));
  log.Clear();
  EXPECT_EQ(GetJopaFieldOffset(file, 0, kEndOfRecordTag), 56u + 24 + 6);
  EXPECT_FALSE(log.Has("Unable to return offset"));
}

// Reads beyond the loaded bytes give 0 or the part that lies inside, never a read out of bounds
// (the suite runs under AddressSanitizer).
TEST(PlannerFormat, AccessStaysInsideTheLoadedBytes) {
  CPlannerImage image(DbFormat::V2, false, 2, 0, {{0x00, 0x126, 1}, {0x10, 0x31, 8}});
  image.AddRecord();
  image.SetNumber(0, 0x00, 5);
  image.SetText(0, 0x10, "ABCDEFGH");
  std::vector<uint8_t> bytes = image.Build();
  const JopaFile whole = Prepare(DbFormat::V2, false, bytes);
  LogCapture log;
  // Exactly sized heap copies so that the sanitizer sees any byte read past the end.
  std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 3);
  JopaFile file = View(cut, whole);
  EXPECT_EQ(GetJopaLong(file, 0, 0x00), 5u);
  EXPECT_EQ(GetJopaString(file, 0, 0x10), "ABCDE");
  EXPECT_EQ(GetJopaLong(file, 1, 0x00), 0u);
  EXPECT_EQ(GetJopaByte(file, 0xFFFFFFFF, 0x10), 0u);
  EXPECT_TRUE(log.Has("JOPA field tag 00 of record 1 lies outside the file\n"));

  // A header claiming far more descriptors than the file holds: only those inside are walked.
  std::vector<uint8_t> claims = bytes;
  StoreLe32(&claims[48], 0x40000000);
  std::vector<uint8_t> exact(claims.begin(), claims.end());
  JopaFile many = View(exact, whole);
  EXPECT_EQ(GetJopaFieldType(many, 0x10), 0x31u);
  EXPECT_EQ(GetJopaFieldType(many, 0x77), 0u);
  // A record size whose product with the record number passes 64 bits.
  file.JopaRecordSize = uint64_t(1) << 40;
  EXPECT_EQ(GetJopaFieldOffset(file, 0xFFFFFFFF, 0x10), UINT64_MAX);
  EXPECT_EQ(GetJopaLong(file, 0xFFFFFFFF, 0x10), 0u);
  // A file shorter than its header.
  std::vector<uint8_t> tiny(bytes.begin(), bytes.begin() + 40);
  JopaHeader h = ReadJopaHeader(View(tiny, whole));
  EXPECT_EQ(h.recordCount, 0u);
  EXPECT_EQ(h.endianSignature, 0u);
}

}  // namespace
