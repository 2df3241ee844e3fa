// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a wrong country picks the wrong default platform; wrong path helpers put the log or
// images in the wrong folder.
#include "app/Paths.h"
#include "app/Utilities.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace {

// LC_ALL is looked at before LC_MESSAGES, and that before LANG. The country is what stands between
// the underscore and a dot, an @ or the end, and must be two letters long: "en_AUX" and "C" both
// end up as GB, as does having no variable set.
TEST(Utilities, CountryFromLocaleVariablesInOrder) {
  struct Case {
    const char *all, *messages, *lang, *expected;
  } cases[] = {
      {nullptr, nullptr, "en_GB.UTF-8", "GB"},
      {nullptr, nullptr, "de_DE@euro", "DE"},
      {nullptr, "pt_BR.UTF-8", "en_GB.UTF-8", "BR"},
      {"en_NZ", "pt_BR", "en_GB", "NZ"},
      {nullptr, nullptr, "C", "GB"},
      {nullptr, nullptr, "en_AUX", "GB"},
      {nullptr, nullptr, nullptr, "GB"},
  };
  for (const Case& c : cases) {
    // A null entry removes the variable. Without that, LC_ALL=en_NZ from the fourth row would
    // still decide the rows after it.
    auto set = [](const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); };
    set("LC_ALL", c.all);
    set("LC_MESSAGES", c.messages);
    set("LANG", c.lang);
    EXPECT_EQ(GetUserCountryCode(), c.expected) << (c.lang ? c.lang : "(none)");
  }
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
}

// Results above 32 mean success, as with the Windows call of that name, so 32 is the highest error
// and 33 the first success. Numbers without a text of their own, such as 0 and 4, are quoted in
// the message.
TEST(Utilities, ShellResultTexts) {
  EXPECT_EQ(ShellExecuteErrorText(0), "Unknown SE_ERR_??? error (0).");
  EXPECT_EQ(ShellExecuteErrorText(33), "SheelExecute call completed successfully!");
  EXPECT_EQ(ShellExecuteErrorText(2), "File not found.");
  EXPECT_EQ(ShellExecuteErrorText(32), "Dynamic-link library not found.");
  EXPECT_EQ(ShellExecuteErrorText(4), "Unknown SE_ERR_??? error (4).");
}

TEST(Utilities, PathHelpers) {
  EXPECT_EQ(AddTrailingBackslash(""), "/");
  EXPECT_EQ(AddTrailingBackslash("/a"), "/a/");
  EXPECT_EQ(AddTrailingBackslash("/a/"), "/a/");
  // The folder keeps its final slash, so a file name can be appended directly. A bare file name
  // yields the root folder, not an empty string.
  EXPECT_EQ(GetFolderOfPath("/media/usb/backup.xtv"), "/media/usb/");
  EXPECT_EQ(GetFolderOfPath("/backup.xtv"), "/");
  EXPECT_EQ(GetFolderOfPath("backup.xtv"), "/");
  EXPECT_TRUE(std::regex_match(GetProgramVersion(), std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << GetProgramVersion();
}

TEST(Utilities, PerUserFoldersFollowXdg) {
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  // A relative path in an XDG variable is ignored, and the folder under HOME is used instead; the
  // absolute configuration path is taken as it is.
  setenv("XDG_STATE_HOME", "relative/ignored", 1);
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(GetUserConfigFolder(), "/cfg/zarmo/");
  EXPECT_EQ(GetUserStateFolder(), "/home/u/.local/state/zarmo/");
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_STATE_HOME");
}

}  // namespace
