// SPDX-License-Identifier: GPL-3.0-or-later
// Whether writing one path would write another: the same file under another name (a symlink or
// hard link), the same disk or one of its partitions, a loop device and the image behind it, or
// an image file on a file system that lives on the disk. Checked before anything is written.
#pragma once

#include <string>

// True when a and b share storage; why then says how ("the same file"). A path that does not
// exist yet counts by the folder that would hold it.
bool SharesStorage(const std::string& a, const std::string& b, std::string* why, const std::string& sysfsRoot = "/sys");
