// SPDX-License-Identifier: GPL-3.0-or-later
// Only one window per user: an advisory lock held for the life of the process. As root the lock lives in
// root's own runtime folder (never in a folder the user could plant a link in) and stays root's.
#pragma once

#include <string>

// The lock file used when none is given: as root on someone's behalf "/run/zarmo/ZarmoMutex-UID.lock"
// (UID the desktop user's); as root alone "ZarmoMutex.lock" in its own runtime folder when that is root's
// alone, else "/run/zarmo/ZarmoMutex-0.lock"; otherwise "ZarmoMutex.lock" in the user's runtime folder,
// else "/tmp/ZarmoMutex-UID.lock". "" when root's runtime folder cannot be made safely.
std::string SingleInstanceLockPath();
// Where the running window listens for a second start, which asks it to come to the front: beside the lock
// ("ZarmoWindow-UID.socket" or "ZarmoWindow.socket", named as the lock is).
std::string SingleInstanceSocketPath();
// Takes the lock (lockPath, or SingleInstanceLockPath()). It is opened without following a link and must
// be a regular file of one link owned by this process's user. False when another process holds it or the
// lock file cannot be made or is not such a file.
bool AcquireSingleInstance(const std::string& lockPath = "");
// Gives the lock up (for tests; the process end releases it otherwise).
void ReleaseSingleInstance();
