// SPDX-License-Identifier: GPL-3.0-or-later
#include "planner/PlannerFormat.h"

#include "app/RunLog.h"

namespace {

// Type-word bit that puts a field in the first of a record's two sections; fields without it
// follow in the second.
constexpr uint32_t kSectionZeroBit = 0x20;
constexpr uint64_t kBlock = 512;

// Rounds by integer division, so exact multiples and 0 stay as they are: with a unit of 512, 512
// gives 512 and 513 gives 1024.
uint64_t RoundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

// Loads that read 0 for any byte past the loaded data.
uint32_t Raw32(const JopaFile& file, uint64_t offset) {
  // The offset is tested first so that the subtraction cannot wrap below zero.
  if (offset > file.size || file.size - offset < 4) return 0;
  return LoadLe32(file.data + offset);
}
uint16_t Raw16(const JopaFile& file, uint64_t offset) {
  if (offset > file.size || file.size - offset < 2) return 0;
  return LoadLe16(file.data + offset);
}

// A loaded value of the file in host order.
uint32_t Host32(const JopaFile& file, uint32_t raw) { return FileToHost32(file.DataByteOrder, raw); }
uint16_t Host16(const JopaFile& file, uint16_t raw) { return FileToHost16(file.DataByteOrder, raw); }

// The descriptors that lie wholly inside the loaded bytes (at most FieldCount of them).
struct DescriptorList {
  uint64_t offset = 0, count = 0;
};

// Trusts the header's count only as far as whole descriptors fit. With 100 loaded bytes and a
// field offset of 56, 44 / 12 gives 3, even if the header claims 10. A field offset at or past the
// end gives an empty list, so loops over it do nothing.
DescriptorList Descriptors(const JopaFile& file) {
  DescriptorList list;
  uint32_t fieldOffset = Host32(file, Raw32(file, 36));
  uint32_t fieldCount = Host32(file, Raw32(file, 48));
  if (fieldOffset >= file.size) return list;
  uint64_t fit = (file.size - fieldOffset) / kDescriptorSize;
  list.offset = fieldOffset;
  list.count = fit < fieldCount ? fit : fieldCount;
  return list;
}

const uint8_t* FindDescriptor(const JopaFile& file, uint32_t tag) {
  DescriptorList list = Descriptors(file);
  for (uint64_t i = 0; i < list.count; ++i) {
    const uint8_t* p = file.data + list.offset + i * kDescriptorSize;
    // The stored tag is a single byte but is compared with all 32 bits of the request, so
    // kEndOfRecordTag can never match. With duplicate tags the first descriptor wins.
    if (p[0] == tag) return p;
  }
  return nullptr;
}

// True when width bytes at offset lie inside the file; logs the field otherwise.
bool FieldInside(const JopaFile& file, uint64_t offset, uint64_t width, uint32_t record, uint32_t tag) {
  // Also rejects the UINT64_MAX that GetJopaFieldOffset returns on overflow, since the first test
  // fails before anything is subtracted.
  if (offset <= file.size && file.size - offset >= width) return true;
  LogPrintf("JOPA field tag %02lx of record %lu lies outside the file\n", static_cast<unsigned long>(tag),
            static_cast<unsigned long>(record));
  return false;
}

}  // namespace

JopaHeader ReadJopaHeader(const JopaFile& file) {
  JopaHeader h;
  h.versionMinor = Host16(file, Raw16(file, 32));
  h.versionMajor = Host16(file, Raw16(file, 34));
  h.fieldOffset = Host32(file, Raw32(file, 36));
  h.recordOffset = Host32(file, Raw32(file, 40));
  h.recordCount = Host32(file, Raw32(file, 44));
  h.fieldCount = Host32(file, Raw32(file, 48));
  // Kept unswapped because this word decides the byte order, so it has to be readable while
  // DataByteOrder is still unknown.
  h.endianSignature = Raw32(file, 52);
  return h;
}

ByteOrder ByteOrderOfSignature(uint32_t signatureLe) {
  if (signatureLe == kEndianSignature) return ByteOrderLittle;
  // The same signature with its four bytes reversed, as a big-endian file looks when loaded
  // little-endian.
  if (signatureLe == 0x78563412) return ByteOrderBig;
  return ByteOrderUnknown;
}

// For 43 descriptors the list takes 516 bytes, which V3 rounds up to 1024; 42 take 504 and round
// to 512.
uint64_t DescriptorListSpan(uint64_t fieldCount, bool db3) {
  uint64_t bytes = kDescriptorSize * fieldCount;
  return db3 ? RoundUp(bytes, kBlock) : bytes;
}

uint32_t JopaKindLength(uint32_t type) {
  // Only the low five bits choose the length; higher ones, such as kSectionZeroBit, are masked
  // off.
  switch (type & 0x1F) {
    case 1: case 2: case 17: case 18: return 1;
    case 3: case 4: return 2;
    case 5: case 6: return 4;
    default: return 0;
  }
}

uint32_t GetJopaFieldLength(uint32_t type) {
  if (uint32_t length = JopaKindLength(type)) return length;
  LogPrintf("Unable to return field length for JOPA field type %08lx (assuming 1 byte)\n",
            static_cast<unsigned long>(type));
  return 1;
}

uint32_t GetJopaRepeatCount(const JopaFile& file, uint32_t tag) {
  if (const uint8_t* p = FindDescriptor(file, tag)) return Host16(file, LoadLe16(p + 8));
  LogPrintf("Unable to get repeat count for JOPA field tag %02lx (assuming 1 rep)\n", static_cast<unsigned long>(tag));
  return 1;
}

uint32_t GetJopaFieldType(const JopaFile& file, uint32_t tag) {
  if (const uint8_t* p = FindDescriptor(file, tag)) return Host32(file, LoadLe32(p + 4));
  LogPrintf("Unable to get type for JOPA field tag %02lx\n", static_cast<unsigned long>(tag));
  return 0;
}

// Finds a field by adding up the bytes of the fields laid out before it, since descriptors store
// no offset that is used here. For records after the first, JopaRecordSize must already be set.
uint64_t GetJopaFieldOffset(const JopaFile& file, uint32_t record, uint32_t tag) {
  uint64_t recordStart;
  if (__builtin_mul_overflow(static_cast<uint64_t>(record), file.JopaRecordSize, &recordStart) ||
      __builtin_add_overflow(recordStart, static_cast<uint64_t>(Host32(file, Raw32(file, 40))), &recordStart))
    return UINT64_MAX;
  DescriptorList list = Descriptors(file);
  // d stays far below 2^63: each descriptor adds at most 65535 x 4 bytes.
  uint64_t d = 0;
  // Pass 0 walks the fields with kSectionZeroBit, pass 1 the rest, each in descriptor order. In
  // V3, a first section of 10 bytes ends at 14 with its checksum and pads to 512; a second of 600
  // bytes then ends at 1116 and pads to 1536, the record size.
  for (int pass = 0; pass < 2; ++pass) {
    uint64_t sectionBytes = 0;
    for (uint64_t i = 0; i < list.count; ++i) {
      const uint8_t* p = file.data + list.offset + i * kDescriptorSize;
      uint32_t type = Host32(file, LoadLe32(p + 4));
      if (((type & kSectionZeroBit) != 0) != (pass == 0)) continue;
      // Returns before the field's own bytes are added, so the result is where it starts.
      if (p[0] == tag) return recordStart > UINT64_MAX - d ? UINT64_MAX : recordStart + d;
      uint64_t bytes = uint64_t(Host16(file, LoadLe16(p + 8))) * GetJopaFieldLength(type);
      d += bytes;
      // Tracked per section because an empty V3 section gets no checksum and so adds no padding
      // block.
      sectionBytes += bytes;
    }
    // A V3 section that holds field bytes is followed by its 4-byte checksum, then padded.
    if (file.IsDb3Format) d = RoundUp(sectionBytes ? d + 4 : d, kBlock);
  }
  if (tag != kEndOfRecordTag)
    LogPrintf("Unable to return offset of JOPA field tag %02lx\n", static_cast<unsigned long>(tag));
  return recordStart > UINT64_MAX - d ? UINT64_MAX : recordStart + d;
}

uint64_t ComputeJopaRecordSize(JopaFile& file) {
  uint64_t recordOffset = Host32(file, Raw32(file, 40));
  // Record 0 multiplies the old JopaRecordSize by zero, so the value being replaced cannot affect
  // the result. Subtracting the record offset leaves the length alone.
  file.JopaRecordSize = GetJopaFieldOffset(file, 0, kEndOfRecordTag) - recordOffset;
  return file.JopaRecordSize;
}

uint32_t GetJopaLong(const JopaFile& file, uint32_t record, uint32_t tag) {
  uint64_t offset = GetJopaFieldOffset(file, record, tag);
  if (!FieldInside(file, offset, 4, record, tag)) return 0;
  return Host32(file, LoadLe32(file.data + offset));
}

uint8_t GetJopaByte(const JopaFile& file, uint32_t record, uint32_t tag) {
  uint64_t offset = GetJopaFieldOffset(file, record, tag);
  if (!FieldInside(file, offset, 1, record, tag)) return 0;
  return file.data[offset];
}

std::string GetJopaString(const JopaFile& file, uint32_t record, uint32_t tag) {
  uint32_t n = GetJopaRepeatCount(file, tag);
  uint64_t offset = GetJopaFieldOffset(file, record, tag);
  std::string text;
  // One byte inside is enough to go on, as a string cut off by the end of the file is returned in
  // part. A repeat count of 0 gives an empty string.
  if (!FieldInside(file, offset, n ? 1 : 0, record, tag)) return text;
  // Bounds the loop by both the field's width and the file, so the text needs no terminating zero.
  uint64_t inside = file.size - offset < n ? file.size - offset : n;
  for (uint64_t i = 0; i < inside; ++i) {
    uint8_t c = file.data[offset + i];
    if (c == 0) break;
    // These bytes are dropped and reading goes on; only a zero byte ends the text.
    if (c < 0x20 || c == 0x7F || c == 0x86 || c == 0x87) continue;
    text += static_cast<char>(c);
  }
  return text;
}
