// SPDX-License-Identifier: GPL-3.0-or-later
// Drivers that run the planner reader and the extent parser over arbitrary bytes, shared by the
// bounded random tests and the libFuzzer targets. Each returns "" or the invariant it saw broken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// data[0]: bit 0 V3 file name, bits 1-3 platform setting, bit 4 directory size from data[1..4];
// the rest is the planner file, read from a memory volume holding two recordings.
// *entries (when given) receives the number of recordings listed.
std::string RunPlannerInput(const uint8_t* data, size_t size, size_t* entries = nullptr);

// data[0]: bit 0 big-endian, bit 1 repair; data[1]: VFAT entries; data[2]: video cluster;
// data[3..3+V): VFAT links (one byte each, mapped onto 0, END, marked and out-of-table values);
// the rest is the extent file.
// *length (when given) receives the parser's result.
std::string RunExtentInput(const uint8_t* data, size_t size, uint32_t* length = nullptr);
