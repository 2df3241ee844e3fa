// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a size shown as "2 GB" for 2.5 GB, "0 GB" for a small disk, "1000 MB" at a unit's edge,
// or free space that reads larger than the disk it is on.
#include "app/SizeText.h"

#include <gtest/gtest.h>

namespace {

TEST(SizeText, ThreeSignificantDigitsInDecimalAndBinaryUnits) {
  struct Case {
    uint64_t bytes;
    const char *decimal, *binary;
  } cases[] = {
      {0, "0 B", "0 B"},
      {512, "512 B", "512 B"},
      {999, "999 B", "999 B"},
      {1000, "1.00 kB", "0.98 KiB"},
      {1024, "1.02 kB", "1.00 KiB"},
      {46'900'000, "46.9 MB", "44.7 MiB"},
      {58'456'064, "58.5 MB", "55.7 MiB"},
      {999'499'999, "999 MB", "953 MiB"},
      {999'500'000, "1.00 GB", "953 MiB"},
      {1'073'741'824, "1.07 GB", "1.00 GiB"},
      {1'570'000'000, "1.57 GB", "1.46 GiB"},
      {2'500'000'000, "2.50 GB", "2.33 GiB"},
      {9'995'000'000, "10.0 GB", "9.31 GiB"},
      {160'041'885'696, "160 GB", "149 GiB"},
      {500'107'862'016, "500 GB", "466 GiB"},
      {2'000'398'934'016, "2.00 TB", "1.82 TiB"},
      {18'446'744'073'709'551'615ull, "18.4 EB", "16.0 EiB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatBytes(c.bytes), c.decimal) << c.bytes;
    EXPECT_EQ(FormatBinaryBytes(c.bytes), c.binary) << c.bytes;
  }
  EXPECT_EQ(FormatBytesWithGib(2'500'000'000), "2.50 GB (2.33 GiB)");
  EXPECT_EQ(FormatBytesWithGib(0), "0 B");
}

TEST(SizeText, RatesUseTheSameDigits) {
  EXPECT_EQ(FormatRate(31'415'926.5), "31.4 MB/s");
  EXPECT_EQ(FormatRate(125e6), "125 MB/s");
  EXPECT_EQ(FormatRate(0), "0 B/s");
  EXPECT_EQ(FormatRate(-3), "0 B/s");
}

}  // namespace
