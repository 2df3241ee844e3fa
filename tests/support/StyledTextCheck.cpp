// SPDX-License-Identifier: GPL-3.0-or-later
#include "StyledTextCheck.h"

#include "uimodel/StyledText.h"

namespace {

// True when s is well-formed UTF-8, and without control characters unless they are allowed.
bool ValidUtf8(const std::string& s, bool allowControls) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte tells how many continuation bytes follow: 0xC3 gives 1, 0xE2 gives 2. Bytes
    // 0x80 to 0xC1 and those above 0xF4 cannot start a character and give -1.
    int extra = c < 0x80                 ? 0
                : c >= 0xC2 && c <= 0xDF ? 1
                : c >= 0xE0 && c <= 0xEF ? 2
                : c >= 0xF0 && c <= 0xF4 ? 3
                                         : -1;
    // The negative case goes first, since adding -1 to an unsigned index would wrap. The last byte
    // needed is at i + extra: with 3 bytes and a lead at 1 that wants 2 more, index 3 is past the
    // end.
    if (extra < 0 || i + extra >= s.size()) return false;
    if (extra == 0 && !allowControls && (c < 0x20 || c == 0x7F)) return false;
    for (int k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

std::string RunStyledTextInput(const uint8_t* data, size_t size) {
  std::string markup(reinterpret_cast<const char*>(data), size);
  StyledDocument doc = ParseStyledText(markup);
  size_t textBytes = 0;
  for (size_t k = 0; k < doc.ops.size(); ++k) {
    const StyledOp& op = doc.ops[k];
    // -1 is the one value accepted outside the list. The cast keeps the comparison signed; against
    // an unsigned size, -1 would count as a huge index.
    if (op.style.link < -1 || op.style.link >= static_cast<int>(doc.links.size())) return "link index out of range";
    if (op.style.sizeDelta < -40 || op.style.sizeDelta > 120) return "size out of range";
    if (op.style.face.size() > 63) return "face too long";
    switch (op.kind) {
      case StyledOpKind::Word:
        if (op.text.empty()) return "empty word";
        if (!ValidUtf8(op.text, false)) return "word is not clean UTF-8";
        if (op.text.find_first_of(" \t\r\n") != std::string::npos) return "space inside a word";
        textBytes += op.text.size();
        break;
      case StyledOpKind::Space:
        // Testing k == 0 first keeps k - 1 from wrapping. A space at the start, after another
        // space, or after a rule or line break is reported.
        if (k == 0 || doc.ops[k - 1].kind != StyledOpKind::Word) return "space not after a word";
        break;
      case StyledOpKind::Rule:
        if (op.thickness < 1 || op.thickness > 64) return "rule thickness out of range";
        break;
      case StyledOpKind::LineBreak: break;
    }
  }
  // A character of the markup becomes at most four bytes of text (a Windows-1252 byte, a symbol).
  if (textBytes > 4 * size) return "more text out than in";
  // Empty markup must therefore give no operations at all.
  if (doc.ops.size() > size) return "more operations than markup bytes";
  // Links may hold control characters, which words may not.
  for (const std::string& link : doc.links)
    if (!ValidUtf8(link, true)) return "link is not UTF-8";
  return "";
}
