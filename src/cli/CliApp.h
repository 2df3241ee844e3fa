// SPDX-License-Identifier: GPL-3.0-or-later
// zarmo-cli's argument parsing (CLI11) and dispatch to the commands; returns the exit status.
#pragma once

int RunCli(int argc, char** argv);
