// SPDX-License-Identifier: GPL-3.0-or-later
// Converters of the planner databases. Every size and offset is checked in 64 bits against the
// file before a byte is touched, so a damaged header cannot move a read or write out of the file.
#include "app/Language.h"
#include "app/RunLog.h"
#include "convert/ByteReversal.h"
#include "convert/FileConverters.h"

namespace {

constexpr uint32_t kSectionZeroBit = 0x20;
constexpr uint32_t kKeepElementsBits = 0xC0;  // the field's elements keep their byte order
constexpr uint64_t kBlock = 512;
constexpr uint32_t kV2HeaderSize = 56;
constexpr uint32_t kV3HeaderUsed = 68;
constexpr uint32_t kSectionChecksumSize = 4;

uint64_t RoundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

// The wording that differs between the two layouts.
struct PlannerTexts {
  const char* name;  // "DBF" or "DB3"
  const char* tooSmall;
  const char* noSignature;
};
// The reasons are English (the log's) and marked: the check shows them translated.
const PlannerTexts kDbfTexts{"DBF", N_("File too small contain DBF header"), N_("DBF endian signature not present")};
const PlannerTexts kDb3Texts{"DB3", N_("File too small contain DB3 header"), N_("DB3 endian signature not present")};

struct HeaderValues {
  ByteOrder order;  // the order the file is in now, from its signature
  uint32_t fieldOffset, recordOffset, recordCount, fieldCount;
};

// The signature test and the header values, shared by both layouts. False (logged) when the file
// has no signature or is in the target order already.
bool ReadPlannerHeader(const uint8_t* buffer, ByteOrder target, const PlannerTexts& texts, HeaderValues* header,
                       std::string* problem) {
  ByteOrder order = ByteOrderOfSignature(LoadLe32(buffer + 52));
  if (order == ByteOrderLittle) {
    LogPrintf("Little-endian %s file layout detected\n", texts.name);
  } else if (order == ByteOrderBig) {
    LogPrintf("Big-endian %s file layout detected\n", texts.name);
  } else {
    return ConversionRefused(problem, texts.noSignature);
  }
  if (order == target) {
    LogPrintf("The %s file is already in the correct endian format\n", texts.name);
    return false;
  }
  header->order = order;
  header->fieldOffset = DataToHost32(order, LoadLe32(buffer + 36));
  header->recordOffset = DataToHost32(order, LoadLe32(buffer + 40));
  header->recordCount = DataToHost32(order, LoadLe32(buffer + 44));
  header->fieldCount = DataToHost32(order, LoadLe32(buffer + 48));
  return true;
}

// A descriptor as the converters need it, read in the order the file is in now.
struct Descriptor {
  uint32_t type;
  uint32_t repeat;
  uint32_t elementLength;  // 0 for an invalid kind
  bool sectionZero() const { return (type & kSectionZeroBit) != 0; }
  uint64_t bytes() const { return uint64_t(repeat) * elementLength; }
};

Descriptor DescriptorAt(const uint8_t* buffer, const HeaderValues& h, uint64_t index) {
  const uint8_t* p = buffer + h.fieldOffset + index * kDescriptorSize;
  Descriptor d;
  d.type = DataToHost32(h.order, LoadLe32(p + 4));
  d.repeat = DataToHost16(h.order, LoadLe16(p + 8));
  d.elementLength = JopaKindLength(d.type);
  return d;
}

// Field bytes of one section of a record; false when a descriptor has an invalid kind.
bool SectionBytes(const uint8_t* buffer, const HeaderValues& h, int section, uint64_t* bytes) {
  *bytes = 0;
  for (uint64_t i = 0; i < h.fieldCount; ++i) {
    Descriptor d = DescriptorAt(buffer, h, i);
    if (d.sectionZero() != (section == 0)) continue;
    if (d.elementLength == 0) return false;
    *bytes += d.bytes();
  }
  return true;
}

// Whether RecordOffset + RecordCount x length is exactly the file size, without overflow.
bool SizeMatches(const HeaderValues& h, uint64_t recordLength, uint32_t size) {
  if (h.recordOffset > size) return false;
  uint64_t room = size - h.recordOffset;
  if (recordLength == 0) return room == 0;
  return room % recordLength == 0 && room / recordLength == h.recordCount;
}

// Reverses the elements of one section of the record at *position and advances past them.
// False (logged) on an invalid kind or a field that would run past the file.
bool ConvertSection(uint8_t* buffer, uint32_t size, const HeaderValues& h, int section, uint64_t* position,
                    std::string* problem) {
  for (uint64_t i = 0; i < h.fieldCount; ++i) {
    Descriptor d = DescriptorAt(buffer, h, i);
    if (d.sectionZero() != (section == 0)) continue;
    if (d.elementLength == 0) {
      return ConversionRefused(problem, N_("Unknown field type encountered during field conversion"));
    }
    if (*position > size || size - *position < d.bytes()) {
      return ConversionRefused(problem, N_("File conversion failed!"));
    }
    bool keep = (d.type & kKeepElementsBits) != 0;
    for (uint32_t e = 0; e < d.repeat; ++e) {
      uint8_t* p = buffer + *position;
      if (!keep && d.elementLength == 2) Reverse16(p);
      if (!keep && d.elementLength == 4) Reverse32(p);
      *position += d.elementLength;
    }
  }
  return true;
}

// Reverses the type word and repeat count of every descriptor (the last step: the record walk
// reads the descriptors in their old order).
void ReverseDescriptors(uint8_t* buffer, const HeaderValues& h) {
  for (uint64_t i = 0; i < h.fieldCount; ++i) {
    uint8_t* p = buffer + h.fieldOffset + i * kDescriptorSize;
    Reverse32(p + 4);
    Reverse16(p + 8);
  }
}

}  // namespace

bool ConvertDbfFile(uint8_t* buffer, uint32_t size, ByteOrder target, std::string* problem) {
  if (size < kV2HeaderSize) {
    return ConversionRefused(problem, kDbfTexts.tooSmall);
  }
  HeaderValues h;
  if (!ReadPlannerHeader(buffer, target, kDbfTexts, &h, problem)) return false;
  if (h.fieldOffset != kV2FieldOffset) {
    return ConversionRefused(problem, N_("Incorrect FieldOffset in DBF header"));
  }
  if (h.recordOffset != kV2FieldOffset + DescriptorListSpan(h.fieldCount, false)) {
    return ConversionRefused(problem, N_("Incorrect RecordOffset or FieldCount in DBF header"));
  }
  if (h.recordOffset > size) {
    return ConversionRefused(problem, N_("DBF file too small to contain required field layouts"));
  }
  uint64_t section0, section1;
  if (!SectionBytes(buffer, h, 0, &section0) || !SectionBytes(buffer, h, 1, &section1)) {
    return ConversionRefused(problem, N_("Unknown field type in DBF field layout"));
  }
  uint64_t recordLength = section0 + section1;
  if (!SizeMatches(h, recordLength, size)) {
    return ConversionRefused(problem, N_("File size does not match expected size from DBF header and field layout"));
  }
  Reverse16(buffer + 32);
  Reverse16(buffer + 34);
  for (uint32_t at = 36; at <= 52; at += 4) Reverse32(buffer + at);
  uint64_t position = h.recordOffset;
  // Records without field bytes leave nothing to walk, however many the header claims.
  for (uint64_t r = 0; recordLength != 0 && r < h.recordCount; ++r)
    for (int section = 0; section < 2; ++section)
      if (!ConvertSection(buffer, size, h, section, &position, problem)) return false;
  if (position != size) {
    return ConversionRefused(problem, N_("File conversion failed!"));
  }
  ReverseDescriptors(buffer, h);
  LogPrintf("File format sucessfully converted\n");
  return true;
}

bool ConvertDb3File(uint8_t* buffer, uint32_t size, ByteOrder target, std::string* problem) {
  if (size < kV3HeaderUsed) {
    return ConversionRefused(problem, kDb3Texts.tooSmall);
  }
  HeaderValues h;
  if (!ReadPlannerHeader(buffer, target, kDb3Texts, &h, problem)) return false;
  if (h.fieldOffset != kV3FieldOffset) {
    return ConversionRefused(problem, N_("Incorrect FieldOffset in DB3 header"));
  }
  uint64_t descriptorBytes = uint64_t(kDescriptorSize) * h.fieldCount;
  if (h.recordOffset != kV3FieldOffset + DescriptorListSpan(h.fieldCount, true)) {
    return ConversionRefused(problem, N_("Incorrect RecordOffset or FieldCount in DB3 header"));
  }
  if (h.recordOffset > size) {
    return ConversionRefused(problem, N_("DB3 file too small to contain required field layouts"));
  }
  // Both header checksums are rewritten with fresh values; a wrong stored one is only reported.
  uint32_t fieldSum = static_cast<uint32_t>(descriptorBytes) +
                      UnsignedByteSum(buffer, kV3FieldOffset, kV3FieldOffset + descriptorBytes);
  uint32_t storedFieldSum = DataToHost32(h.order, LoadLe32(buffer + 64));
  if (fieldSum != storedFieldSum)
    LogPrintf("DB3 field checksum incorrect!  Expected %08lx, actual %08lx\n", static_cast<unsigned long>(fieldSum),
              static_cast<unsigned long>(storedFieldSum));
  StoreLe32(buffer + 64, DataToHost32(h.order, fieldSum));
  uint32_t storedHeaderSum = DataToHost32(h.order, LoadLe32(buffer + 60));
  StoreLe32(buffer + 60, 0);
  uint32_t headerSum = kV3HeaderUsed + UnsignedByteSum(buffer, 0, kV3HeaderUsed);
  if (headerSum != storedHeaderSum)
    LogPrintf("DB3 header checksum incorrect!  Expected %08lx, actual %08lx\n", static_cast<unsigned long>(headerSum),
              static_cast<unsigned long>(storedHeaderSum));
  StoreLe32(buffer + 60, DataToHost32(h.order, headerSum));

  uint64_t recordLength = 0;
  for (int section = 0; section < 2; ++section) {
    uint64_t bytes;
    if (!SectionBytes(buffer, h, section, &bytes)) {
      return ConversionRefused(problem, N_("Unknown field type in DB3 field layout"));
    }
    if (bytes != 0) recordLength = RoundUp(recordLength + bytes + kSectionChecksumSize, kBlock);
  }
  if (!SizeMatches(h, recordLength, size)) {
    return ConversionRefused(problem, N_("File size does not match expected size from DB3 header and field layout"));
  }
  Reverse16(buffer + 32);
  Reverse16(buffer + 34);
  for (uint32_t at = 36; at <= 52; at += 4) Reverse32(buffer + at);
  Reverse16(buffer + 56);
  Reverse16(buffer + 58);
  Reverse32(buffer + 60);
  Reverse32(buffer + 64);

  uint64_t position = h.recordOffset;
  for (uint64_t r = 0; recordLength != 0 && r < h.recordCount; ++r) {
    for (int section = 0; section < 2; ++section) {
      uint64_t start = position;
      if (!ConvertSection(buffer, size, h, section, &position, problem)) return false;
      if (position != start) {
        if (size - position < kSectionChecksumSize) {
          return ConversionRefused(problem, N_("File conversion failed!"));
        }
        // Reversing the fields left the byte sum as it was; the stored checksum is carried over.
        uint32_t stored = DataToHost32(h.order, LoadLe32(buffer + position));
        uint32_t computed = static_cast<uint32_t>(position - start) + UnsignedByteSum(buffer, start, position);
        Reverse32(buffer + position);
        position += kSectionChecksumSize;
        LogPrintf("Record %08lX Section %01lX Checksum %08lX Calc %08lX %s\n", static_cast<unsigned long>(r),
                  static_cast<unsigned long>(section), static_cast<unsigned long>(stored),
                  static_cast<unsigned long>(computed), stored == computed ? "GOOD" : "BAD");
      }
      position = RoundUp(position, kBlock);
    }
  }
  if (position != size) {
    return ConversionRefused(problem, N_("File conversion failed!"));
  }
  ReverseDescriptors(buffer, h);
  LogPrintf("File format sucessfully converted\n");
  return true;
}
