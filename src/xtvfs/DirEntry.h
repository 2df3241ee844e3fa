// SPDX-License-Identifier: GPL-3.0-or-later
// XTVFS directory entries: 32-byte FAT 8.3 entries, read and edited in place in a directory
// buffer. A video stream's first cluster is a VFAT cluster; every other entry's is an FFAT one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kDirEntrySize = 32;
constexpr size_t kDirEntriesPerCluster = 1024;
constexpr size_t kDirEntriesPerSector = 16;

// Attribute bits.
constexpr uint8_t kAttrVolumeLabel = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;
constexpr uint8_t kAttrVideoStream = 0x40;
constexpr uint8_t kAttrLongName = 0x0F;  // exact value; XTVFS has no long names
constexpr uint8_t kAttrDotEntry = 0x30;  // "." and ".." of every directory but the root

constexpr uint8_t kDirEndMarker = 0x00;
constexpr uint8_t kDirDeletedMarker = 0xE5;

constexpr char kRootSignature[] = "XTV_STR_DSK";  // name field of the root's first entry
constexpr char kDotName[] = ".          ";
constexpr char kDotDotName[] = "..         ";

// Field offsets inside an entry.
namespace DirField {
constexpr unsigned Name = 0, Extension = 8, Attributes = 11, Reserved = 12, ClusterHigh = 20, WriteTime = 22,
                   WriteDate = 24, ClusterLow = 26, Size = 28;
}

// One entry as values. reserved holds bytes 12-19 (creation time and date, last access date),
// which a copy carries over unchanged.
struct XtvDirEntry {
  char name[11];  // 8 name and 3 extension bytes, space-padded, not terminated
  uint8_t attributes;
  uint8_t reserved[8];
  uint16_t writeTime, writeDate;
  uint32_t firstCluster;  // high word at 20, low word at 26
  uint32_t size;
};

XtvDirEntry ParseDirEntry(const uint8_t* entry);
void FormatDirEntry(const XtvDirEntry& value, uint8_t* entry);
// A new entry: name of up to 11 bytes padded with spaces, times and dates 0.
XtvDirEntry MakeDirEntry(const char* name11, uint8_t attributes, uint32_t firstCluster, uint32_t size);

// In-place accessors.
uint32_t DirEntryFirstCluster(const uint8_t* entry);
void SetDirEntryFirstCluster(uint8_t* entry, uint32_t cluster);
uint32_t DirEntrySize(const uint8_t* entry);
void SetDirEntrySize(uint8_t* entry, uint32_t size);
inline uint8_t DirEntryAttributes(const uint8_t* entry) { return entry[DirField::Attributes]; }
// "%-11.11s" of the name bytes.
std::string DirEntryRawName(const uint8_t* entry);

inline bool IsEndOfDirectory(const uint8_t* entry) { return entry[0] == kDirEndMarker; }
inline bool IsDeletedEntry(const uint8_t* entry) { return entry[0] == kDirDeletedMarker; }
inline bool IsLongNameEntry(const uint8_t* entry) { return entry[DirField::Attributes] == kAttrLongName; }
inline bool IsDirectoryEntry(const uint8_t* entry) { return (entry[DirField::Attributes] & kAttrDirectory) != 0; }
inline bool IsVolumeLabelEntry(const uint8_t* entry) { return (entry[DirField::Attributes] & kAttrVolumeLabel) != 0; }
// Bit 0x40 set and extension "STR": the data lies in the video region.
bool IsVideoStreamEntry(const uint8_t* entry);
// Deleting in a copy: first byte 0xE5, attribute 0, size 0; the cluster words stay.
void DeleteDirEntry(uint8_t* entry);

// Whether a root directory's first sector carries the "XTV_STR_DSK" signature.
bool HasRootSignature(const uint8_t* firstSector);

// A short name as text for people, in UTF-8: MakeShortName of the name with a first byte 0x05
// read as 0xE5 (FAT's stand-in for a name starting with that byte) and every 8-bit byte decoded
// as Windows-1252, the box's code page.
std::string ShortNameText(const uint8_t* name11);

// Display form of an 11-byte name: a dot before the ninth byte always, every space dropped
// ("OTVERT  MAP" -> "OTVERT.MAP", "RECYCLED   " -> "RECYCLED.", "." -> "..").
std::string MakeShortName(const uint8_t* name11);

// "%-11.11s" of a name: stops at a 0 byte, cuts to 11 characters, pads with spaces.
std::string FormatName11(const std::string& name);
