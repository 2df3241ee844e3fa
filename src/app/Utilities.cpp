// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Utilities.h"

#include "app/Language.h"
#include "app/RunLog.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

// Answers small questions from the environment, a fixed list of codes and a build constant. The
// country comes from the first locale variable that is set, which CountryOfLocale cuts down to its
// territory; without a two-letter one the caller falls back to "GB". Launch codes map to
// translated texts.
std::string CountryOfLocale(const std::string& locale) {
  // language[_TERRITORY][.codeset][@modifier]
  size_t underscore = locale.find('_');
  // "C" and "POSIX" end here.
  if (underscore == std::string::npos) return "";
  std::string territory;
  for (size_t i = underscore + 1; i < locale.size() && isalpha(static_cast<unsigned char>(locale[i])); ++i)
    territory += static_cast<char>(toupper(static_cast<unsigned char>(locale[i])));
  // "es_419" collects no letters and gives "", as does a three-letter territory.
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
    // LC_ALL=C gives "GB" even when LANG is de_DE.UTF-8, since later variables are not read.
    return country.empty() ? "GB" : country;
  }
  return "GB";
}

std::string ShellExecuteErrorText(long code) {
  switch (code) {
    case 2: return Tr("File not found.");
    case 3: return Tr("Path not found.");
    case 5: return Tr("Access denied.");
    case 8: return Tr("Out of memory.");
    case 26: return Tr("Cannot share an open file.");
    case 27: return Tr("File association information not complete.");
    case 28: return Tr("DDE operation timed out.");
    case 29: return Tr("DDE operation failed.");
    case 30: return Tr("DDE operation is busy.");
    case 31: return Tr("File association not available.");
    case 32: return Tr("Dynamic-link library not found.");
    default: break;
  }
  // "SheelExecute" as the program has always shown it.
  if (code > 32) return Tr("SheelExecute call completed successfully!");
  char text[64];
  // A translation must keep the single %ld, as code is its only argument; snprintf cuts the text
  // at 63 bytes.
  snprintf(text, sizeof text, Tr("Unknown SE_ERR_??? error (%ld)."), code);
  return text;
}

std::string GetProgramVersion() { return ZARMO_VERSION; }
