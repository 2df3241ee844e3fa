// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the recordings list shows wrong times, durations, sizes or types for a planner record.
#include "planner/RecordingFields.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Sets TZ for one test and puts the previous value back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = getenv("TZ")) m_old = old, m_had = true;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (m_had) setenv("TZ", m_old.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::string m_old;
  bool m_had = false;
};

TEST(RecordingFields, RecordedTimeIsLocalTime) {
  struct Case {
    const char* tz;
    uint32_t seconds;
    const char* text;
  } cases[] = {
      {"UTC0", 0, "1970/01/01 00:00"},
      {"UTC0", 1262347199, "2010/01/01 11:59"},
      {"AEST-10", 1262347199, "2010/01/01 21:59"},
      // Summer time under a rule: 1 July 2010 12:00 UTC is 13:00 in the UK.
      {"GMT0BST,M3.5.0/1,M10.5.0", 1277985600, "2010/07/01 13:00"},
      {"GMT0BST,M3.5.0/1,M10.5.0", 1262347199, "2010/01/01 11:59"},
      {"UTC0", 0xFFFFFFFF, "2106/02/07 06:28"},  // unsigned seconds: no negative years
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.tz);
    EXPECT_EQ(FormatRecordedTime(c.seconds), c.text) << c.tz << " " << c.seconds;
  }
}

TEST(RecordingFields, DurationShowsHoursModulo24) {
  EXPECT_EQ(FormatDuration(3723000), "01:02.03");
  EXPECT_EQ(FormatDuration(90000000), "01:00.00");  // 25 hours
  EXPECT_EQ(FormatDuration(999), "00:00.00");
  EXPECT_EQ(FormatDuration(86399999), "23:59.59");
  EXPECT_EQ(FormatDuration(0xFFFFFFFF), "17:02.47");  // 1193 hours
}

TEST(RecordingFields, SizeTextUsesTheSinglePrecisionConstant) {
  EXPECT_EQ(FormatSizeText(976), "1.00");
  EXPECT_EQ(FormatSizeText(0), "0.00");
  EXPECT_EQ(FormatSizeText(1952), "2.00");
  EXPECT_EQ(FormatSizeText(1000), "1.02");
  // Single precision shows where double arithmetic would round the other way.
  EXPECT_EQ(FormatSizeText(2747894), "2815.47");
  EXPECT_EQ(FormatSizeText(6952883), "7123.85");
}

TEST(RecordingFields, TypeNamesComeFromTheRow) {
  const XtvLayout& uk = kXtvLayouts[3];
  EXPECT_EQ(TypeCategoryName(uk, 0), "User");
  EXPECT_EQ(TypeCategoryName(uk, 1), "Anytime");
  EXPECT_EQ(TypeCategoryName(uk, 2), "Unknown");
  const XtvLayout& foxtel = kXtvLayouts[7];
  EXPECT_EQ(TypeCategoryName(foxtel, 2), "Box Office");
  const XtvLayout& directv = kXtvLayouts[13];
  EXPECT_EQ(TypeCategoryName(directv, 3), "Showcase");
  EXPECT_EQ(TypeCategoryName(directv, 0), "Unknown");
}

TEST(RecordingFields, DirectoryNameAgainstIdentifier) {
  EXPECT_TRUE(DirectoryMatchesIdentifier("8000A1B2   ", 0x8000A1B2));
  EXPECT_TRUE(DirectoryMatchesIdentifier("RXA1B2C    ", 0xA1B2C));  // letters beyond F do not count
  EXPECT_FALSE(DirectoryMatchesIdentifier("000000A1   ", 0xA1));     // leading zeros make a difference
  EXPECT_FALSE(DirectoryMatchesIdentifier("8000a1b2   ", 0x8000A1B2));  // lower case does not count
  EXPECT_FALSE(DirectoryMatchesIdentifier("PAUSE      ", 0x1234));
}

}  // namespace
