// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: an extent file or VFAT from a damaged or hostile disk crashes the parser, makes the repair
// touch entries outside the table or leaves marks behind; random tables with a fixed seed.
#include <gtest/gtest.h>

#include <random>

#include "FuzzDrivers.h"

namespace {

TEST(ExtentMutation, RandomTablesAndChainsKeepTheInvariants) {
  std::mt19937 random(777);
  int usable = 0;
  for (int run = 0; run < 3000; ++run) {
    const uint32_t entries = 3 + random() % 62;
    std::vector<uint8_t> input = {static_cast<uint8_t>(random() % 4), static_cast<uint8_t>(entries - 3),
                                  static_cast<uint8_t>(2 + random() % 8)};
    // A chain of mostly consecutive links, with damage.
    for (uint32_t i = 0; i < entries; ++i) {
      uint32_t pick = random() % 10;
      input.push_back(static_cast<uint8_t>(pick < 6 ? i + 1 : pick == 6 ? 255 : pick == 7 ? 254 : random()));
    }
    // Records: near-valid positions and addresses around the video area, sometimes random words.
    const bool big = input[0] & 1;
    uint32_t records = 1 + random() % 6;
    uint32_t position = random() % 2 ? 0 : random() % 5000, address = 0x1000 + 3008 * (input[2] - 2);
    for (uint32_t r = 0; r < records; ++r) {
      uint32_t words[2] = {position, address};
      if (random() % 8 == 0) words[random() % 2] = static_cast<uint32_t>(random());
      for (uint32_t w : words)
        for (int b = 0; b < 4; ++b) input.push_back(static_cast<uint8_t>(w >> (big ? 24 - 8 * b : 8 * b)));
      position += random() % 12000;
      address += 3008 * (random() % 10) + (random() % 2 ? 0 : random() % 3008);
    }
    if (random() % 10 == 0) input.resize(input.size() - 1 - random() % 7);
    uint32_t length = 0;
    std::string broken = RunExtentInput(input.data(), input.size(), &length);
    ASSERT_EQ(broken, "") << "run " << run;
    if (length) ++usable;
  }
  // Enough tables pass the checks for the comparison and repair to run often.
  EXPECT_GT(usable, 300);
}

}  // namespace
