// SPDX-License-Identifier: GPL-3.0-or-later
// The one home of byte-order loads, stores and reversals. Every XTVFS structure is little-endian
// whatever the CPU, and fields sit at unaligned offsets; the box's data files are in the box
// CPU's order, which their converters reverse.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

inline uint16_t LoadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

inline void StoreLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Converts allocation table entries between disk order (little-endian) and host order in place.
// The conversion is its own inverse and costs nothing on a little-endian host.
inline void SwapTableOrder(uint32_t* entries, size_t count) {
  if constexpr (std::endian::native == std::endian::big) {
    for (size_t i = 0; i < count; ++i) entries[i] = LoadLe32(reinterpret_cast<const uint8_t*>(&entries[i]));
  } else {
    (void)entries;
    (void)count;
  }
}

// Unconditional byte reversal of a value.
constexpr uint32_t Swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}
constexpr uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
// The value reversed when swap is set: a loaded field of a file in the other order to host order.
constexpr uint32_t SwapIf(bool swap, uint32_t v) { return swap ? Swap32(v) : v; }
constexpr uint16_t SwapIf(bool swap, uint16_t v) { return swap ? Swap16(v) : v; }

// In-place reversal of a stored field's bytes: converting it to the other byte order.
inline void Reverse16(uint8_t* p) { std::swap(p[0], p[1]); }
inline void Reverse32(uint8_t* p) {
  std::swap(p[0], p[3]);
  std::swap(p[1], p[2]);
}
