/*
 * Maps a platform number to its menu name, and settles which number applies when the program asks.
 * A stored value from 0 to 7 wins; otherwise the country code is logged and matched, with 0 for
 * countries not listed.
 */
#include "app/Platform.h"

#include "app/RunLog.h"
#include "app/Settings.h"
#include "app/Utilities.h"

std::string GetPlatformName(int index) {
  static const char* const kNames[] = {"UK - Sky+/Sky+HD", "Australia - Foxtel IQ2", "Brazil - Sky+",
                                       "Italy - MySky",    "Mexico - Sky+",          "New Zealand - MySky/MySkyHD",
                                       "USA - DirecTV"};
  if (index < 0 || index >= static_cast<int>(sizeof kNames / sizeof kNames[0])) return "";
  return kNames[index];
}

int ReadPlatformSetting() {
  // The default of -1 fails the range test below, so a missing or non-numeric entry takes the
  // country route too.
  int value = GetSettingInt("", "PlatformType", -1);
  if (value >= 0 && value <= 7) return value;
  std::string country = GetUserCountryCode();
  LogPrintf("User Country Code %s\n", country.c_str());
  if (country == "AU") return 1;
  if (country == "BR") return 2;
  if (country == "IT") return 3;
  if (country == "MX") return 4;
  if (country == "NZ") return 5;
  if (country == "US" || country == "CA") return 6;
  return 0;
}
