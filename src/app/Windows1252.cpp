// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Windows1252.h"

namespace {

// Code points of 0x80..0x9F in Windows-1252; 0 where the code page has no character.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

// Bytes outside 0x80..0x9F equal their code point, so only those 32 go through the table: 0x80
// becomes U+20AC, while 0x81 finds 0 and becomes U+FFFD.
char32_t Windows1252Character(uint8_t byte) {
  if (byte < 0x80 || byte >= 0xA0) return byte;
  const char32_t code = kHighControls[byte - 0x80];
  return code ? code : 0xFFFD;
}

void AppendUtf8(std::string& out, char32_t cp) {
  // Replaced before the length is chosen, so the branches below see only encodable values.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // U+00E9 gives C3 A9: the top bits (3) go into the lead byte, the low six (0x29) into the
    // next.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC gives E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Windows1252ToUtf8(const std::string& text) {
  std::string out;
  // A lower bound: one byte can grow to three, as 0x80 does.
  out.reserve(text.size());
  for (char c : text) AppendUtf8(out, Windows1252Character(static_cast<uint8_t>(c)));
  return out;
}
