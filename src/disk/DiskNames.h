// SPDX-License-Identifier: GPL-3.0-or-later
// Stable names for the files and disks a job's journal belongs to: the same file or disk gets the
// same name in every run, whatever path or device node it is opened by.
#pragma once

#include <string>

#include <sys/types.h>

// A file by its device, inode and birth time (where the file system keeps one), so that a new file
// that reuses an old one's inode number is told apart; a rename keeps it. "" when it cannot be looked at.
std::string FileIdentity(const std::string& path);
// The whole disk's WWN or serial from sysfs, for a disk or one of its partitions (*start: the
// partition's start on its disk, "" for a whole disk); a loop device by its backing file
// ("loop-" and the file's identity); "" when sysfs has none of these.
std::string BlockDiskSerial(dev_t rdev, std::string* start);
