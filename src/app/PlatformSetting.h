// SPDX-License-Identifier: GPL-3.0-or-later
// The XTV platform setting (0..7): which layout rows the planner scan tries. Saved as
// "PlatformType"; a missing or out-of-range value falls back to the user's country.
#pragma once

#include <string>

constexpr int kPlatformCount = 8;

// The platform a country's boxes use: GB and IE 0, AU 1, BR 2, IT 3, MX 4, NZ 5, US and CA 6,
// any other country 0.
int DefaultPlatformForCountry(const std::string& country);
// The saved "PlatformType" when it is 0..7; otherwise the country default, logging
// "User Country Code %s\n".
int LoadPlatformSetting();
// The platform menu's text for a setting ("UK - Sky+/Sky+HD"); "" for 7 and values outside 0..6.
std::string PlatformDisplayName(int platform);
