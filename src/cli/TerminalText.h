// SPDX-License-Identifier: GPL-3.0-or-later
// Long texts on a terminal, wrapped between words at its width, so that the terminal never
// breaks a word in two; elsewhere (a file, a pipe) the text is left as it is.
#pragma once

#include <cstdio>
#include <string>

// The text with each line broken between words to at most width columns (UTF-8 characters),
// continuation lines starting with indent. A word longer than the width stays whole on its own
// line; the text's own line ends and the spaces inside a line are kept. width 0: unchanged.
std::string WrapText(const std::string& text, size_t width, const std::string& indent = "");
// The columns of the terminal out writes to; 0 when it is no terminal.
size_t TerminalColumns(FILE* out);
// WrapText at out's width.
std::string WrapForTerminal(FILE* out, const std::string& text, const std::string& indent = "");
// The columns text takes on a terminal: one per UTF-8 character.
size_t CharacterColumns(const std::string& text);
// text followed by spaces up to columns (UTF-8 characters), and one space at least: a label of a
// table whose width changes with the language.
std::string PadRight(const std::string& text, size_t columns);
