// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a planner title, a short file name or a styled text shows the wrong character for a
// Windows-1252 byte, or passes a raw 8-bit byte on as if it were UTF-8.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/Windows1252.h"

namespace {

TEST(Windows1252, PlannerTextIsDecoded) {
  const struct {
    const char* stored;
    const char* shown;
  } cases[] = {
      {"Caf\xE9 TV", "Caf\u00E9 TV"},
      {"M\xFCller", "M\u00FCller"},
      {"\xA3" "5 off", "\u00A3" "5 off"},
      {"\x80 \x85 \x99 \x9F", "\u20AC \u2026 \u2122 \u0178"},
      // Bytes the code page leaves undefined become the replacement character, never a raw byte.
      {"a\x81" "b\x8D\x8F\x90\x9D", "a\uFFFD" "b\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"plain ASCII", "plain ASCII"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Windows1252ToUtf8(c.stored), c.shown) << c.stored;
}

// The 32 bytes where Windows-1252 differs from Latin-1, each on its own row (the code page's own
// chart), so that one wrong entry is caught by its byte.
TEST(Windows1252, EveryByteFrom80To9FIsItsCodePagesCharacter) {
  const struct {
    uint8_t byte;
    const char* utf8;
  } rows[] = {
      {0x80, "\u20AC"}, {0x81, "\uFFFD"}, {0x82, "\u201A"}, {0x83, "\u0192"}, {0x84, "\u201E"}, {0x85, "\u2026"},
      {0x86, "\u2020"}, {0x87, "\u2021"}, {0x88, "\u02C6"}, {0x89, "\u2030"}, {0x8A, "\u0160"}, {0x8B, "\u2039"},
      {0x8C, "\u0152"}, {0x8D, "\uFFFD"}, {0x8E, "\u017D"}, {0x8F, "\uFFFD"}, {0x90, "\uFFFD"}, {0x91, "\u2018"},
      {0x92, "\u2019"}, {0x93, "\u201C"}, {0x94, "\u201D"}, {0x95, "\u2022"}, {0x96, "\u2013"}, {0x97, "\u2014"},
      {0x98, "\u02DC"}, {0x99, "\u2122"}, {0x9A, "\u0161"}, {0x9B, "\u203A"}, {0x9C, "\u0153"}, {0x9D, "\uFFFD"},
      {0x9E, "\u017E"}, {0x9F, "\u0178"},
  };
  ASSERT_EQ(std::size(rows), 32u);
  for (size_t i = 0; i < std::size(rows); ++i) {
    char label[8];
    snprintf(label, sizeof label, "0x%02X", rows[i].byte);
    SCOPED_TRACE(label);
    EXPECT_EQ(rows[i].byte, 0x80 + i);
    EXPECT_EQ(Windows1252ToUtf8(std::string(1, static_cast<char>(rows[i].byte))), rows[i].utf8);
  }
  // Below and above that range a byte is its own code point.
  for (unsigned b : {0x00u, 0x41u, 0x7Fu, 0xA0u, 0xE5u, 0xFFu}) EXPECT_EQ(Windows1252Character(uint8_t(b)), b);
}

}  // namespace
