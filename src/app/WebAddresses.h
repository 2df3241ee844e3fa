// SPDX-License-Identifier: GPL-3.0-or-later
// The web pages the program links to: the project's addresses unless the settings name others.
#pragma once

#include <string>

enum class WebPage { Home, Support, Donation };

// Settings section "WebLinks", values "Home", "Support" and "Donate".
extern const char kWebLinkSection[];

// The page's address: the setting when it is a web address (IsWebAddress), else the project's default.
std::string GetWebAddress(WebPage page);
std::string DefaultWebAddress(WebPage page);

// An http or https address of at most 259 characters without spaces or control characters: the only
// kind the program hands to a browser.
bool IsWebAddress(const std::string& address);
