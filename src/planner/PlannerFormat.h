// SPDX-License-Identifier: GPL-3.0-or-later
// The planner database files (JOPA, JOPA.DB3, *.DBF, *.DB3): header, field descriptors, records,
// the byte order they are stored in, and the field access the planner reader and converters use.
// Every access stays inside the loaded bytes; offsets and lengths are 64-bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/Endian.h"

enum ByteOrder : int { ByteOrderUnknown = 0, ByteOrderLittle = 1, ByteOrderBig = 2 };

constexpr uint32_t kEndianSignature = 0x12345678;
constexpr uint32_t kV2FieldOffset = 56;
constexpr uint32_t kV3FieldOffset = 512;
constexpr uint32_t kDescriptorSize = 12;
// A tag that matches no descriptor: asks GetJopaFieldOffset for the end of a record.
constexpr uint32_t kEndOfRecordTag = 0xFFFFFFFF;

// Values as loaded little-endian (LoadLe32, LoadLe16) from a file stored in the given order,
// returned in host order: swapped unless the order is little, so also when it is unknown.
inline uint32_t FileToHost32(ByteOrder order, uint32_t value) { return SwapIf(order != ByteOrderLittle, value); }
inline uint16_t FileToHost16(ByteOrder order, uint16_t value) { return SwapIf(order != ByteOrderLittle, value); }

// A planner file loaded whole into memory (the bytes not owned), with the state its reading
// needs. Each reader holds its own, so reads of two files on two threads share nothing.
struct JopaFile {
  const uint8_t* data = nullptr;
  uint64_t size = 0;  // loaded bytes; nothing past them is ever read
  // The order its endian signature gives; the fields are read through FileToHost under it.
  ByteOrder DataByteOrder = ByteOrderUnknown;
  // V3 (JOPA.DB3): sections padded to 512 bytes after their checksum word.
  bool IsDb3Format = false;
  // Bytes per record, set by ComputeJopaRecordSize.
  uint64_t JopaRecordSize = 0;
};

// Header values in host order (through FileToHost under the file's DataByteOrder); fields past
// the loaded bytes read as 0.
struct JopaHeader {
  uint16_t versionMinor = 0, versionMajor = 0;
  uint32_t fieldOffset = 0, recordOffset = 0, recordCount = 0, fieldCount = 0;
  uint32_t endianSignature = 0;  // as loaded little-endian, not swapped
};
JopaHeader ReadJopaHeader(const JopaFile& file);

// The byte order that the signature word (loaded little-endian) stands for, or ByteOrderUnknown.
ByteOrder ByteOrderOfSignature(uint32_t signatureLe);

// RecordOffset - FieldOffset that a header with fieldCount descriptors must have: 12 x count in
// V2, that rounded up to 512 in V3.
uint64_t DescriptorListSpan(uint64_t fieldCount, bool db3);

// Element length of a type word's kind (bits 0-4): 1, 2 or 4; 0 for an invalid kind.
uint32_t JopaKindLength(uint32_t type);
// Element length of a type word: 1, 2 or 4; an invalid kind logs and gives 1.
uint32_t GetJopaFieldLength(uint32_t type);
// Repeat count of the first descriptor with the tag; 1 (logged) when there is none.
uint32_t GetJopaRepeatCount(const JopaFile& file, uint32_t tag);
// Type word of the first descriptor with the tag; 0 (logged) when there is none.
uint32_t GetJopaFieldType(const JopaFile& file, uint32_t tag);
// Byte offset in the file of field tag of a record; the end of the record when no descriptor has
// the tag (logged unless the tag is kEndOfRecordTag). UINT64_MAX when the sum does not fit.
uint64_t GetJopaFieldOffset(const JopaFile& file, uint32_t record, uint32_t tag);
// Sets the file's JopaRecordSize from its descriptors under its IsDb3Format, and returns it.
uint64_t ComputeJopaRecordSize(JopaFile& file);
// Field values; a field lying past the loaded bytes reads as 0 or as the part that lies inside.
uint32_t GetJopaLong(const JopaFile& file, uint32_t record, uint32_t tag);
uint8_t GetJopaByte(const JopaFile& file, uint32_t record, uint32_t tag);
std::string GetJopaString(const JopaFile& file, uint32_t record, uint32_t tag);
