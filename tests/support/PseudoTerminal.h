// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a program on a real pseudo-terminal, as a person at a terminal would: its standard input,
// output and error are the terminal (its controlling terminal, so Ctrl+C and the width reach it).
#pragma once

#include <string>
#include <utility>
#include <vector>

struct TerminalRun {
  int status = -1;     // exit status; -1 when killed or not started
  std::string screen;  // everything written to the terminal, "\r\n" for each line end
};

// Runs argv (argv[0] a path, or a name found in PATH) with the environment given added ("NAME=value") on a
// terminal of columns x 24. At each step it waits for the text to appear (after the previous
// step's) and then types the keys ("\x03" is Ctrl+C, "\x1b" Escape). Waits for the end, polling,
// up to timeoutSeconds (a bound against hangs), then kills the program. With keysOnceEchoOff each
// step's keys also wait for the program to turn the terminal's echo off, as a password prompt does
// after it is shown: keys typed before would be flushed by that change.
TerminalRun RunOnTerminal(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                          const std::vector<std::pair<std::string, std::string>>& steps = {},
                          unsigned short columns = 80, int timeoutSeconds = 120, bool keysOnceEchoOff = false);
// The screen cut into what each line or redraw left: pieces between "\r" and "\n".
std::vector<std::string> ScreenPieces(const std::string& screen);
// Columns a UTF-8 text takes, one per character.
size_t TextColumns(const std::string& text);
