// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WebAddresses.h"

#include "app/RunLog.h"
#include "app/Settings.h"

#include <strings.h>

// Chooses the address a page link leads to: the value in this settings section when IsWebAddress
// accepts it, otherwise the built-in one. The setting is read on each call, so a changed value
// takes effect without a restart.
const char kWebLinkSection[] = "WebLinks";

namespace {

const char* SettingName(WebPage page) {
  switch (page) {
    case WebPage::Support: return "Support";
    case WebPage::Donation: return "Donate";
    case WebPage::Home: break;
  }
  return "Home";
}

}  // namespace

std::string DefaultWebAddress(WebPage page) {
  switch (page) {
    case WebPage::Support: return "https://zarmo.org/support";
    case WebPage::Donation: return "https://zarmo.org/donate";
    case WebPage::Home: break;
  }
  return "https://zarmo.org/";
}

bool IsWebAddress(const std::string& address) {
  if (address.size() > 259) return false;
  size_t scheme = strncasecmp(address.c_str(), "https://", 8) == 0 ? 8
                  : strncasecmp(address.c_str(), "http://", 7) == 0 ? 7
                                                                    : 0;
  if (!scheme || address.size() == scheme) return false;
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

std::string GetWebAddress(WebPage page) {
  std::string value = GetSettingString(kWebLinkSection, SettingName(page), "");
  // Absent and empty settings both give the default silently; a rejected value is also logged.
  if (value.empty()) return DefaultWebAddress(page);
  if (IsWebAddress(value)) return value;
  LogPrintf("Setting %s of [%s] is not a web address; using %s\n", SettingName(page), kWebLinkSection,
            DefaultWebAddress(page).c_str());
  return DefaultWebAddress(page);
}
