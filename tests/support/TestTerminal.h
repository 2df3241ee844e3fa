// SPDX-License-Identifier: GPL-3.0-or-later
// A program run on a pseudo-terminal that is its controlling terminal, driven by keys typed
// when its output shows a text: as a person at a terminal would answer its prompts.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct TerminalRun {
  int status = -1;     // the exit status; -1 when it did not exit by itself (killed after the time)
  std::string screen;  // everything it wrote to the terminal
};

// Runs argv (argv[0] found in PATH) with the environment of the test; at each step waits for the
// text to appear (after the previous step's) and then types the keys ("\x03" is Ctrl+C, "\x04"
// Ctrl+D). Polls for at most maxSeconds before killing it.
TerminalRun RunOnTerminal(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& steps, int maxSeconds = 120);
