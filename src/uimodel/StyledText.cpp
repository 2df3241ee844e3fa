// SPDX-License-Identifier: GPL-3.0-or-later
#include "uimodel/StyledText.h"

#include "app/Windows1252.h"

#include <algorithm>
#include <cstring>

namespace {

// Markup beyond this is not read: a tip is a few hundred bytes, and the operations cost memory per word.
constexpr size_t kMaxMarkupBytes = 256 * 1024;
// FONT and CODE spans nest this deep; deeper ones still apply but their end restores nothing.
constexpr int kMaxFontDepth = 64;
// A longer FACE is ignored as a whole, not cut, and the surrounding face stays in force.
constexpr size_t kMaxFaceBytes = 63;
// Bounds of the summed size change, applied at each step so that nested tags cannot push it
// further.
constexpr int kMinSizeDelta = -40, kMaxSizeDelta = 120;
constexpr int kDefaultRuleThickness = 2, kMaxRuleThickness = 64;

struct NamedColor {
  const char* name;
  uint8_t r, g, b;
};

// The usual HTML colour names; BlanchedAlmond, Gray and YellowGreen keep this program's own values.
constexpr NamedColor kColors[] = {
    {"AliceBlue", 240, 248, 255}, {"AntiqueWhite", 250, 235, 215}, {"Aqua", 0, 255, 255},
    {"Aquamarine", 127, 255, 212}, {"Azure", 240, 255, 255}, {"Beige", 245, 245, 220},
    {"Bisque", 255, 228, 196}, {"Black", 0, 0, 0}, {"BlanchedAlmond", 255, 255, 205},
    {"Blue", 0, 0, 255}, {"BlueViolet", 138, 43, 226}, {"Brown", 165, 42, 42},
    {"Burlywood", 222, 184, 135}, {"CadetBlue", 95, 158, 160}, {"Chartreuse", 127, 255, 0},
    {"Chocolate", 210, 105, 30}, {"Coral", 255, 127, 80}, {"CornflowerBlue", 100, 149, 237},
    {"Cornsilk", 255, 248, 220}, {"Crimson", 220, 20, 60}, {"Cyan", 0, 255, 255},
    {"DarkBlue", 0, 0, 139}, {"DarkCyan", 0, 139, 139}, {"DarkGoldenRod", 184, 134, 11},
    {"DarkGray", 169, 169, 169}, {"DarkGreen", 0, 100, 0}, {"DarkKhaki", 189, 183, 107},
    {"DarkMagenta", 139, 0, 139}, {"DarkOliveGreen", 85, 107, 47}, {"DarkOrange", 255, 140, 0},
    {"DarkOrchid", 153, 50, 204}, {"DarkRed", 139, 0, 0}, {"DarkSalmon", 233, 150, 122},
    {"DarkSeaGreen", 143, 188, 143}, {"DarkSlateBlue", 72, 61, 139}, {"DarkSlateGray", 47, 79, 79},
    {"DarkTurquoise", 0, 206, 209}, {"DarkViolet", 148, 0, 211}, {"DeepPink", 255, 20, 147},
    {"DeepSkyBlue", 0, 191, 255}, {"DimGray", 105, 105, 105}, {"DodgerBlue", 30, 144, 255},
    {"FireBrick", 178, 34, 34}, {"FloralWhite", 255, 250, 240}, {"ForestGreen", 34, 139, 34},
    {"Fuchsia", 255, 0, 255}, {"Gainsboro", 220, 220, 220}, {"GhostWhite", 248, 248, 255},
    {"Gold", 255, 215, 0}, {"GoldenRod", 218, 165, 32}, {"Gray", 127, 127, 127},
    {"Green", 0, 128, 0}, {"GreenYellow", 173, 255, 47}, {"HoneyDew", 240, 255, 240},
    {"HotPink", 255, 105, 180}, {"IndianRed", 205, 92, 92}, {"Indigo", 75, 0, 130},
    {"Ivory", 255, 255, 240}, {"Khaki", 240, 230, 140}, {"Lavender", 230, 230, 250},
    {"LavenderBlush", 255, 240, 245}, {"Lawngreen", 124, 252, 0}, {"LemonChiffon", 255, 250, 205},
    {"LightBlue", 173, 216, 230}, {"LightCoral", 240, 128, 128}, {"LightCyan", 224, 255, 255},
    {"LightGoldenRodYellow", 250, 250, 210}, {"LightGreen", 144, 238, 144}, {"LightGrey", 211, 211, 211},
    {"LightPink", 255, 182, 193}, {"LightSalmon", 255, 160, 122}, {"LightSeaGreen", 32, 178, 170},
    {"LightSkyBlue", 135, 206, 250}, {"LightSlateGray", 119, 136, 153}, {"LightSteelBlue", 176, 196, 222},
    {"LightYellow", 255, 255, 224}, {"Lime", 0, 255, 0}, {"LimeGreen", 50, 205, 50},
    {"Linen", 250, 240, 230}, {"Magenta", 255, 0, 255}, {"Maroon", 128, 0, 0},
    {"MediumAquamarine", 102, 205, 170}, {"MediumBlue", 0, 0, 205}, {"MediumOrchid", 186, 85, 211},
    {"MediumPurple", 147, 112, 219}, {"MediumSeaGreen", 60, 179, 113}, {"MediumSlateBlue", 123, 104, 238},
    {"MediumSpringGreen", 0, 250, 154}, {"MediumTurquoise", 72, 209, 204}, {"MediumVioletRed", 199, 21, 133},
    {"MidnightBlue", 25, 25, 112}, {"MintCream", 245, 255, 250}, {"MistyRose", 255, 228, 225},
    {"Moccasin", 255, 228, 181}, {"NavajoWhite", 255, 222, 173}, {"Navy", 0, 0, 128},
    {"OldLace", 253, 245, 230}, {"Olive", 128, 128, 0}, {"OliveDrab", 107, 142, 35},
    {"Orange", 255, 165, 0}, {"OrangeRed", 255, 69, 0}, {"Orchid", 218, 112, 214},
    {"PaleGoldenRod", 238, 232, 170}, {"PaleGreen", 152, 251, 152}, {"PaleTurquoise", 175, 238, 238},
    {"PaleVioletRed", 219, 112, 147}, {"PapayaWhip", 255, 239, 213}, {"PeachPuff", 255, 218, 185},
    {"Peru", 205, 133, 63}, {"Pink", 255, 192, 203}, {"Plum", 221, 160, 221},
    {"PowderBlue", 176, 224, 230}, {"Purple", 128, 0, 128}, {"Red", 255, 0, 0},
    {"RosyBrown", 188, 143, 143}, {"RoyalBlue", 65, 105, 225}, {"SaddleBrown", 139, 69, 19},
    {"Salmon", 250, 128, 114}, {"SandyBrown", 244, 164, 96}, {"SeaGreen", 46, 139, 87},
    {"SeaShell", 255, 245, 238}, {"Sienna", 160, 82, 45}, {"Silver", 192, 192, 192},
    {"SkyBlue", 135, 206, 235}, {"SlateBlue", 106, 90, 205}, {"SlateGray", 112, 128, 144},
    {"Snow", 255, 250, 250}, {"SpringGreen", 0, 255, 127}, {"SteelBlue", 70, 130, 180},
    {"Tan", 210, 180, 140}, {"Teal", 0, 128, 128}, {"Thistle", 216, 191, 216},
    {"Tomato", 255, 99, 71}, {"Turquoise", 64, 224, 208}, {"Violet", 238, 130, 238},
    {"Wheat", 245, 222, 179}, {"White", 255, 255, 255}, {"WhiteSmoke", 245, 245, 245},
    {"Yellow", 255, 255, 0}, {"YellowGreen", 139, 205, 50},
};
// Adding or losing a colour row stops the build until this count is changed too.
static_assert(sizeof kColors / sizeof kColors[0] == 140);

// Names are matched with their case. ReadEntity reads at most ten letters or digits, so a longer
// name here would not be found, and code must not be 0, which means "unknown".
struct NamedEntity {
  const char* name;
  char32_t code;
};

// The program's entities, each as the Unicode character of its Windows-1252 code, plus a few common ones.
constexpr NamedEntity kEntities[] = {
    {"amp", U'&'},      {"bull", U'\u2022'},  {"copy", U'\u00A9'}, {"euro", U'\u20AC'},  {"gt", U'>'},
    {"iquest", U'\u00BF'}, {"lt", U'<'},       {"nbsp", U'\u00A0'}, {"para", U'\u00B6'},  {"pound", U'\u00A3'},
    {"quot", U'"'},     {"reg", U'\u00AE'},   {"trade", U'\u2122'}, {"apos", U'\''},      {"hellip", U'\u2026'},
    {"mdash", U'\u2014'}, {"ndash", U'\u2013'}, {"rarr", U'\u2192'}, {"larr", U'\u2190'},
};

struct WingdingsSymbol {
  unsigned code;
  char32_t unicode;
};

// The Wingdings characters with a plain Unicode equivalent that tips are likely to use.
constexpr WingdingsSymbol kWingdings[] = {
    {0x28, 0x260E}, {0x36, 0x231B}, {0x4A, 0x263A}, {0x4C, 0x2639}, {0x6C, 0x25CF}, {0x6E, 0x25A0},
    {0x71, 0x2751}, {0x76, 0x2756}, {0xA7, 0x25AA}, {0xA8, 0x25FB}, {0xD8, 0x27A2}, {0xE8, 0x2794},
    {0xEF, 0x21E6}, {0xF0, 0x21E8}, {0xF1, 0x21E7}, {0xF2, 0x21E9}, {0xFB, 0x2717}, {0xFC, 0x2713},
    {0xFD, 0x2612}, {0xFE, 0x2611},
};

// The lengths are compared first, so the loop cannot run past either string.
bool EqualsNoCase(const std::string& a, const char* b) {
  size_t n = strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (toupper(static_cast<unsigned char>(a[i])) != toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool StartsWithNoCase(const std::string& a, const char* prefix) {
  size_t n = strlen(prefix);
  return a.size() >= n && EqualsNoCase(a.substr(0, n), prefix);
}

bool IsAsciiAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
// '\n' is missing on purpose of the parser's rules: AddCharacter makes it a line break. The
// no-break space U+00A0 is not included either, so it stays inside its word.
bool IsSpace(char32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// A decimal integer with an optional sign; false when there are no digits. Saturates instead of overflowing.
bool ParseInt(const std::string& text, int& value) {
  // Leading white space is skipped and whatever follows the digits is ignored: " -12px" gives -12.
  // On failure value is left untouched.
  size_t i = 0;
  while (i < text.size() && IsSpace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || !IsAsciiDigit(text[i])) return false;
  long long v = 0;
  // Clamping after each digit holds v at 1000000, so any number of digits fits both long long and
  // int.
  for (; i < text.size() && IsAsciiDigit(text[i]); ++i) v = std::min<long long>(v * 10 + (text[i] - '0'), 1000000);
  value = static_cast<int>(negative ? -v : v);
  return true;
}

// One code point from UTF-8 at i (advancing i); a byte that does not start a valid sequence is read as
// Windows-1252, so text saved in the old code page still shows its characters.
char32_t NextCodePoint(const std::string& s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  // The count of continuation bytes the lead byte announces. C0, C1 and F5 to FF cannot start
  // valid UTF-8 and give 0, as does a stray continuation byte.
  int extra = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
  if (extra > 0 && i + extra < s.size()) {
    // The shift leaves just the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three
    // further bytes. E2 82 AC starts with 2, becomes 0x82 after the second byte and 0x20AC, the
    // euro sign, after the third.
    char32_t cp = c & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
    static const char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (ok && cp >= kMin[extra] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
      i += extra + 1;
      return cp;
    }
  }
  // Only this one byte is used up, so the bytes after a broken sequence are decoded afresh and
  // none is lost.
  ++i;
  return Windows1252Character(c);
}

// The character a numeric reference stands for: numbers 128..159 are Windows-1252 codes (as browsers read
// them), others Unicode code points; 0, surrogates and values past U+10FFFF are U+FFFD.
char32_t NumericCharacter(unsigned long value) {
  if (value >= 0x80 && value <= 0x9F) return Windows1252Character(static_cast<uint8_t>(value));
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
  return static_cast<char32_t>(value);
}

// Reads an entity at s[i] == '&'. On success stores the character and advances i past it; otherwise leaves
// i and returns false (the '&' is then plain text). rawCode receives a numeric reference's number.
bool ReadEntity(const std::string& s, size_t& i, char32_t& out, long& rawCode) {
  // Stays -1 for a named entity, which lets the caller tell a number written in the text from a
  // character chosen by name.
  rawCode = -1;
  size_t j = i + 1;
  if (j < s.size() && s[j] == '#') {
    ++j;
    bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
    if (hex) ++j;
    size_t start = j;
    unsigned long value = 0;
    for (; j < s.size(); ++j) {
      int digit = IsAsciiDigit(s[j]) ? s[j] - '0'
                  : hex && isxdigit(static_cast<unsigned char>(s[j])) ? (tolower(s[j]) - 'a' + 10)
                                                                      : -1;
      if (digit < 0) break;
      // Clamped to one past the last code point, which avoids overflow and makes NumericCharacter
      // return U+FFFD.
      value = std::min<unsigned long>(value * (hex ? 16 : 10) + digit, 0x110000);
    }
    // "&#" or "&#x" without a digit is no entity.
    if (j == start) return false;
    if (j < s.size() && s[j] == ';') ++j;  // the semicolon may be missing
    rawCode = static_cast<long>(value);
    out = NumericCharacter(value);
    i = j;
    return true;
  }
  size_t start = j;
  while (j < s.size() && j - start < 10 && (IsAsciiAlpha(s[j]) || IsAsciiDigit(s[j]))) ++j;
  // Unlike a number, a name needs its semicolon, so "?a=1&copy=2" in a link keeps its "&copy".
  if (j == start || j >= s.size() || s[j] != ';') return false;
  char32_t code = StyledEntity(s.substr(start, j - start));
  if (!code) return false;
  out = code;
  i = j + 1;
  return true;
}

// Text of an attribute value with its entities decoded.
std::string DecodeEntities(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    char32_t c;
    long raw;
    // An '&' that starts no known entity falls through and is copied as it is.
    if (s[i] == '&' && ReadEntity(s, i, c, raw)) {
      AppendUtf8(out, c);
      continue;
    }
    AppendUtf8(out, NextCodePoint(s, i));
  }
  return out;
}

struct Attribute {
  std::string name;  // upper case
  std::string value;
};

// Must be empty when handed to ReadTag, which appends to the name and the attributes.
struct Tag {
  std::string name;  // upper case, with a leading '/' for an end tag
  std::vector<Attribute> attributes;
};

// The name must be given in upper case. With a repeated attribute the first one counts. The
// pointer refers into tag and is valid only while tag lives unchanged.
const std::string* FindAttribute(const Tag& tag, const char* name) {
  for (const Attribute& a : tag.attributes)
    if (a.name == name) return &a.value;
  return nullptr;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// Includes '\n', unlike IsSpace above: inside a tag a new line just separates attributes and makes
// no line break.
bool IsTagSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Reads a tag at s[i] == '<'. Returns false when the text ends inside it (the rest is then dropped, as a
// browser drops it); i ends after the tag's '>'.
bool ReadTag(const std::string& s, size_t& i, Tag& tag) {
  size_t j = i + 1;
  if (j < s.size() && s[j] == '/') {
    tag.name = "/";
    ++j;
  }
  // A '/' ends the name as well, so "<br/>" is read as BR.
  size_t start = j;
  while (j < s.size() && !IsTagSpace(s[j]) && s[j] != '>' && s[j] != '/') ++j;
  tag.name += Upper(s.substr(start, j - start));
  for (;;) {
    while (j < s.size() && (IsTagSpace(s[j]) || s[j] == '/')) ++j;
    // i has not been moved yet; Run stops at the false result and so drops the rest.
    if (j >= s.size()) return false;
    if (s[j] == '>') {
      i = j + 1;
      return true;
    }
    size_t nameStart = j;
    while (j < s.size() && !IsTagSpace(s[j]) && s[j] != '>' && s[j] != '=' && s[j] != '/') ++j;
    // Only '=' can stop the name loop on its first character here. Without this step j would not
    // move and the outer loop could run forever.
    if (j == nameStart) ++j;  // a stray '=': skip it
    Attribute attribute{Upper(s.substr(nameStart, j - nameStart)), ""};
    // Looks ahead for '=' past white space, so "SIZE = 3" works. Without one the attribute keeps
    // an empty value and j stays behind its name.
    size_t k = j;
    while (k < s.size() && IsTagSpace(s[k])) ++k;
    if (k < s.size() && s[k] == '=') {
      j = k + 1;
      while (j < s.size() && IsTagSpace(s[j])) ++j;
      if (j < s.size() && (s[j] == '"' || s[j] == '\'')) {
        char quote = s[j++];
        // Only the same quote character ends the value, so '>' and the other kind of quote may
        // stand inside it.
        size_t end = s.find(quote, j);
        if (end == std::string::npos) return false;
        attribute.value = s.substr(j, end - j);
        j = end + 1;
      } else {
        // An unquoted value ends at white space or '>', but not at '/', so HREF=a/b is kept whole.
        size_t valueStart = j;
        while (j < s.size() && !IsTagSpace(s[j]) && s[j] != '>') ++j;
        attribute.value = s.substr(valueStart, j - valueStart);
      }
      attribute.value = DecodeEntities(attribute.value);
    }
    // Attributes after the sixteenth are still read, to find the end of the tag, but not stored.
    if (!attribute.name.empty() && tag.attributes.size() < 16) tag.attributes.push_back(std::move(attribute));
  }
}

// The face, colour and size that FONT and CODE change and their ends restore.
struct FontState {
  std::string face;
  bool symbolFace = false;
  bool wingdings = false;  // the one symbol face whose codes are mapped to Unicode here
  bool hasColor = false;
  StyledColor color;
  int sizeDelta = 0;
};

// Turns markup into the document's list of words, spaces, breaks and rules. Characters gather in
// m_word; whatever ends a word calls FlushWord before adding its own operation, so the list stays
// in text order. Tags add no style operations: they change the counters and m_font, from which
// Style() makes the style stored with each operation. One Parser serves one document, which must
// outlive it.
class Parser {
 public:
  explicit Parser(StyledDocument& doc) : m_doc(doc) {}

  void Run(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
      char c = s[i];
      if (c == '<' && i + 1 < s.size() && s[i + 1] == '!') {
        FlushWord();
        // A comment runs to "-->" and may contain '>'; any other "<!" construct ends at the first
        // '>'. Left open, either one swallows the rest of the text, though the word before it was
        // already flushed.
        size_t end = s.compare(i, 4, "<!--") == 0 ? s.find("-->", i + 4) : s.find('>', i);
        if (end == std::string::npos) break;
        // The character found tells the two cases apart: three characters for "-->", one for '>'.
        i = end + (s[end] == '-' ? 3 : 1);
        continue;
      }
      // A '<' before anything but a letter or '/' is ordinary text, so "a < b" shows as written.
      if (c == '<' && i + 1 < s.size() && (IsAsciiAlpha(s[i + 1]) || s[i + 1] == '/')) {
        // Without this the text after the tag would join the pending word and take its old style.
        // "a<b>b</b>" gives two words with no space between them, and a tag that Apply ignores
        // splits a word too.
        FlushWord();
        Tag tag;
        if (!ReadTag(s, i, tag)) break;
        Apply(tag);
        continue;
      }
      char32_t cp;
      long raw = -1;
      if (c == '&' && ReadEntity(s, i, cp, raw)) {
        // In a symbol face the number is the font's own character code.
        if (m_font.symbolFace && raw >= 0 && raw < 256) cp = SymbolCharacter(static_cast<unsigned>(raw));
        AddCharacter(cp);
        continue;
      }
      cp = NextCodePoint(s, i);
      // Literal characters are font codes as well: "J" (0x4A) in Wingdings becomes U+263A. The
      // space is left out so that it still separates words.
      if (m_font.symbolFace && cp > 0x20 && cp < 256) cp = SymbolCharacter(cp);
      AddCharacter(cp);
    }
    FlushWord();
    // A space at the very end separates nothing. AddSpace adds no two in a row, so one removal is
    // enough.
    if (!m_doc.ops.empty() && m_doc.ops.back().kind == StyledOpKind::Space) m_doc.ops.pop_back();
  }

 private:
  // 0x4A gives U+263A in Wingdings, but U+F04A in Webdings, which has no table here.
  char32_t SymbolCharacter(unsigned code) const {
    char32_t mapped = m_font.wingdings ? WingdingsToUnicode(code) : 0;
    // Unmapped codes go where symbol fonts keep them, so an installed symbol font still draws them.
    return mapped ? mapped : 0xF000 + code;
  }

  void AddCharacter(char32_t cp) {
    // A new line in the markup breaks the line, where HTML would treat it as a space.
    if (cp == '\n') {
      FlushWord();
      AddBreak(StyledOp{StyledOpKind::LineBreak, "", Style(), 0});
      return;
    }
    if (cp == '\r') return;  // the first half of a CR LF
    if (IsSpace(cp)) {
      FlushWord();
      AddSpace();
      return;
    }
    if (cp < 0x20 || cp == 0x7F) return;  // other control characters draw nothing
    // The style is taken with the first character. It holds for the whole word because each tag
    // flushes the word before it is applied.
    if (m_word.empty()) m_wordStyle = Style();
    AppendUtf8(m_word, cp);
  }

  // Runs of white space become one operation, and none is added at the start or after a break or
  // rule. The pending word must be flushed first, or the check would look at the wrong last
  // operation.
  void AddSpace() {
    if (m_doc.ops.empty()) return;
    StyledOpKind last = m_doc.ops.back().kind;
    if (last == StyledOpKind::Space || last == StyledOpKind::LineBreak || last == StyledOpKind::Rule) return;
    m_doc.ops.push_back(StyledOp{StyledOpKind::Space, "", Style(), 0});
  }

  // A line break or rule; the space before it would only widen the line it ends.
  void AddBreak(StyledOp op) {
    if (!m_doc.ops.empty() && m_doc.ops.back().kind == StyledOpKind::Space) m_doc.ops.pop_back();
    m_doc.ops.push_back(std::move(op));
  }

  void FlushWord() {
    if (m_word.empty()) return;
    m_doc.ops.push_back(StyledOp{StyledOpKind::Word, std::move(m_word), m_wordStyle, 0});
    // A moved-from string has no guaranteed content, and m_word must be empty for the next word to
    // take its style.
    m_word.clear();
  }

  // A snapshot of the current state. The counters become flags, so in "<b><b>x</b>y</b>" both x
  // and y are bold.
  StyledStyle Style() const {
    StyledStyle st;
    st.bold = m_bold > 0;
    st.italic = m_italic > 0;
    st.underline = m_underline > 0;
    st.strike = m_strike > 0;
    st.subscript = m_sub > 0;
    st.superscript = m_sup > 0;
    st.sizeDelta = std::clamp(m_font.sizeDelta, kMinSizeDelta, kMaxSizeDelta);
    st.face = m_font.face;
    st.symbolFace = m_font.symbolFace;
    st.hasColor = m_font.hasColor;
    st.color = m_font.color;
    st.link = m_link;
    return st;
  }

  // An end tag without a start is ignored. A counter below zero would make the next start tag have
  // no effect.
  static void Lower(int& counter) {
    if (counter > 0) --counter;
  }

  // Called before each change by FONT or CODE. Past the depth limit only a count is kept, which
  // still pairs the end tags correctly.
  void PushFont() {
    if (m_fontStack.size() < kMaxFontDepth)
      m_fontStack.push_back(m_font);
    else
      ++m_fontOverflow;
  }

  void PopFont() {
    // The innermost spans end first, so the uncounted ones are used up before the stack. With 66
    // open spans, the first two ends restore nothing and the third restores the state saved last.
    if (m_fontOverflow > 0) {
      --m_fontOverflow;
    } else if (!m_fontStack.empty()) {
      m_font = m_fontStack.back();
      m_fontStack.pop_back();
    } else {
      // An end tag with no open span resets face, colour and size to the defaults, including a
      // size changed by BIG or SMALL.
      m_font = FontState{};
    }
  }

  void Apply(const Tag& tag) {
    // Names arrive in upper case from ReadTag. BIG and SMALL change m_font without saving it, so
    // one left open inside a FONT span is undone by the end of that span.
    const std::string& n = tag.name;
    if (n == "B") ++m_bold;
    else if (n == "/B") Lower(m_bold);
    else if (n == "I") ++m_italic;
    else if (n == "/I") Lower(m_italic);
    else if (n == "U") ++m_underline;
    else if (n == "/U") Lower(m_underline);
    else if (n == "STRIKE") ++m_strike;
    else if (n == "/STRIKE") Lower(m_strike);
    else if (n == "SUB") ++m_sub;
    else if (n == "/SUB") Lower(m_sub);
    else if (n == "SUP") ++m_sup;
    else if (n == "/SUP") Lower(m_sup);
    else if (n == "BIG" || n == "/SMALL") m_font.sizeDelta = std::min(m_font.sizeDelta + 1, kMaxSizeDelta);
    else if (n == "/BIG" || n == "SMALL") m_font.sizeDelta = std::max(m_font.sizeDelta - 1, kMinSizeDelta);
    else if (n == "FONT") ApplyFont(tag);
    else if (n == "/FONT" || n == "/CODE") PopFont();
    else if (n == "CODE") {
      // FONT and CODE share one stack, and either end tag restores the latest entry. Colour and
      // size carry on inside CODE.
      PushFont();
      m_font.face = "Courier New";
      m_font.symbolFace = m_font.wingdings = false;
    } else if (n == "A") {
      const std::string* href = FindAttribute(tag, "HREF");
      // An anchor without HREF opens no link, and its end tag does nothing if no link is open.
      if (!href) return;
      // A link started inside an open one replaces it. The colour saved and the underline added by
      // the first are kept, so the single end tag that closes it restores the right state.
      if (m_link < 0) {
        m_linkSavedColor = m_font.hasColor;
        m_linkSavedValue = m_font.color;
        ++m_underline;
      }
      m_font.hasColor = false;  // the link colour
      // Taken before the push, so it is the index of the new entry. Operations made from here on
      // carry it in their style.
      m_link = static_cast<int>(m_doc.links.size());
      m_doc.links.push_back(*href);
    } else if (n == "/A") {
      if (m_link < 0) return;
      m_link = -1;
      m_font.hasColor = m_linkSavedColor;
      m_font.color = m_linkSavedValue;
      Lower(m_underline);
    } else if (n == "HR") {
      // The thickness is kept in a member, so a rule without a readable SIZE repeats the last one:
      // after <HR SIZE=5> a plain <HR> is 5 thick too. SIZE=0 gives 1.
      int size;
      if (const std::string* value = FindAttribute(tag, "SIZE"); value && ParseInt(*value, size))
        m_ruleThickness = std::clamp(size, 1, kMaxRuleThickness);
      AddBreak(StyledOp{StyledOpKind::Rule, "", Style(), m_ruleThickness});
    } else if (n == "BR") {
      AddBreak(StyledOp{StyledOpKind::LineBreak, "", Style(), 0});
    }
    // Any other tag is passed over with its attributes.
  }

  void ApplyFont(const Tag& tag) {
    // Saves the state even for a FONT without usable attributes, since its end tag will restore
    // one.
    PushFont();
    if (const std::string* color = FindAttribute(tag, "COLOR")) {
      // Set even when the colour cannot be read; the value is then a default StyledColor.
      m_font.hasColor = true;
      m_font.color = ParseStyledColor(*color);
    }
    if (const std::string* face = FindAttribute(tag, "FACE"); face && face->size() <= kMaxFaceBytes) {
      m_font.face = *face;
      // The prefix test also takes in names such as "Wingdings 2", whose codes differ from the
      // table's; only the exact name below turns the mapping on.
      m_font.symbolFace = StartsWithNoCase(*face, "WEBDINGS") || StartsWithNoCase(*face, "WINGDINGS");
      m_font.wingdings = EqualsNoCase(*face, "WINGDINGS");
    }
    int size;
    // The size adds to the surrounding one, with or without a sign: SIZE=4 inside SIZE=+2 gives 6.
    if (const std::string* value = FindAttribute(tag, "SIZE"); value && ParseInt(*value, size))
      m_font.sizeDelta = std::clamp(m_font.sizeDelta + size, kMinSizeDelta, kMaxSizeDelta);
    // BGCOLOR is accepted and has no effect.
  }

  StyledDocument& m_doc;
  // The word being collected, empty between words; m_wordStyle has meaning only while it is not.
  std::string m_word;
  StyledStyle m_wordStyle;
  // Nesting depths, not flags, so an inner end tag does not end the outer span. An open link
  // counts once in m_underline.
  int m_bold = 0, m_italic = 0, m_underline = 0, m_strike = 0, m_sub = 0, m_sup = 0;
  FontState m_font;
  std::vector<FontState> m_fontStack;
  int m_fontOverflow = 0;
  // Index into the document's links, or -1 outside a link. The two saved colour members below are
  // used only while a link is open.
  int m_link = -1;
  bool m_linkSavedColor = false;
  StyledColor m_linkSavedValue;
  int m_ruleThickness = kDefaultRuleThickness;
};

}  // namespace


// The comparison is exact, so "AMP" is unknown. A result of 0 tells ReadEntity to leave the '&' as
// text.
char32_t StyledEntity(const std::string& name) {
  for (const NamedEntity& e : kEntities)
    if (name == e.name) return e.code;
  return 0;
}

char32_t WingdingsToUnicode(unsigned code) {
  for (const WingdingsSymbol& w : kWingdings)
    if (w.code == code) return w.unicode;
  return 0;
}

// Takes "#RRGGBB", decimal "r,g,b" or a colour name; the first character decides which. Blanks
// around the value are ignored, and what cannot be read gives a default StyledColor.
StyledColor ParseStyledColor(const std::string& raw) {
  size_t a = raw.find_first_not_of(" \t");
  size_t b = raw.find_last_not_of(" \t");
  std::string value = a == std::string::npos ? "" : raw.substr(a, b - a + 1);
  if (value.empty()) return {};
  if (value[0] == '#') {
    // Exactly six digits are needed; the short form "#F80" is not read.
    if (value.size() != 7) return {};
    uint8_t parts[3];
    for (int k = 0; k < 3; ++k) {
      int v = 0;
      for (int d = 0; d < 2; ++d) {
        char c = value[1 + 2 * k + d];
        if (!isxdigit(static_cast<unsigned char>(c))) return {};
        // Two hex digits make one part: "#FF8000" gives 15*16+15 = 255, then 8*16+0 = 128, then 0.
        v = v * 16 + (IsAsciiDigit(c) ? c - '0' : tolower(c) - 'a' + 10);
      }
      parts[k] = static_cast<uint8_t>(v);
    }
    return {parts[0], parts[1], parts[2]};
  }
  if (IsAsciiDigit(value[0])) {
    int parts[3] = {0, 0, 0};
    size_t pos = 0;
    // Missing or unreadable parts stay 0 and the others are clamped: "300,-5" gives 255, 0, 0.
    // After a trailing comma pos equals the size, where substr still returns an empty string.
    for (int k = 0; k < 3 && pos <= value.size(); ++k) {
      size_t comma = value.find(',', pos);
      std::string part = value.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
      int v = 0;
      if (ParseInt(part, v)) parts[k] = std::clamp(v, 0, 255);
      if (comma == std::string::npos) break;
      pos = comma + 1;
    }
    return {static_cast<uint8_t>(parts[0]), static_cast<uint8_t>(parts[1]), static_cast<uint8_t>(parts[2])};
  }
  for (const NamedColor& c : kColors)
    if (EqualsNoCase(value, c.name)) return {c.r, c.g, c.b};
  return {};
}

// Text over the limit is cut at a byte count; a tag cut in half there is dropped like any
// unfinished tag.
StyledDocument ParseStyledText(const std::string& markup) {
  StyledDocument doc;
  Parser parser(doc);
  if (markup.size() > kMaxMarkupBytes)
    parser.Run(markup.substr(0, kMaxMarkupBytes));
  else
    parser.Run(markup);
  return doc;
}

// Joins the operations in order; styles and link targets are lost, and a rule counts as a line
// end. "<b>Hi</b> you<hr>" gives "Hi you" and a new line.
std::string StyledPlainText(const StyledDocument& document) {
  std::string text;
  for (const StyledOp& op : document.ops) {
    switch (op.kind) {
      case StyledOpKind::Word: text += op.text; break;
      case StyledOpKind::Space: text += ' '; break;
      case StyledOpKind::LineBreak:
      case StyledOpKind::Rule: text += '\n'; break;
    }
  }
  return text;
}
