// In-place reversal of a field's bytes, which is what converting a stored value to the other
// byte order amounts to, and the unsigned byte sums the checksums are built from.
#pragma once

#include <cstdint>
#include <utility>

inline void Reverse16(uint8_t* p) { std::swap(p[0], p[1]); }
inline void Reverse32(uint8_t* p) {
  std::swap(p[0], p[3]);
  std::swap(p[1], p[2]);
}

// Sum of the unsigned bytes from..to-1, 32-bit with wrap-around.
inline uint32_t UnsignedByteSum(const uint8_t* data, uint64_t from, uint64_t to) {
  uint32_t sum = 0;
  for (uint64_t i = from; i < to; ++i) sum += data[i];
  return sum;
}
