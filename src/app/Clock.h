// SPDX-License-Identifier: GPL-3.0-or-later
// The wall clock in whole seconds, which tests may replace.
#pragma once

#include <cstdint>
#include <functional>

// Current time in whole seconds since the epoch.
int64_t NowSeconds();
// Replaces the clock for the whole process (nullptr: the system clock again). For tests.
void SetClockForTesting(std::function<int64_t()> clock);
