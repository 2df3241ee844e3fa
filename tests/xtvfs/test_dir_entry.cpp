// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a directory entry read or written with the wrong byte order or cluster halves sends a
// file or recording to someone else's clusters.
#include "xtvfs/DirEntry.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks the helpers that turn a 32-byte directory entry into a structure and back, patch it in
// place, classify it, delete it and show its name. They work on plain byte arrays, so no disk is
// needed. Expected values are spelled out byte by byte, which ties the tests to the layout on disk
// and not just to a round trip.
TEST(DirEntry, ParseAndFormatUseTheLittleEndianFatLayout) {
  uint8_t raw[32];
  // Neighbouring bytes differ, so a shifted or swapped field shows: bytes 22 and 23 are B6 and B7,
  // read as time 0xB7B6.
  for (int i = 0; i < 32; ++i) raw[i] = static_cast<uint8_t>(0xA0 + i);
  memcpy(raw, "REC00001STR", 11);
  raw[11] = 0x40 | 0x20;
  XtvDirEntry e = ParseDirEntry(raw);
  EXPECT_EQ(std::string(e.name, 11), "REC00001STR");
  EXPECT_EQ(e.attributes, 0x60);
  EXPECT_EQ(memcmp(e.reserved, raw + 12, 8), 0);
  EXPECT_EQ(e.writeTime, 0xB7B6);
  EXPECT_EQ(e.writeDate, 0xB9B8);
  EXPECT_EQ(e.firstCluster, 0xB5B4BBBAu);  // high word at 20, low word at 26
  EXPECT_EQ(e.size, 0xBFBEBDBCu);
  EXPECT_TRUE(IsVideoStreamEntry(raw));

  // No byte of raw is zero, so a byte that FormatDirEntry left out would fail the comparison.
  uint8_t out[32] = {};
  FormatDirEntry(e, out);
  EXPECT_EQ(memcmp(out, raw, 32), 0);

  // The number splits into 0x0001 and 0x2345, each stored low byte first.
  SetDirEntryFirstCluster(out, 0x00012345);
  EXPECT_EQ(out[20], 0x01);
  EXPECT_EQ(out[21], 0x00);
  EXPECT_EQ(out[26], 0x45);
  EXPECT_EQ(out[27], 0x23);
  EXPECT_EQ(DirEntryFirstCluster(out), 0x12345u);
  SetDirEntrySize(out, 16);
  EXPECT_EQ(DirEntrySize(out), 16u);
  EXPECT_EQ(memcmp(out, raw, 20), 0);  // nothing else moved
}

// The answers are independent and can overlap. A long-name entry has attributes 0x0F, which
// include the label bit 0x08, so it also counts as a label; a deleted stream still counts as
// video. Code that needs one kind has to rule out the others itself.
TEST(DirEntry, ClassifiesEntriesByMarkerAndAttributes) {
  struct Case {
    const char* name;
    uint8_t attributes;
    bool end, deleted, longName, directory, label, video;
  } cases[] = {
      {"\0AME    TXT", 0x20, true, false, false, false, false, false},
      {"\xE5" "TREAM  STR", 0x40, false, true, false, false, false, true},
      {"A       B  ", 0x0F, false, false, true, false, true, false},
      {"RECORD  1  ", 0x10, false, false, false, true, false, false},
      {"XTV_STR_DSK", 0x08, false, false, false, false, true, false},
      {"STREAM  STR", 0x40, false, false, false, false, false, true},
      {"STREAM  STR", 0x20, false, false, false, false, false, false},  // no video bit: an ordinary file
      {"STREAM  MAP", 0x40, false, false, false, false, false, false},  // video bit on another extension
  };
  for (const Case& c : cases) {
    // The first case's name begins with a zero byte, which would end the printed text at once.
    SCOPED_TRACE(c.name + 1);
    uint8_t e[32] = {};
    memcpy(e, c.name, 11);
    e[11] = c.attributes;
    EXPECT_EQ(IsEndOfDirectory(e), c.end);
    EXPECT_EQ(IsDeletedEntry(e), c.deleted);
    EXPECT_EQ(IsLongNameEntry(e), c.longName);
    EXPECT_EQ(IsDirectoryEntry(e), c.directory);
    EXPECT_EQ(IsVolumeLabelEntry(e), c.label);
    EXPECT_EQ(IsVideoStreamEntry(e), c.video);
  }
}

// Marker, attributes and size change, but the first cluster can still be read from a deleted
// entry.
TEST(DirEntry, DeleteKeepsTheClusterWords) {
  XtvDirEntry e = MakeDirEntry("MOVIE   EXT", 0x20, 0x00030007, 16);
  uint8_t raw[32];
  FormatDirEntry(e, raw);
  DeleteDirEntry(raw);
  EXPECT_EQ(raw[0], 0xE5);
  EXPECT_EQ(raw[11], 0);
  EXPECT_EQ(DirEntrySize(raw), 0u);
  EXPECT_EQ(DirEntryFirstCluster(raw), 0x00030007u);
  EXPECT_EQ(memcmp(raw + 1, "OVIE   EXT", 10), 0);
}

// The display form joins the 8 and 3 byte parts with a dot and drops blanks, inner ones too: "A B
// " and "C D" become "AB.CD". The dot stays with a blank extension, so "." is shown as "..".
TEST(DirEntry, NamesInRawAndDisplayForm) {
  struct Case {
    const char* raw;
    const char* display;
  } cases[] = {
      {"OTVERT  MAP", "OTVERT.MAP"}, {"RECYCLED   ", "RECYCLED."}, {".          ", ".."},
      {"..         ", "..."},        {"ROOT_DIRCP0", "ROOT_DIR.CP0"}, {"A B     C D", "AB.CD"},
  };
  for (const Case& c : cases) {
    const uint8_t* name = reinterpret_cast<const uint8_t*>(c.raw);
    EXPECT_EQ(MakeShortName(name), c.display) << c.raw;
    EXPECT_EQ(DirEntryRawName(name), c.raw);
  }
  // For people: 8-bit bytes as the box's Windows-1252, and a first byte 0x05 standing for 0xE5.
  struct TextCase {
    const char* raw;
    const char* text;
  } texts[] = {
      {"\xE9T\xE9     DAT", "\u00E9T\u00E9.DAT"},
      {"\x05NGEL   TXT", "\u00E5NGEL.TXT"},
      {"A\x05      TXT", "A\x05.TXT"},  // only the first byte stands for 0xE5
      {"\x80URO    \x99\x99 ", "\u20ACURO.\u2122\u2122"},
      {"OTVERT  MAP", "OTVERT.MAP"},
  };
  for (const TextCase& c : texts) EXPECT_EQ(ShortNameText(reinterpret_cast<const uint8_t*>(c.raw)), c.text) << c.raw;
  uint8_t shortName[11] = {'A', 'B', 0, 'Z', 'Z', 'Z', 'Z', 'Z', 'Z', 'Z', 'Z'};
  // The Z bytes after the zero must not appear; blanks fill the name up to eleven.
  EXPECT_EQ(DirEntryRawName(shortName), "AB         ");  // "%-11.11s" stops at a zero byte

  XtvDirEntry dot = MakeDirEntry(kDotName, kAttrDotEntry, 5, 0);
  EXPECT_EQ(std::string(dot.name, 11), ".          ");
  XtvDirEntry padded = MakeDirEntry("HELLO", 0x20, 0, 0);
  EXPECT_EQ(std::string(padded.name, 11), "HELLO      ");
}

TEST(DirEntry, RootSignatureIsTheFirstElevenBytes) {
  uint8_t sector[512] = {};
  memcpy(sector, "XTV_STR_DSK", 11);
  EXPECT_TRUE(HasRootSignature(sector));
  // Changing the case of the last of the eleven bytes is enough to lose the signature.
  sector[10] = 'k';
  EXPECT_FALSE(HasRootSignature(sector));
}

}  // namespace
