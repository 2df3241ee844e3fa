// SPDX-License-Identifier: GPL-3.0-or-later
// The probe's stand-in for the desktop's polkit agent (TestAgent.cpp).
#pragma once

#include <sys/types.h>

// Registers as the authentication agent of process and answers each request: as after the right
// password (allow), or as after a cancel. Prints "registered", then "asked ACTION" per request;
// returns when its standard input ends. 1 when polkit refused the registration.
int RunTestAgent(pid_t process, bool allow);
