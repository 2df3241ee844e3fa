// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a planner converted into a file the other box cannot read, its checksums wrong, or a
// damaged header sending the converter outside the file.
#include "LogCapture.h"
#include "PlannerImage.h"
#include "convert/FileConverters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

using fixture::CPlannerImage;
using fixture::DbFormat;
using fixture::FieldDef;

namespace {

using Bytes = std::vector<uint8_t>;

// Both sections, every element width, a text, and a field with the keep-as-is bits (left zero,
// so both byte orders hold the same bytes there).
const std::vector<FieldDef> kFields = {{0x05, 0x21, 3}, {0x00, 0x126, 1}, {0x31, 0x12, 5}, {0x0A, 0x24, 1},
                                       {0x44, 0x02, 1}, {0x70, 0xC5, 2},  {0x16, 0x26, 1}, {0x09, 0x05, 2}};

// Numbers and texts vary with the record, so a record swapped with the wrong offset cannot match
// by chance. The fields 0x05 and 0x70 are not set. Two calls that differ only in big give the
// source and the expected result of a conversion.
CPlannerImage Planner(DbFormat format, bool big, uint32_t records = 3) {
  CPlannerImage image(format, big, 2, 10, kFields);
  for (uint32_t r = 0; r < records; ++r) {
    image.AddRecord();
    image.SetNumber(r, 0x00, 0x11223344 + r);
    image.SetNumber(r, 0x0A, 0xBEEF - r);
    image.SetText(r, 0x31, "Hi" + std::to_string(r));
    image.SetNumber(r, 0x44, 7 + r);
    image.SetNumber(r, 0x16, 976 * (r + 1));
    image.SetNumber(r, 0x09, 0xCAFEF00D);
  }
  return image;
}

// Converts within b, so a caller who wants to compare keeps a copy first. size is what the
// converter is told about the length and must not be larger than b, which is not grown or checked
// here.
bool Convert(DbFormat format, Bytes& b, uint32_t size, ByteOrder target) {
  return format == DbFormat::V2 ? ConvertDbfFile(b.data(), size, target) : ConvertDb3File(b.data(), size, target);
}

const char* Name(DbFormat format) { return format == DbFormat::V2 ? "DBF" : "DB3"; }

class PlannerConversion : public ::testing::TestWithParam<DbFormat> {};

TEST_P(PlannerConversion, GivesTheOtherOrdersFileByteForByteBothWays) {
  DbFormat format = GetParam();
  for (bool fromBig : {false, true}) {
    SCOPED_TRACE(fromBig ? "from big" : "from little");
    LogCapture log;
    // Both files come from the image builder, so the expected bytes owe nothing to the converter
    // being tested.
    const Bytes source = Planner(format, fromBig).Build(), other = Planner(format, !fromBig).Build();
    Bytes b = source;
    ASSERT_TRUE(Convert(format, b, uint32_t(b.size()), fromBig ? ByteOrderLittle : ByteOrderBig)) << log.Text();
    EXPECT_EQ(b, other);
    std::string detected =
        std::string(fromBig ? "Big" : "Little") + "-endian " + Name(format) + " file layout detected\n";
    EXPECT_TRUE(log.Has(detected));
    EXPECT_TRUE(log.Has("File format sucessfully converted\n"));
    // No checksum complaint may appear for an intact file. A converter that summed the bytes after
    // turning them round, or over the wrong range, would betray itself here.
    EXPECT_FALSE(log.Has("incorrect"));
    if (format == DbFormat::V3) {
      EXPECT_EQ(log.Count(" GOOD\n"), 6u);  // 3 records x 2 sections
      EXPECT_TRUE(log.Has("Record 00000002 Section 1 Checksum "));
    }
    // The way back starts from the converted bytes and not from a new image, so it also proves
    // that the converter accepts its own output.
    ASSERT_TRUE(Convert(format, b, uint32_t(b.size()), fromBig ? ByteOrderBig : ByteOrderLittle));
    EXPECT_EQ(b, source);
  }
}

TEST_P(PlannerConversion, AFileAlreadyInTheTargetOrderStopsBeforeTheHeaderChecks) {
  DbFormat format = GetParam();
  LogCapture log;
  CPlannerImage image = Planner(format, true);
  // A second fault, planted to show the order of the checks: its message must stay out of the log,
  // because the byte order is settled before the offsets are looked at.
  image.Override().fieldOffset = 99;
  Bytes b = image.Build(), before = b;
  EXPECT_FALSE(Convert(format, b, uint32_t(b.size()), ByteOrderBig));
  EXPECT_TRUE(log.Has(std::string("The ") + Name(format) + " file is already in the correct endian format\n"));
  EXPECT_FALSE(log.Has("Incorrect FieldOffset"));
  EXPECT_EQ(b, before);
}

// damage runs on the image before it is built, resize on the finished bytes. Captureless lambdas
// convert to the plain function pointer. line is used as a format string, so it may hold one %s
// and no other percent sign.
struct HeaderCase {
  const char* what;
  void (*damage)(CPlannerImage&);
  int resize;  // bytes added to (or taken from) the built file
  const char* line;  // with %s for DBF or DB3
};

// Field counts whose descriptor list size wraps in 32 bits to a plausible value (12n = 2^32 + 8,
// and 2^32 + 0x8000 for the 512-rounded V3 list).
constexpr uint32_t kWrapCountV2 = 0x15555556, kWrapCountV3 = 0x15555600;

// Each row breaks one thing, so the logged line shows which check caught it. The last two lines
// end before the newline because they are meant to match as the beginning of a longer message.
const HeaderCase kHeaderCases[] = {
    {"signature", [](CPlannerImage& i) { i.Override().signature = 0x12345679; }, 0,
     "%s endian signature not present\n"},
    {"field offset", [](CPlannerImage& i) { i.Override().fieldOffset = 60; }, 0,
     "Incorrect FieldOffset in %s header\n"},
    {"record offset", [](CPlannerImage& i) { i.Override().recordOffset = 0x1000; }, 0,
     "Incorrect RecordOffset or FieldCount in %s header\n"},
    {"field count", [](CPlannerImage& i) { i.Override().fieldCount = 50; }, 0,
     "Incorrect RecordOffset or FieldCount in %s header\n"},
    {"record count", [](CPlannerImage& i) { i.Override().recordCount = 0xFFFFFFFF; }, 0,
     "File size does not match expected size from %s header and field layout\n"},
    {"one byte short", [](CPlannerImage&) {}, -1, "File size does not match expected size from %s header"},
    {"one byte over", [](CPlannerImage&) {}, 1, "File size does not match expected size from %s header"},
};

TEST_P(PlannerConversion, RejectsDamagedHeadersWithTheirOwnLineAndWithoutTouchingTheFile) {
  DbFormat format = GetParam();
  for (const HeaderCase& c : kHeaderCases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    CPlannerImage image = Planner(format, false);
    c.damage(image);
    Bytes b = image.Build();
    // The sum is formed in a signed type because resize can be -1. A lengthened file gets a zero
    // byte at its end.
    b.resize(size_t(long(b.size()) + c.resize), 0);
    Bytes before = b;
    EXPECT_FALSE(Convert(format, b, uint32_t(b.size()), ByteOrderBig));
    char line[160];
    snprintf(line, sizeof line, c.line, Name(format));
    EXPECT_TRUE(log.Has(line)) << log.Text();
    // V3 rewrites its header checksums before the size test; nothing else may change.
    if (format == DbFormat::V3)
      for (size_t i = 60; i < 68; ++i) b[i] = before[i];
    EXPECT_EQ(b, before);
  }
}

TEST_P(PlannerConversion, WrappingFieldCountsAndUnknownKindsAreRefused) {
  DbFormat format = GetParam();
  bool v3 = format == DbFormat::V3;
  {
    // In 32-bit arithmetic RecordOffset would match and the descriptors would be read far past
    // the file.
    LogCapture log;
    CPlannerImage image(format, false, 2, 10, {});
    // In the V2 case 12 * 0x15555556 wraps to 8, and 56 + 8 = 64 is both the record offset given
    // here and the size of the buffer. Computed in 32 bits, everything in this header would agree
    // with the file.
    image.Override().fieldCount = v3 ? kWrapCountV3 : kWrapCountV2;
    image.Override().recordOffset = v3 ? 512 + 0x8000 : 56 + 8;
    Bytes b = image.Build();
    b.resize(v3 ? 512 + 0x8000 : 64, 0);
    EXPECT_FALSE(Convert(format, b, uint32_t(b.size()), ByteOrderBig));
    EXPECT_TRUE(log.Has("Incorrect RecordOffset or FieldCount")) << log.Text();
  }
  {
    LogCapture log;
    // The kind 0x05 of the first field is a valid one, so the refusal has to come from the 0x07 of
    // the second. All descriptors must therefore be looked at, not just the first.
    CPlannerImage image(format, false, 2, 10, {{0x01, 0x05, 1}, {0x02, 0x07, 1}});
    image.AddRecord();
    Bytes b = image.Build();
    EXPECT_FALSE(Convert(format, b, uint32_t(b.size()), ByteOrderBig));
    EXPECT_TRUE(log.Has(std::string("Unknown field type in ") + Name(format) + " field layout\n"));
  }
}

TEST_P(PlannerConversion, EveryTruncationIsRefusedWithinTheFile) {
  // Each prefix lives in a buffer of exactly its size, so any read past it is an ASan error.
  DbFormat format = GetParam();
  const Bytes whole = Planner(format, false, 2).Build();
  LogCapture log;
  for (size_t size = 0; size < whole.size(); ++size) {
    Bytes b(whole.begin(), whole.begin() + long(size));
    // ASSERT rather than EXPECT ends the loop at the first size that is wrongly accepted, and
    // prints that size.
    ASSERT_FALSE(Convert(format, b, uint32_t(size), ByteOrderBig)) << size;
  }
  // One log collects the lines of all sizes. The shortest prefixes fail on the header and somewhat
  // longer ones on the field layouts; finding both lines shows that both limits were reached.
  EXPECT_TRUE(log.Has(std::string("File too small contain ") + Name(format) + " header\n"));
  EXPECT_TRUE(log.Has(std::string(Name(format)) + " file too small to contain required field layouts\n"));
}

TEST_P(PlannerConversion, FieldsWithKeepBitsKeepTheirBytes) {
  DbFormat format = GetParam();
  // A 4-byte field with bit 6, a 2-byte one with bit 7, between two ordinary 4-byte fields.
  CPlannerImage image(format, false, 2, 10, {{1, 0x25, 1}, {2, 0x65, 1}, {3, 0xA3, 2}, {4, 0x05, 1}});
  image.AddRecord();
  // For tag 1 the bytes are 04 03 02 01 in the little-endian file. The four bytes differ from each
  // other, so any swap, of two bytes or of four, is visible.
  for (uint8_t tag = 1; tag <= 4; ++tag) image.SetNumber(0, tag, 0x01020304u * tag);
  Bytes before = image.Build(), b = before;
  ASSERT_TRUE(Convert(format, b, uint32_t(b.size()), ByteOrderBig));
  size_t record = image.RecordOffset();
  // The image gives offsets within a record; adding the start of the first record turns them into
  // positions in the file.
  auto at = [&](uint8_t tag) { return record + *image.FieldOffsetInRecord(tag); };
  for (uint8_t tag : {2, 3}) {
    // One 4-byte element, or two 2-byte elements: four bytes either way.
    EXPECT_TRUE(std::equal(before.begin() + long(at(tag)), before.begin() + long(at(tag) + 4),
                           b.begin() + long(at(tag))))
        << int(tag);
  }
  // These fields stand on either side of the kept ones, so their reversal shows that the converter
  // passed over the kept bytes by the right length. Tag 1 goes from 04 03 02 01 to 01 02 03 04.
  for (uint8_t tag : {1, 4}) {
    size_t o = at(tag);
    EXPECT_EQ(b[o], before[o + 3]) << int(tag);
    EXPECT_EQ(b[o + 3], before[o]) << int(tag);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, PlannerConversion, ::testing::Values(DbFormat::V2, DbFormat::V3),
                         [](const ::testing::TestParamInfo<DbFormat>& info) {
                           return std::string(info.param == DbFormat::V2 ? "V2" : "V3");
                         });

TEST(Db3Conversion, WrongHeaderAndFieldChecksumsAreReportedAndComeOutCorrect) {
  LogCapture log;
  Bytes b = Planner(DbFormat::V3, false).Build();
  // One flipped bit in each stored checksum leaves the data itself intact. The conversion reports
  // both but still succeeds, and since it calculates these two anew, the result equals that of an
  // undamaged file.
  b[60] ^= 0x40;  // HeaderChecksum
  b[64] ^= 0x01;  // FieldChecksum
  ASSERT_TRUE(ConvertDb3File(b.data(), uint32_t(b.size()), ByteOrderBig));
  EXPECT_TRUE(log.Has("DB3 field checksum incorrect!  Expected "));
  EXPECT_TRUE(log.Has("DB3 header checksum incorrect!  Expected "));
  EXPECT_EQ(b, Planner(DbFormat::V3, true).Build());
}

// Section checksums are treated differently from those in the header: a wrong one is not replaced,
// so damage to a record can still be recognised after the conversion.
TEST(Db3Conversion, ABadSectionChecksumIsLoggedAndCarriedOverReversed) {
  LogCapture log;
  CPlannerImage image = Planner(DbFormat::V3, false);
  Bytes b = image.Build();
  // The second record starts one record length after the first. Damaging that one, and not the
  // first, also checks the record number in the message.
  size_t at = image.RecordOffset() + image.RecordLength() + image.ChecksumOffsetsInRecord()[0];  // record 1, section 0
  uint32_t good = LoadLe32(&b[at]);
  // The file is little-endian, so its first byte is the lowest of the number, and flipping 0x10
  // there changes the value by the same 0x10.
  b[at] ^= 0x10;
  uint32_t bad = good ^ 0x10;
  ASSERT_TRUE(ConvertDb3File(b.data(), uint32_t(b.size()), ByteOrderBig));
  char line[96];
  snprintf(line, sizeof line, "Record 00000001 Section 0 Checksum %08X Calc %08X BAD\n", bad, good);
  EXPECT_TRUE(log.Has(line)) << log.Text();
  EXPECT_EQ(log.Count(" BAD\n"), 1u);
  Bytes expected = Planner(DbFormat::V3, true).Build();
  // Storing the swapped value low byte first puts the bad checksum into the file in big-endian
  // order, as the conversion should. All other bytes must be those of the intact planner.
  StoreLe32(&expected[at], Swap32(bad));
  EXPECT_EQ(b, expected);
}

TEST(Db3Conversion, NoDescriptorsMeansExactly512Bytes) {
  LogCapture log;
  CPlannerImage image(DbFormat::V3, false, 3, 0, {});
  // With a record length of zero even this count adds nothing to the expected size, which stays
  // 512. A loop over the count would run more than four billion times for nothing.
  image.Override().recordCount = 0xFFFFFFFF;  // records of no length: nothing to walk
  Bytes b = image.Build();
  ASSERT_EQ(b.size(), 512u);
  EXPECT_TRUE(ConvertDb3File(b.data(), 512, ByteOrderBig));
  b.resize(1024, 0);
  // The first call left the file big-endian, so the target is now little. Asking for big again
  // would have it refused for its order, before the size is tested.
  EXPECT_FALSE(ConvertDb3File(b.data(), 1024, ByteOrderLittle));
  EXPECT_TRUE(log.Has("File size does not match expected size from DB3 header"));
}

}  // namespace
