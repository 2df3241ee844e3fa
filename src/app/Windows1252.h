// SPDX-License-Identifier: GPL-3.0-or-later
// The 8-bit text of the boxes (planner texts, short file names) and of the program's own styled
// texts is in the Windows-1252 code page; the program works in UTF-8.
#pragma once

#include <cstdint>
#include <string>

// The character of a Windows-1252 byte; U+FFFD for the five bytes the code page leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D).
char32_t Windows1252Character(uint8_t byte);

// Appends the UTF-8 form of a code point (surrogates and values past U+10FFFF as U+FFFD).
void AppendUtf8(std::string& out, char32_t codePoint);

// Every byte of text decoded as Windows-1252, as UTF-8.
std::string Windows1252ToUtf8(const std::string& text);
