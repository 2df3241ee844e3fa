// SPDX-License-Identifier: GPL-3.0-or-later
// Checks a finished copy of a fixture disk against its source: the volume, every file, every
// copied recording's video and extent file, the free video runs, the root copy and XFS0.
#pragma once

#include "TestFiles.h"

#include <set>
#include <string>

#include "FixtureDisk.h"
#include "xtvfs/XtvDrive.h"

// Opens a disk or image path (read only for devices) and probes it; true when it gives 1.
bool OpenForCheck(CXtvDrive& drive, const std::string& path);
// Recording directories ("10001111") the copy was asked to leave out.
using DirectorySet = std::set<std::string>;
// Adds a gtest failure for every difference found.
void ExpectCopyOf(CXtvDrive& source, CXtvDrive& destination, const FixtureDiskInfo& info, const DirectorySet& omitted);
