// SPDX-License-Identifier: GPL-3.0-or-later
// The small HTML subset of the tip of the day, without a toolkit: markup in, a list of draw operations
// out (words with their style, spaces, line breaks, rules). A front end measures and paints them.
// Tags: B I U STRIKE SUB SUP BIG SMALL FONT(COLOR FACE SIZE) CODE A(HREF) HR(SIZE) BR; any other tag is
// passed over. Entities and "&#N;" numbers decode to Unicode; all text out is UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct StyledColor {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const StyledColor&) const = default;
};

// The style of one word. Sizes are in font height units (pixels) relative to the control's font.
struct StyledStyle {
  bool bold = false, italic = false, underline = false, strike = false;
  bool subscript = false, superscript = false;
  int sizeDelta = 0;
  std::string face;           // "" uses the control's face
  bool symbolFace = false;    // a Wingdings or Webdings face: text was mapped to Unicode symbols
  bool hasColor = false;      // false: the control's text colour (or the link colour inside a link)
  StyledColor color;
  int link = -1;              // index into StyledDocument::links, -1 outside a link
  bool operator==(const StyledStyle&) const = default;
};

enum class StyledOpKind {
  Word,       // text without spaces; consecutive words with no Space between them are drawn touching
  Space,      // one space (a run of spaces and tabs in the markup)
  LineBreak,  // BR or a newline
  Rule,       // HR: ends the line, draws a rule of thickness pixels, then starts a new line
};

struct StyledOp {
  StyledOpKind kind;
  std::string text;   // Word: UTF-8
  StyledStyle style;  // Word, Space and Rule (its colour)
  int thickness = 0;  // Rule
};

struct StyledDocument {
  std::vector<StyledOp> ops;
  std::vector<std::string> links;  // link targets, decoded
};

// Parses the markup. Never fails: malformed markup gives the operations of what could be read.
StyledDocument ParseStyledText(const std::string& markup);

// The colour of an attribute value: "r,g,b" in decimal (a missing part is 0), "#rrggbb", or one of the
// 140 colour names (any case); anything else is black.
StyledColor ParseStyledColor(const std::string& value);

// The Unicode character of a named entity ("amp", "bull", ...); 0 when the name is not known.
char32_t StyledEntity(const std::string& name);

// The Unicode character that character code of a Wingdings face shows; 0 when it has none here.
char32_t WingdingsToUnicode(unsigned code);

// The words, spaces and breaks as plain text (a space per Space, "\n" per break or rule).
std::string StyledPlainText(const StyledDocument& document);
