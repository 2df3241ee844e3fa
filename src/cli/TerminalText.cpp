// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/TerminalText.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Breaks text between words to fit a terminal. WrapForTerminal gets the width from
// TerminalColumns, WrapText splits the text at its own line ends, and WrapLine refills one line at
// a time. Widths count characters, not bytes: UTF-8 continuation bytes (10xxxxxx) are skipped, so
// a two-byte "é" takes one column.
size_t Columns(const std::string& text, size_t from, size_t to) {
  size_t n = 0;
  for (size_t i = from; i < to; ++i) n += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  return n;
}

// One line of the text (no line end in it), wrapped.
std::string WrapLine(const std::string& line, size_t width, const std::string& indent) {
  std::string out;
  size_t used = 0, at = 0;
  const size_t indentColumns = Columns(indent, 0, indent.size());
  bool lineStart = true;
  while (at < line.size()) {
    // A word and the spaces before it.
    size_t wordStart = line.find_first_not_of(' ', at);
    // Only spaces are left, and they are dropped.
    if (wordStart == std::string::npos) break;
    size_t wordEnd = line.find(' ', wordStart);
    if (wordEnd == std::string::npos) wordEnd = line.size();
    const size_t spaces = Columns(line, at, wordStart), word = Columns(line, wordStart, wordEnd);
    // At width 10, "hello world" needs 5 + 1 + 5 = 11 columns, so "world" moves to a new line
    // without its space. The first word never breaks, or an overlong one would leave an empty line
    // before it.
    if (!lineStart && used + spaces + word > width) {
      out += "\n" + indent;
      used = indentColumns;
      out.append(line, wordStart, wordEnd - wordStart);
      used += word;
    } else {
      out.append(line, at, wordEnd - at);
      used += spaces + word;
    }
    lineStart = false;
    at = wordEnd;
  }
  return out;
}

}  // namespace

std::string WrapText(const std::string& text, size_t width, const std::string& indent) {
  if (width == 0) return text;
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('\n', start);
    out += WrapLine(text.substr(start, end == std::string::npos ? std::string::npos : end - start), width, indent);
    if (end == std::string::npos) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

size_t TerminalColumns(FILE* out) {
  winsize size{};
  if (!isatty(fileno(out)) || ioctl(fileno(out), TIOCGWINSZ, &size) != 0) return 0;
  // A terminal may report zero columns; 0 would mean "no terminal" to the callers, so 80 stands
  // in.
  return size.ws_col > 0 ? size.ws_col : 80;
}

std::string WrapForTerminal(FILE* out, const std::string& text, const std::string& indent) {
  const size_t columns = TerminalColumns(out);
  // One column to spare: a line that fills the width exactly makes some terminals add a blank one.
  return WrapText(text, columns > 1 ? columns - 1 : columns, indent);
}

size_t CharacterColumns(const std::string& text) {
  size_t used = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++used;
  return used;
}

std::string PadRight(const std::string& text, size_t columns) {
  const size_t used = CharacterColumns(text);
  // The comparison also keeps the unsigned subtraction from wrapping around when the text is wider
  // than the column.
  return text + std::string(used < columns ? columns - used : 1, ' ');
}
