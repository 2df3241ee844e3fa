// SPDX-License-Identifier: GPL-3.0-or-later
// The field reversals the converters use (app/Endian.h) and the unsigned byte sums the
// checksums are built from.
#pragma once

#include <cstdint>

#include "app/Endian.h"

// Sum of the unsigned bytes from..to-1, 32-bit with wrap-around.
inline uint32_t UnsignedByteSum(const uint8_t* data, uint64_t from, uint64_t to) {
  uint32_t sum = 0;
  for (uint64_t i = from; i < to; ++i) sum += data[i];
  return sum;
}
