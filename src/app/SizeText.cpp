// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/SizeText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Turns byte counts and speeds into short texts. The public functions choose a base and a unit
// table, and Format does the arithmetic in whole numbers, climbing the table until the rounded
// figure is below 1000 or the units run out. Binary sizes also change unit at 1000, not at 1024,
// so 1000 bytes reads "0.98 KiB".
std::string Format(uint64_t bytes, unsigned base, const char* const units[], int unitCount) {
  if (bytes < 1000) return std::to_string(bytes) + " B";
  int unit = 1, decimals = 2;
  // 128 bits, because bytes * 100 and scale * 100 can both pass 64 bits for sizes in EB.
  unsigned __int128 scale = base;
  uint64_t digits = 0;
  for (;;) {
    // Two decimals below 10 of the unit, one below 100, none above; rounding may carry a digit.
    auto rounded = [&](int d) {
      const unsigned __int128 factor = d == 2 ? 100 : d == 1 ? 10 : 1;
      return static_cast<uint64_t>((bytes * factor + scale / 2) / scale);
    };
    decimals = bytes >= scale * 100 ? 0 : bytes >= scale * 10 ? 1 : 2;
    digits = rounded(decimals);
    // 9,996,000 bytes gives 1000 hundredths of a MB, so one decimal is dropped and it reads "10.0
    // MB".
    if (digits >= 1000 && decimals > 0) digits = rounded(--decimals);
    if (digits < 1000 || unit + 1 == unitCount) break;
    scale *= base;  // 999.5 MB is 1.00 GB
    ++unit;
  }
  char text[48];
  if (decimals == 0) {
    snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(digits), units[unit]);
  } else {
    const uint64_t one = decimals == 2 ? 100 : 10;
    snprintf(text, sizeof text, "%llu.%0*llu %s", static_cast<unsigned long long>(digits / one), decimals,
             static_cast<unsigned long long>(digits % one), units[unit]);
  }
  return text;
}

}  // namespace

std::string FormatBytes(uint64_t bytes) {
  static const char* const units[] = {"B", "kB", "MB", "GB", "TB", "PB", "EB"};
  return Format(bytes, 1000, units, 7);
}

std::string FormatBinaryBytes(uint64_t bytes) {
  static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  return Format(bytes, 1024, units, 7);
}

std::string FormatBytesWithGib(uint64_t bytes) {
  if (bytes < 1000) return FormatBytes(bytes);  // "512 B" is the same in both
  return FormatBytes(bytes) + " (" + FormatBinaryBytes(bytes) + ")";
}

std::string FormatRate(double bytesPerSecond) {
  // Written as a negation so that NaN ends here too.
  if (!(bytesPerSecond > 0)) return "0 B/s";
  // The cap keeps llround within its range; anything faster reads "1.00 EB/s".
  return FormatBytes(static_cast<uint64_t>(std::llround(std::min(bytesPerSecond, 1e18)))) + "/s";
}
