// SPDX-License-Identifier: GPL-3.0-or-later
// Sizes as people read them, the same in every front end: three significant digits, rounded, in
// decimal units (the units disk makers print on the label), with binary units beside them where
// a tool such as lsblk or a file manager shows those.
#pragma once

#include <cstdint>
#include <string>

// "512 B", "46.9 MB", "2.50 GB", "500 GB", "2.00 TB"; a value that rounds up to 1000 takes the next
// unit ("1.00 GB", not "1000 MB").
std::string FormatBytes(uint64_t bytes);
// The same in powers of 1024: "512 B", "2.33 GiB".
std::string FormatBinaryBytes(uint64_t bytes);
// "2.50 GB (2.33 GiB)"; "512 B" alone below a kilobyte.
std::string FormatBytesWithGib(uint64_t bytes);
// A speed in bytes per second: "31.4 MB/s".
std::string FormatRate(double bytesPerSecond);
