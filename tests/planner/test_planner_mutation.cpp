// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a planner file from a damaged or hostile disk crashes, hangs or reads out of bounds
// (run under AddressSanitizer in CI); random mutations of valid files, with a fixed seed.
#include "FuzzDrivers.h"
#include "PlannerImage.h"

#include <gtest/gtest.h>

#include <random>

using fixture::DbFormat;

namespace {

std::vector<uint8_t> Seed(int row, DbFormat format, bool big) {
  fixture::PlannerRecording a, b;
  a.id = 0x1000A1B2;
  a.directory = "1000A1B2";
  a.title = "A";
  b.id = 0x1000A1B3;
  b.directory = "1000A1B3";
  b.title = "B";
  return fixture::MakeLayoutPlanner(kXtvLayouts[row], format, big, {a, b}).Build();
}

TEST(PlannerMutation, RandomlyDamagedPlannersNeverBreakTheReader) {
  std::mt19937 random(20240607);
  int listed = 0, runs = 0, mutatedListing = 0;
  for (int row : {0, 3, 8, 13}) {
    for (DbFormat format : {DbFormat::V2, DbFormat::V3}) {
      for (bool big : {false, true}) {
        const std::vector<uint8_t> seed = Seed(row, format, big);
        for (int iteration = 0; iteration < 150; ++iteration, ++runs) {
          std::vector<uint8_t> file = seed;
          int edits = 1 + static_cast<int>(random() % 6);
          for (int e = 0; e < edits; ++e) {
            // Mostly the header and descriptors, where damage changes how the rest is read.
            size_t limit =
                random() % 3 ? std::min<size_t>(file.size(), format == DbFormat::V3 ? 700 : 220) : file.size();
            size_t at = random() % limit;
            switch (random() % 4) {
              case 0: file[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
              case 1: file[at] = static_cast<uint8_t>(random()); break;
              case 2:
                if (at + 4 <= file.size())
                  for (int k = 0; k < 4; ++k) file[at + k] = static_cast<uint8_t>(random() % 3 == 0 ? 0xFF : random());
                break;
              case 3: file.resize(at); break;
            }
            if (file.empty()) break;
          }
          std::vector<uint8_t> input = {
              static_cast<uint8_t>((format == DbFormat::V3 ? 1 : 0) | kXtvLayouts[row].PlatformType << 1 |
                                   (random() % 4 == 0 ? 0x10 : 0)),
              static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), 0, 0};
          input.insert(input.end(), file.begin(), file.end());
          size_t entries = 0;
          std::string broken = RunPlannerInput(input.data(), input.size(), &entries);
          ASSERT_EQ(broken, "") << "row " << row << " iteration " << iteration;
          if (entries) ++mutatedListing;
        }
        // The undamaged file is listed in full, so the mutations start from a readable planner.
        std::vector<uint8_t> input = {
            static_cast<uint8_t>((format == DbFormat::V3 ? 1 : 0) | kXtvLayouts[row].PlatformType << 1), 0, 0, 0, 0};
        if (big) continue;  // the recordings' extent files are little-endian
        input.insert(input.end(), seed.begin(), seed.end());
        size_t entries = 0;
        EXPECT_EQ(RunPlannerInput(input.data(), input.size(), &entries), "");
        listed += static_cast<int>(entries);
      }
    }
  }
  EXPECT_EQ(runs, 4 * 2 * 2 * 150);
  EXPECT_EQ(listed, 16);
  // Many damaged files still reach the record loop, so the mutations exercise more than the header checks.
  EXPECT_GT(mutatedListing, runs / 20);
}

}  // namespace
