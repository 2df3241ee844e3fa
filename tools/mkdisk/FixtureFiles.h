// SPDX-License-Identifier: GPL-3.0-or-later
// Contents of the files a fixture disk carries besides its planner: SETUP.DAT, ".MAP" files,
// long-name directory entries, the sample recordings and the video pattern.
#pragma once

#include "PlannerImage.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

// A SETUP.DAT of size bytes (a multiple of 4, at least 76) whose checksum word holds, in the
// given byte order, (size - 4) plus the signed sum of every byte before it.
std::vector<uint8_t> MakeSetupDat(uint32_t size, bool bigEndian, uint32_t seed);

// A ".MAP" file of 84-byte records in the given byte order; each record's word at 48 is
// 0x0000FFFF, the value that tells the file's order.
constexpr uint32_t kMapRecordSize = 84;
std::vector<uint8_t> MakeMapFile(uint32_t records, bool bigEndian, uint32_t seed);

// Long-name entries (attribute 0x0F) for a file, in the order they precede its short entry.
std::vector<std::array<uint8_t, 32>> MakeLongNameEntries(const std::string& longName, const char* name11);

// The sample disk's recordings: channel, title, description, start, duration and length.
struct SampleRecording {
  const char* channel;
  const char* title;
  const char* description;
  uint32_t recorded;  // seconds since 1970 UTC
  uint32_t durationMs;
  uint32_t clusters;
};
const std::vector<SampleRecording>& SampleRecordings();

}  // namespace fixture
