// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a settings file makes the program hand something other than a web page to a browser, or the
// project's addresses are lost when no setting is present.
#include "app/Settings.h"
#include "app/WebAddresses.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fstream>

// Checks which page addresses the program will open. Built-in addresses apply until the WebLinks
// section of the settings file supplies another, and GetWebAddress accepts that one only if it
// passes the rule IsWebAddress tests in the second case.
TEST(WebAddresses, SettingsOverrideOnlyWithWebAddresses) {
  TempDir dir;
  SetSettingsFile(dir.file("zarmo.conf"));
  EXPECT_EQ(GetWebAddress(WebPage::Donation), "https://zarmo.org/donate");
  EXPECT_EQ(GetWebAddress(WebPage::Support), "https://zarmo.org/support");
  EXPECT_EQ(GetWebAddress(WebPage::Home), "https://zarmo.org/");
  {
    std::ofstream out(dir.file("zarmo.conf"));
    out << "[WebLinks]\nDonate = https://example.org/give?a=1&b=2 \nSupport=file:///etc/shadow\n"
           "Home=http://\n";
  }
  // The value is split off at the first equals sign, so the later ones in the query survive, and
  // the trailing space is dropped.
  EXPECT_EQ(GetSettingString("WebLinks", "Donate", ""), "https://example.org/give?a=1&b=2");
  EXPECT_EQ(GetWebAddress(WebPage::Donation), "https://example.org/give?a=1&b=2");
  EXPECT_EQ(GetWebAddress(WebPage::Support), "https://zarmo.org/support");
  EXPECT_EQ(GetWebAddress(WebPage::Home), "https://zarmo.org/");
  SetSettingsFile("");
}

TEST(WebAddresses, WhatCountsAsAWebAddress) {
  struct Case {
    std::string address;
    bool web;
  };
  // The scheme must be http or https, in either case, at the very start, with something after it
  // and no blanks or line breaks. The length limit is 259 characters: the prefix has 18, so 241
  // more are accepted and 242 are not.
  for (const Case& c : {Case{"https://zarmo.org/", true}, Case{"HTTP://zarmo.org", true},
                        Case{"https://", false}, Case{"ftp://zarmo.org", false}, Case{"javascript:alert(1)", false},
                        Case{"https://zarmo.org/a b", false}, Case{"https://zarmo.org/\n", false},
                        Case{"-https://zarmo.org", false}, Case{"https://zarmo.org/" + std::string(241, 'a'), true},
                        Case{"https://zarmo.org/" + std::string(242, 'a'), false}}) {
    EXPECT_EQ(IsWebAddress(c.address), c.web) << c.address;
  }
}
