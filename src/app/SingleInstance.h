// SPDX-License-Identifier: GPL-3.0-or-later
// Only one running instance per user: an advisory lock held for the life of the process.
#pragma once

#include <string>

// Takes the lock "ZarmoMutex.lock" in the user's runtime folder (or lockPath when given).
// False when another process holds it or the lock file cannot be made.
bool AcquireSingleInstance(const std::string& lockPath = "");
// Gives the lock up (for tests; the process end releases it otherwise).
void ReleaseSingleInstance();
