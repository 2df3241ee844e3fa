// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a program on a real pseudo-terminal, as a person at a terminal would: its standard input,
// output and error are the terminal (its controlling terminal, so Ctrl+C and the width reach it).
#pragma once

#include <functional>
#include <string>
#include <vector>

struct TerminalRun {
  int status = -1;     // exit status; -1 when killed or not started
  std::string screen;  // everything written to the terminal, "\r\n" for each line end
};

struct TerminalStep {
  std::string text;  // waited for, after the previous step's text
  std::string keys;  // then typed ("\x03" is Ctrl+C, "\x1b" Escape)
  std::function<void(const std::string& screen)> then = nullptr;  // then run, with the screen so far
  // The keys wait, after the text, for the program to turn the terminal's echo off, as a password
  // prompt does after it is shown: keys typed before would be flushed by that change.
  bool onceEchoOff = false;
};

// Runs argv (argv[0] a path, or a name found in PATH) with the environment given added ("NAME=value") on a
// terminal of columns x 24. At each step it waits for the text to appear (after the previous
// step's), types the keys and runs the step's action. watch, when given, sees the screen after
// each read of it (at least ten times a second). Waits for the end, polling, up to timeoutSeconds
// (a bound against hangs), then kills the program.
TerminalRun RunOnTerminal(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                          const std::vector<TerminalStep>& steps = {}, unsigned short columns = 80,
                          int timeoutSeconds = 120,
                          const std::function<void(const std::string& screen)>& watch = nullptr);
// The screen cut into what each line or redraw left: pieces between "\r" and "\n".
std::vector<std::string> ScreenPieces(const std::string& screen);
// Columns a UTF-8 text takes, one per character.
size_t TextColumns(const std::string& text);
