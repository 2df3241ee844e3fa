// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Utilities.h"

#include "app/RunLog.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

// Finds the user's country from the locale variables and turns shell-launch result codes into
// text. GetUserCountryCode picks the locale name and leaves the parsing to CountryOfLocale,
// replacing an empty result with "GB". Nothing is cached, so each call reads the environment
// again.
std::string CountryOfLocale(const std::string& locale) {
  // language[_TERRITORY][.codeset][@modifier]
  size_t underscore = locale.find('_');
  if (underscore == std::string::npos) return "";
  std::string territory;
  for (size_t i = underscore + 1; i < locale.size() && isalpha(static_cast<unsigned char>(locale[i])); ++i)
    territory += static_cast<char>(toupper(static_cast<unsigned char>(locale[i])));
  // Exactly two letters count: "en_GB.UTF-8" stops at the dot and gives "GB", while "es_419"
  // collects no letters and gives "".
  return territory.size() == 2 ? territory : "";
}

std::string GetUserCountryCode() {
  LogPrintf("Determine users geographic location...\n");
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(variable);
    if (!value || !*value) continue;
    // The first variable that is set decides, as the C library's locale lookup does.
    std::string country = CountryOfLocale(value);
    LogPrintf("Locale %s=%s %s\n", variable, value, country.empty() ? "GB" : country.c_str());
    return country.empty() ? "GB" : country;
  }
  return "GB";
}

std::string ShellExecuteErrorText(long code) {
  switch (code) {
    case 2: return "File not found.";
    case 3: return "Path not found.";
    case 5: return "Access denied.";
    case 8: return "Out of memory.";
    case 26: return "Cannot share an open file.";
    case 27: return "File association information not complete.";
    case 28: return "DDE operation timed out.";
    case 29: return "DDE operation failed.";
    case 30: return "DDE operation is busy.";
    case 31: return "File association not available.";
    case 32: return "Dynamic-link library not found.";
    default: break;
  }
  // Codes of 32 or less without a case above, such as 0, get the numbered text instead, which fits
  // easily in 64 bytes.
  if (code > 32) return "SheelExecute call completed successfully!";
  char text[64];
  snprintf(text, sizeof text, "Unknown SE_ERR_??? error (%ld).", code);
  return text;
}

std::string GetProgramVersion() { return ZARMO_VERSION; }
