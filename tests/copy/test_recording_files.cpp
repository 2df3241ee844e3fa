// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a recording's file name escapes the target folder, hides itself, holds characters other
// file systems refuse, splits a character, or overwrites another recording of the same name.
#include <gtest/gtest.h>

#include "copy/RecordingFiles.h"
#include "xtvfs/RecordingList.h"

namespace {

TEST(RecordingFiles, NamesAreMadeSafe) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"News at Ten", "News at Ten"},
      {"../../etc/passwd", "_._.._etc_passwd"},
      {".hidden", "_hidden"},
      {"a\\b:c*d?e\"f<g>h|i", "a_b_c_d_e_f_g_h_i"},
      {std::string("tab\there\x01\x7F", 11), "tab_here___"},  // with its 0 byte
      {"trailing dots... ", "trailing dots"},
      {"", "_"},
      {"...", "_"},
      {"/", "_"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeSafeFileName(c.in), c.out) << c.in;
  // Cut to the limit without splitting a two-byte UTF-8 character.
  EXPECT_EQ(MakeSafeFileName("ab\xC3\xA9"
                             "cd",
                             3),
            "ab");
  EXPECT_EQ(MakeSafeFileName("ab\xC3\xA9"
                             "cd",
                             4),
            "ab\xC3\xA9");
}

TEST(RecordingFiles, FileNameFromThePlannerTexts) {
  RecordingEntry e;
  e.recorded = "2009/03/14 20:00";
  e.channel = "BBC One";
  e.title = "Doctor Who";
  EXPECT_EQ(RecordingFileName(e), "2009-03-14 2000 BBC One - Doctor Who.ts");
  e.channel = "Sky/Sports";
  e.title = "F1: \"Live\"";
  EXPECT_EQ(RecordingFileName(e), "2009-03-14 2000 Sky_Sports - F1_ _Live_.ts");
  e.recorded = "";
  EXPECT_EQ(RecordingFileName(e).rfind("0000-00-00 0000 ", 0), 0u);
}

TEST(RecordingFiles, NamesAreMadeUniqueWithoutRegardToCase) {
  std::vector<std::string> used;
  EXPECT_EQ(MakeUniqueName("a - b.ts", used), "a - b.ts");
  EXPECT_EQ(MakeUniqueName("a - b.ts", used), "a - b (2).ts");
  EXPECT_EQ(MakeUniqueName("A - B.ts", used), "A - B (3).ts");
  EXPECT_EQ(MakeUniqueName("files", used), "files");
  EXPECT_EQ(MakeUniqueName("files", used), "files (2)");
}

}  // namespace
