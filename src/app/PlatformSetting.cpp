// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Language.h"
#include "app/PlatformSetting.h"

#include "app/RunLog.h"
#include "app/Settings.h"
#include "app/Utilities.h"

// The comparison is exact and case-sensitive, so "us" would not match "US" and would get 0, the
// same result as GB.
int DefaultPlatformForCountry(const std::string& country) {
  static const struct {
    const char* country;
    int platform;
  } kDefaults[] = {{"GB", 0}, {"IE", 0}, {"AU", 1}, {"BR", 2}, {"IT", 3}, {"MX", 4}, {"NZ", 5}, {"US", 6}, {"CA", 6}};
  for (const auto& d : kDefaults)
    if (country == d.country) return d.platform;
  return 0;
}

int LoadPlatformSetting() {
  // -1 lies outside the valid range, so an absent or unparsable entry falls through to the country
  // lookup.
  int platform = GetSettingInt("", "PlatformType", -1);
  if (platform >= 0 && platform < kPlatformCount) return platform;
  std::string country = GetUserCountryCode();
  LogPrintf("User Country Code %s\n", country.c_str());
  return DefaultPlatformForCountry(country);
}

std::string PlatformDisplayName(int platform) {
  // TRANSLATORS: the platforms: the country, then the service and its boxes as they are sold there
  // (keep the brand names; write the country as your users do).
  static const char* const kNames[] = {N_("UK - Sky+/Sky+HD"), N_("Australia - Foxtel IQ2"), N_("Brazil - Sky+"),
                                       N_("Italy - MySky"),    N_("Mexico - Sky+"),          N_("New Zealand - MySky/MySkyHD"),
                                       N_("USA - DirecTV")};
  if (platform < 0 || platform >= static_cast<int>(sizeof kNames / sizeof kNames[0])) return "";
  return Tr(kNames[platform]);
}
