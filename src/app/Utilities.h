// SPDX-License-Identifier: GPL-3.0-or-later
// Small services: the user's country, shell-launch result texts, the program version.
#pragma once

#include <string>

// Two-letter territory of the user's locale (LC_ALL, LC_MESSAGES, LANG); "GB" when none.
std::string GetUserCountryCode();
// Country code parsed from one locale name such as "en_GB.UTF-8"; "" when it has none.
std::string CountryOfLocale(const std::string& locale);
// Text for the result code of a shell launch (codes above 32 mean success).
std::string ShellExecuteErrorText(long code);
// The program's four-part version, fixed at build time.
std::string GetProgramVersion();
