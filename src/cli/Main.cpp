// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CliApp.h"

// Hands the arguments to RunCli and returns its exit status.
int main(int argc, char** argv) { return RunCli(argc, argv); }
