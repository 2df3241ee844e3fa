// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the planner scan tries another platform than the saved setting or the country's boxes use.
#include "TestFiles.h"
#include "app/PlatformSetting.h"
#include "app/Settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Covers how the program settles on a platform number. Known country codes map to fixed numbers,
// while DE and an empty code both give 0. LoadPlatformSetting takes a saved PlatformType first and
// turns to the country from the locale when that is missing or out of range.
TEST(PlatformSetting, CountryDefaultsAndDisplayNames) {
  const std::pair<const char*, int> defaults[] = {{"GB", 0}, {"IE", 0}, {"AU", 1}, {"BR", 2}, {"IT", 3}, {"MX", 4},
                                                  {"NZ", 5}, {"US", 6}, {"CA", 6}, {"DE", 0}, {"", 0}};
  for (auto [country, platform] : defaults) EXPECT_EQ(DefaultPlatformForCountry(country), platform) << country;
  EXPECT_EQ(PlatformDisplayName(0), "UK - Sky+/Sky+HD");
  EXPECT_EQ(PlatformDisplayName(5), "New Zealand - MySky/MySkyHD");
  EXPECT_EQ(PlatformDisplayName(6), "USA - DirecTV");
  EXPECT_EQ(PlatformDisplayName(7), "");
  EXPECT_EQ(PlatformDisplayName(-1), "");
}

TEST(PlatformSetting, SavedValueInRangeWinsOtherwiseTheCountry) {
  TempDir dir;
  SetSettingsFile(dir.file("zarmo.conf"));
  setenv("LC_ALL", "en_AU.UTF-8", 1);
  EXPECT_EQ(LoadPlatformSetting(), 1);  // nothing saved
  // Saved numbers 0 to 7 are accepted, although 7 has no display name. 8 and -5 give 1,
  // Australia's platform, which can't be confused with the general default of 0.
  for (auto [saved, expected] : {std::pair{7, 7}, {0, 0}, {6, 6}, {8, 1}, {-5, 1}}) {
    ASSERT_TRUE(WriteSettingInt("", "PlatformType", saved));
    EXPECT_EQ(LoadPlatformSetting(), expected) << saved;
  }
  unsetenv("LC_ALL");
  SetSettingsFile("");
}
