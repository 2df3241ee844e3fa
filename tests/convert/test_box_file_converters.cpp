// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: SETUP.DAT, MAP and EXT files converted wrongly, twice, or from bytes outside the file.
#include "LogCapture.h"
#include "convert/FileConverters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Whether the width bytes at 'at' of after are those of before in reverse.
bool Reversed(const Bytes& before, const Bytes& after, size_t at, size_t width) {
  return std::equal(before.begin() + long(at), before.begin() + long(at + width),
                    std::make_reverse_iterator(after.begin() + long(at + width)));
}
bool Same(const Bytes& before, const Bytes& after, size_t at, size_t width) {
  return std::equal(before.begin() + long(at), before.begin() + long(at + width), after.begin() + long(at));
}

// A little-endian SETUP.DAT of size bytes: byte i holds i * 7 + 3 (several of them above 0x7F),
// with the checksum worked out by hand from the signed bytes.
Bytes SetupDat(uint32_t size) {
  Bytes b(size);
  int32_t sum = static_cast<int32_t>(size - 4);
  for (uint32_t i = 0; i + 4 < size; ++i) {
    b[i] = uint8_t(i * 7 + 3);
    sum += static_cast<int8_t>(b[i]);
  }
  StoreLe32(&b[size - 4], static_cast<uint32_t>(sum));
  return b;
}

TEST(SetupDat, ReversesTheWordsOfItsLayoutAndConvertsBackToTheOriginal) {
  for (uint32_t size : {76u, 84u}) {
    SCOPED_TRACE(size);
    LogCapture log;
    Bytes original = SetupDat(size), b = original;
    ASSERT_TRUE(ConvertSetupDat(b.data(), size, ByteOrderLittle));
    EXPECT_TRUE(log.Has("SETUP.DAT sucessfully converted\n"));
    EXPECT_TRUE(Reversed(original, b, 0, 4));
    EXPECT_TRUE(Same(original, b, 4, 4));
    for (size_t at = 8; at <= 56; at += 4) EXPECT_TRUE(Reversed(original, b, at, 4)) << at;
    EXPECT_TRUE(Reversed(original, b, 60, 2));
    EXPECT_TRUE(Reversed(original, b, 62, 2));
    EXPECT_TRUE(Same(original, b, 64, 4));
    for (size_t at = 68; at < size; at += 4) EXPECT_TRUE(Reversed(original, b, at, 4)) << at;

    // Now big-endian: the same converter, reading in the new order, restores every byte.
    ASSERT_TRUE(ConvertSetupDat(b.data(), size, ByteOrderBig));
    EXPECT_EQ(b, original);
  }
}

TEST(SetupDat, ConvertedFileIsNotConvertedAgain) {
  LogCapture log;
  Bytes b = SetupDat(80);
  ASSERT_TRUE(ConvertSetupDat(b.data(), 80, ByteOrderLittle));
  Bytes converted = b;
  EXPECT_FALSE(ConvertSetupDat(b.data(), 80, ByteOrderLittle));
  EXPECT_TRUE(log.Has("The SETUP.DAT file is already in the correct endian format\n"));
  EXPECT_EQ(b, converted);
}

TEST(SetupDat, RejectsSizesAndChecksumsItCannotConvert) {
  struct Case {
    uint32_t size;
    const char* line;
  };
  for (const Case& c : {Case{75, "File size too small to be SETUP.DAT file\n"}, Case{0, "too small"},
                        Case{78, "File incorrect size to be SETUP.DAT file\n"}}) {
    SCOPED_TRACE(c.size);
    LogCapture log;
    Bytes b(c.size, 0x5A);  // exactly the file: reading past it is an ASan error
    EXPECT_FALSE(ConvertSetupDat(b.data(), c.size, ByteOrderLittle));
    EXPECT_TRUE(log.Has(c.line));
    EXPECT_EQ(b, Bytes(c.size, 0x5A));
  }
  LogCapture log;
  Bytes b = SetupDat(76);
  b[10] ^= 1;
  Bytes corrupt = b;
  EXPECT_FALSE(ConvertSetupDat(b.data(), 76, ByteOrderLittle));
  EXPECT_TRUE(log.Has("The SETUP.DAT file checksum is corrupt and can not be converted\n"));
  EXPECT_EQ(b, corrupt);
}

TEST(SetupDat, ChecksumCountsBytesAsSignedAndASymmetricWordAsConverted) {
  {
    // One byte 0xFF in 72 zero bytes: 72 - 1 = 71. Counted as 255 the checksum would be 327.
    LogCapture log;
    Bytes b(76, 0);
    b[5] = 0xFF;
    StoreLe32(&b[72], 327);
    EXPECT_FALSE(ConvertSetupDat(b.data(), 76, ByteOrderLittle));
    EXPECT_TRUE(log.Has("checksum is corrupt"));
    StoreLe32(&b[72], 71);
    EXPECT_TRUE(ConvertSetupDat(b.data(), 76, ByteOrderLittle));
  }
  {
    // 72 bytes 0xFF sum to -72, so the checksum is 0: a word that reads the same both ways.
    LogCapture log;
    Bytes b(76, 0xFF);
    StoreLe32(&b[72], 0);
    Bytes before = b;
    EXPECT_FALSE(ConvertSetupDat(b.data(), 76, ByteOrderLittle));
    EXPECT_TRUE(log.Has("The SETUP.DAT file is already in the correct endian format\n"));
    EXPECT_EQ(b, before);
  }
}

// A MAP file of n records whose bytes are all distinct-ish; the sentinel word holds 0x0000FFFF in
// the file's own order, as on a box.
Bytes MapFile(size_t records) {
  Bytes b(records * 84);
  for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 13 + 1);
  for (size_t r = 0; r < records; ++r) StoreLe32(&b[r * 84 + 48], 0x0000FFFF);
  return b;
}

TEST(MapFile, ReversesEachRecordsWordsAndRefusesAConvertedFile) {
  LogCapture log;
  Bytes original = MapFile(3), b = original;
  ASSERT_TRUE(ConvertMapFile(b.data(), uint32_t(b.size()), ByteOrderLittle));
  EXPECT_TRUE(log.Has("File format sucessfully converted\n"));
  for (size_t r = 0; r < 3; ++r) {
    size_t base = r * 84;
    EXPECT_TRUE(Reversed(original, b, base + 0, 4));
    EXPECT_TRUE(Reversed(original, b, base + 4, 4));
    EXPECT_TRUE(Same(original, b, base + 8, 32));
    for (size_t at = 40; at <= 72; at += 4) EXPECT_TRUE(Reversed(original, b, base + at, 4)) << at;
    for (size_t at = 76; at <= 82; at += 2) EXPECT_TRUE(Reversed(original, b, base + at, 2)) << at;
  }
  // Read in the old order, the converted sentinel says "other order".
  Bytes converted = b;
  EXPECT_FALSE(ConvertMapFile(b.data(), uint32_t(b.size()), ByteOrderLittle));
  EXPECT_TRUE(log.Has("The MAP file is already in the correct endian format\n"));
  EXPECT_EQ(b, converted);
  ASSERT_TRUE(ConvertMapFile(b.data(), uint32_t(b.size()), ByteOrderBig));
  EXPECT_EQ(b, original);
}

TEST(MapFile, OneSentinelRecordLeavesTheWholeFileUnchanged) {
  LogCapture log;
  Bytes b = MapFile(3);
  StoreLe32(&b[2 * 84 + 48], 0xFFFF0000);  // only the last record
  Bytes before = b;
  EXPECT_FALSE(ConvertMapFile(b.data(), uint32_t(b.size()), ByteOrderLittle));
  EXPECT_TRUE(log.Has("already in the correct endian format"));
  EXPECT_EQ(b, before);
}

TEST(MapFile, SizeMustBeWholeRecords) {
  LogCapture log;
  Bytes b(85, 1);
  EXPECT_FALSE(ConvertMapFile(b.data(), 85, ByteOrderLittle));
  EXPECT_TRUE(log.Has("File incorrect size to be MAP file\n"));
  EXPECT_TRUE(ConvertMapFile(b.data(), 0, ByteOrderLittle));  // no records: nothing to do
  EXPECT_EQ(b, Bytes(85, 1));
}

TEST(ExtFile, ReversesEveryWordTwiceBackToTheOriginal) {
  LogCapture log;
  Bytes original(24);
  for (size_t i = 0; i < original.size(); ++i) original[i] = uint8_t(i + 1);
  Bytes b = original;
  ASSERT_TRUE(ConvertExtFile(b.data(), 24));
  for (size_t at = 0; at < 24; at += 4) EXPECT_TRUE(Reversed(original, b, at, 4));
  ASSERT_TRUE(ConvertExtFile(b.data(), 24));
  EXPECT_EQ(b, original);
  EXPECT_EQ(log.Count("File format sucessfully converted\n"), 2u);

  for (uint32_t size : {8u, 15u, 20u}) {
    Bytes small(size, 9);
    EXPECT_FALSE(ConvertExtFile(small.data(), size)) << size;
    EXPECT_EQ(small, Bytes(size, 9));
  }
  EXPECT_TRUE(log.Has("File too small to be EXT file\n"));
  EXPECT_TRUE(log.Has("File incorrect size to be EXT file\n"));
}

TEST(DataToHost, UnknownOrderReadsAsLittleEndian) {
  EXPECT_EQ(DataToHost32(ByteOrderUnknown, 0x11223344), 0x11223344u);
  EXPECT_EQ(DataToHost16(ByteOrderUnknown, 0x1122), 0x1122u);
  EXPECT_EQ(DataToHost32(ByteOrderBig, 0x11223344), 0x44332211u);
  EXPECT_EQ(DataToHost16(ByteOrderBig, 0x1122), 0x2211u);
}

}  // namespace
