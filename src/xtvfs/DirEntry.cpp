// SPDX-License-Identifier: GPL-3.0-or-later
#include "xtvfs/DirEntry.h"

#include "app/Endian.h"
#include "app/Windows1252.h"

#include <cstring>

// Converts 32-byte directory entries between raw bytes and XtvDirEntry values, edits single fields
// in place, and turns 11-byte names into padded or readable text. Parsing and formatting cover the
// same fields, which together span all 32 bytes, so an entry parsed and formatted back comes out
// identical. The split cluster number goes through one pair of accessors in both directions.
// Lengths are not checked, so an entry pointer must reach 32 bytes.
XtvDirEntry ParseDirEntry(const uint8_t* entry) {
  XtvDirEntry e{};
  memcpy(e.name, entry + DirField::Name, 11);
  e.attributes = entry[DirField::Attributes];
  memcpy(e.reserved, entry + DirField::Reserved, 8);
  e.writeTime = LoadLe16(entry + DirField::WriteTime);
  e.writeDate = LoadLe16(entry + DirField::WriteDate);
  e.firstCluster = DirEntryFirstCluster(entry);
  e.size = LoadLe32(entry + DirField::Size);
  return e;
}

void FormatDirEntry(const XtvDirEntry& e, uint8_t* entry) {
  memcpy(entry + DirField::Name, e.name, 11);
  entry[DirField::Attributes] = e.attributes;
  memcpy(entry + DirField::Reserved, e.reserved, 8);
  StoreLe16(entry + DirField::WriteTime, e.writeTime);
  StoreLe16(entry + DirField::WriteDate, e.writeDate);
  SetDirEntryFirstCluster(entry, e.firstCluster);
  StoreLe32(entry + DirField::Size, e.size);
}

XtvDirEntry MakeDirEntry(const char* name11, uint8_t attributes, uint32_t firstCluster, uint32_t size) {
  XtvDirEntry e{};
  // Spaces go in first, so a name shorter than 11 bytes keeps them after its end.
  memset(e.name, ' ', 11);
  size_t n = strnlen(name11, 11);
  memcpy(e.name, name11, n);
  e.attributes = attributes;
  e.firstCluster = firstCluster;
  e.size = size;
  return e;
}

// Joins the two words: high 0x0001 and low 0x2345 give 0x00012345.
uint32_t DirEntryFirstCluster(const uint8_t* entry) {
  uint32_t high = LoadLe16(entry + DirField::ClusterHigh);
  return (high << 16) | LoadLe16(entry + DirField::ClusterLow);
}

void SetDirEntryFirstCluster(uint8_t* entry, uint32_t cluster) {
  StoreLe16(entry + DirField::ClusterHigh, static_cast<uint16_t>(cluster >> 16));
  StoreLe16(entry + DirField::ClusterLow, static_cast<uint16_t>(cluster));
}

uint32_t DirEntrySize(const uint8_t* entry) { return LoadLe32(entry + DirField::Size); }

void SetDirEntrySize(uint8_t* entry, uint32_t size) { StoreLe32(entry + DirField::Size, size); }

std::string DirEntryRawName(const uint8_t* entry) {
  // "%-11.11s": stops at a zero byte and pads with spaces.
  size_t n = strnlen(reinterpret_cast<const char*>(entry), 11);
  std::string name(reinterpret_cast<const char*>(entry), n);
  name.resize(11, ' ');
  return name;
}

bool IsVideoStreamEntry(const uint8_t* entry) {
  return (entry[DirField::Attributes] & kAttrVideoStream) != 0 && memcmp(entry + DirField::Extension, "STR", 3) == 0;
}

// Clearing the attributes makes IsVideoStreamEntry false, so a caller that needs to know which
// kind of cluster the entry names must ask before deleting.
void DeleteDirEntry(uint8_t* entry) {
  entry[0] = kDirDeletedMarker;
  entry[DirField::Attributes] = 0;
  SetDirEntrySize(entry, 0);
}

// Eleven bytes leave out the constant's terminator, which the name field does not have.
bool HasRootSignature(const uint8_t* firstSector) { return memcmp(firstSector, kRootSignature, 11) == 0; }

std::string MakeShortName(const uint8_t* name11) {
  std::string out;
  for (int i = 0; i < 11; ++i) {
    if (i == 8) out += '.';
    if (name11[i] != ' ') out += static_cast<char>(name11[i]);
  }
  return out;
}

std::string ShortNameText(const uint8_t* name11) {
  uint8_t name[11];
  memcpy(name, name11, sizeof name);
  if (name[0] == 0x05) name[0] = 0xE5;
  // Spaces and the dot are handled by byte position, so this comes before the conversion, which
  // can widen a byte to several.
  return Windows1252ToUtf8(MakeShortName(name));
}

std::string FormatName11(const std::string& name) {
  // A std::string may hold a zero byte inside: AB, zero, CD gives AB and nine spaces.
  size_t length = strnlen(name.c_str(), name.size());
  std::string out = name.substr(0, length < 11 ? length : 11);
  out.resize(11, ' ');
  return out;
}
