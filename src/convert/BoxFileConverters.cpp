// SPDX-License-Identifier: GPL-3.0-or-later
// Converters of the box files without a header: SETUP.DAT, .MAP and .EXT.
#include "app/Language.h"
#include "app/RunLog.h"
#include "convert/FileConverters.h"
#include "convert/ByteReversal.h"

namespace {

// Converts three kinds of box files to the other byte order in place, by reversing the 2- and
// 4-byte fields at fixed offsets. With no header to go by, the size, a checksum or a sentinel
// tells whether a buffer fits. These tests come before the first reversal, so a false return
// leaves the buffer unchanged: with problem set the file was refused, without it the file already
// has the wanted order.
constexpr uint32_t kSetupMinSize = 76;
constexpr uint32_t kMapRecordSize = 84;
constexpr uint32_t kMapSentinelOffset = 48;
// This is 0x0000FFFF with its four bytes reversed.
constexpr uint32_t kMapSentinelOtherOrder = 0xFFFF0000;
constexpr uint32_t kExtMinSize = 16;
constexpr uint32_t kExtRecordSize = 8;

// (S - 4) plus the bytes before the checksum word taken as signed values, 32-bit wrap-around.
uint32_t SetupDatChecksum(const uint8_t* buffer, uint32_t size) {
  uint32_t sum = size - 4;
  // Bytes count as signed: 0xFF adds -1. A 76-byte file starts at 72, so a single 0xFF among zeros
  // gives 71.
  for (uint32_t i = 0; i + 4 < size; ++i) sum += static_cast<uint32_t>(int32_t{static_cast<int8_t>(buffer[i])});
  return sum;
}

}  // namespace

// Returns false so that a converter can refuse in one statement; problem may be null.
bool ConversionRefused(std::string* problem, const std::string& reason) {
  LogPrintf("%s\n", reason.c_str());
  if (problem) *problem = reason;
  return false;
}

bool ConvertSetupDat(uint8_t* buffer, uint32_t size, ByteOrder order, std::string* problem) {
  if (size < kSetupMinSize) {
    return ConversionRefused(problem, N_("File size too small to be SETUP.DAT file"));
  }
  if (size % 4 != 0) {
    return ConversionRefused(problem, N_("File incorrect size to be SETUP.DAT file"));
  }
  uint32_t computed = SetupDatChecksum(buffer, size);
  uint32_t stored = DataToHost32(order, LoadLe32(buffer + size - 4));
  // Tested first, so a checksum word that reads the same both ways counts as converted.
  if (computed == Swap32(stored)) {
    LogPrintf("The SETUP.DAT file is already in the correct endian format\n");
    return false;
  }
  if (computed != stored) {
    return ConversionRefused(problem, N_("The SETUP.DAT file checksum is corrupt and can not be converted"));
  }
  // Bytes 4 to 7 and 64 to 67 are left as they are; 60 and 62 are separate 16-bit fields.
  Reverse32(buffer + 0);
  for (uint32_t at = 8; at <= 56; at += 4) Reverse32(buffer + at);
  Reverse16(buffer + 60);
  Reverse16(buffer + 62);
  Reverse32(buffer + 68);
  // The words from 72 up to the checksum word, then the checksum word itself.
  for (uint32_t at = 72; at + 4 <= size; at += 4) Reverse32(buffer + at);
  LogPrintf("SETUP.DAT sucessfully converted\n");
  return true;
}

bool ConvertMapFile(uint8_t* buffer, uint32_t size, ByteOrder order, std::string* problem) {
  // An empty file passes this test, has no records to change and counts as converted.
  if (size % kMapRecordSize != 0) {
    return ConversionRefused(problem, N_("File incorrect size to be MAP file"));
  }
  for (uint32_t record = 0; record < size; record += kMapRecordSize) {
    // A single record in the other order settles it for the whole file. All records are looked at
    // before any is changed, so a file is not left half converted.
    if (DataToHost32(order, LoadLe32(buffer + record + kMapSentinelOffset)) == kMapSentinelOtherOrder) {
      LogPrintf("The MAP file is already in the correct endian format\n");
      return false;
    }
  }
  for (uint32_t record = 0; record < size; record += kMapRecordSize) {
    uint8_t* p = buffer + record;
    Reverse32(p + 0);
    Reverse32(p + 4);
    // Bytes 8 to 39 of a record stay as they are; the words end at 75 and four 16-bit fields fill
    // 76 to 83.
    for (uint32_t at = 40; at <= 72; at += 4) Reverse32(p + at);
    for (uint32_t at = 76; at <= 82; at += 2) Reverse16(p + at);
  }
  LogPrintf("File format sucessfully converted\n");
  return true;
}

// Nothing in the file tells its order, so there is no "already converted" result: a second call
// puts the old bytes back.
bool ConvertExtFile(uint8_t* buffer, uint32_t size, std::string* problem) {
  if (size < kExtMinSize) {
    return ConversionRefused(problem, N_("File too small to be EXT file"));
  }
  if (size % kExtRecordSize != 0) {
    return ConversionRefused(problem, N_("File incorrect size to be EXT file"));
  }
  for (uint32_t at = 0; at < size; at += 4) Reverse32(buffer + at);
  LogPrintf("File format sucessfully converted\n");
  return true;
}
