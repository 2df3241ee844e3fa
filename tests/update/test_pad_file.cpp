// SPDX-License-Identifier: GPL-3.0-or-later
// A wrong comparison offers a downgrade or hides a release; a loose parse runs on a document without the
// elements a release needs.
#include "support/LogCapture.h"
#include "update/PadFile.h"

#include <gtest/gtest.h>

namespace {

// Checks how release versions are compared and how a PAD document becomes a PadRelease, including
// the log line for each refusal. Pad builds a complete document that parses; the rejection tests
// then damage one text in it or nest the elements differently by hand. Its arguments go in without
// escaping, so markup passed as a version or as notes becomes real elements. LogCapture is what
// shows that a document was refused for the expected reason and not for another.
std::string Pad(const std::string& version, const std::string& notes = "Fixes",
                const std::string& url = "https://example.org/zarmo_1.2.0.9_amd64.deb") {
  return "<?xml version=\"1.0\"?>\n<XML_DIZ_INFO><Program_Info><Program_Name>Zarmo</Program_Name><Program_Version>" +
         version + "</Program_Version><Program_Change_Info>" + notes +
         "</Program_Change_Info></Program_Info><Web_Info><Download_URLs><Primary_Download_URL>" + url +
         "</Primary_Download_URL></Download_URLs></Web_Info></XML_DIZ_INFO>\n";
}

}  // namespace

TEST(VersionCompare, Table) {
  struct Case {
    const char* current;
    const char* release;
    bool newer;
  } cases[] = {
      {"1.2.0.8", "1.2.0.9", true},        {"1.2.0.8", "1.2.0.8", false},
      {"1.2.0.8", "1.2.0.7", false},       {"1.2.0.8", "1.1.9.9", false},
      {"1.2.0.8 Beta", "1.2.0.8", true},   {"1.2.0.8 beta", "1.2.0.8", false},
      {"1.2.0.8 Beta", "1.2.0.7", false},  {"1.9.0.0", "1.10.0.0", true},
      {"2.0.0.0", "10.0.0.0", true},       {"1.2.0.8", "2", true},
      {"1.2", "1.2.0.0", false},           {"1.2", "1.2.0.1", true},
      {"1.2.0.8", "1.2", false},           {"1.2.0.8", "", false},
      {"1.2.0.8", "new", false},           {"1.2.0.8", "1.x.9.9", false},
      {"1.2.0.8", "1.3.x", true},          {"", "9.9.9.9", false},
      {"unknown", "9.9.9.9", false},       {"0.1.0.0", "0.1.0.1", true},
      {"4294967295.0.0.0", "4294967295.0.0.1", true},
      {"1.0.0.0", "-2.0.0.0", false},      {"1.0.0.0", "99999999999.0.0.0", false},
      {"1.2.0.8", "1.2.0.8.9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsNewerVersion(c.current, c.release), c.newer) << c.current << " vs " << c.release;
}

TEST(VersionCompare, ParseReadsLeadingNumbers) {
  ProgramVersion v = ParseVersion("1.10.3");
  // count tells how many parts were read; the fourth was not given and stays 0.
  EXPECT_EQ(v.count, 3);
  EXPECT_EQ(v.parts, (std::array<uint32_t, 4>{1, 10, 3, 0}));
  v = ParseVersion("7.x.2.2");
  // The numbers after the x are not picked up, so the version is 7 and not 7.2.2.
  EXPECT_EQ(v.count, 1);
  EXPECT_EQ(v.parts[1], 0u);
  EXPECT_EQ(ParseVersion("Beta").count, 0);
  EXPECT_EQ(ParseVersion("1.2.3.4.5").count, 4);
}

TEST(PadParse, ReadsTheFourElements) {
  LogCapture log;
  PadRelease r;
  ASSERT_TRUE(ParsePad(Pad("1.2.0.9", "Line one\r\nLine two"), &r));
  EXPECT_EQ(r.newVersion, "1.2.0.9");
  // XML turns both CR LF and a lone CR into a single line feed, so the notes have one kind of line
  // end wherever they were written.
  EXPECT_EQ(r.releaseNotes, "Line one\nLine two");
  EXPECT_EQ(r.downloadUrl, "https://example.org/zarmo_1.2.0.9_amd64.deb");
  // The line feed in the expected text also fixes where the value ends in the log.
  EXPECT_TRUE(log.Has("New version = 1.2.0.9\n"));
  EXPECT_TRUE(log.Has("Download URL = https://example.org/zarmo_1.2.0.9_amd64.deb\n"));
  ASSERT_TRUE(ParsePad(Pad("1.2.0.9", "Old\rMac"), &r));
  EXPECT_EQ(r.releaseNotes, "Old\nMac");
}

TEST(PadParse, RejectsMissingAndMisplacedElements) {
  const std::string good = Pad("1.2.0.9");
  // The document with every occurrence of one text replaced.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    // A text that isn't in the document would leave it intact, and the case would then test a good
    // document.
    EXPECT_NE(text.find(from), std::string::npos) << from;
    // The search goes on behind the inserted text, so a replacement is never replaced again. Texts
    // such as "Web_Info>" match the opening and the closing tag alike, which keeps the document
    // well formed and leaves only the name wrong.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
    return text;
  };
  // After the documents that don't parse, the rows go from the root inwards. Each expects the log
  // to name the element that is missing.
  struct Case {
    std::string text, logLine;
  } cases[] = {
      {"", "PAD ERROR: XML parse error\n"},
      {"this is not XML", "PAD ERROR: XML parse error\n"},
      {"<XML_DIZ_INFO><Program_Info>", "PAD ERROR: XML parse error\n"},
      {"<html><body>Not found</body></html>", "PAD ERROR: XML_DIZ_INFO not found\n"},
      // Element names are exact.
      {with("XML_DIZ_INFO>", "xml_diz_info>"), "PAD ERROR: XML_DIZ_INFO not found\n"},
      {with("Program_Info>", "Program_info>"), "PAD ERROR: Program_Info not found\n"},
      {with("<Program_Version>1.2.0.9</Program_Version>", ""), "PAD ERROR: Program_Version not found\n"},
      {with("<Program_Change_Info>Fixes</Program_Change_Info>", ""), "PAD ERROR: Program_Change_Info not found\n"},
      // The versions could be compared, but a release without a download place is no release.
      {with("Web_Info>", "Web_Info_>"), "PAD ERROR: Web_Info not found\n"},
      {with("Download_URLs>", "Download_URLS>"), "PAD ERROR: Download_URLs not found\n"},
      {with("Primary_Download_URL>", "Secondary_Download_URL>"), "PAD ERROR: Primary_Download_URL not fond\n"},
      {with("https://example.org/zarmo_1.2.0.9_amd64.deb", ""), "PAD ERROR: Primary_Download_URL is empty\n"},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so a line logged by an earlier case can't satisfy this one.
    LogCapture log;
    PadRelease r;
    EXPECT_FALSE(ParsePad(c.text, &r)) << c.text;
    EXPECT_TRUE(log.Has(c.logLine)) << c.text << "\n" << log.Text();
  }
}

// These documents are well formed and hold all the needed elements, but one stands at the wrong
// level. They fail because each element must be found under its proper parent and not just
// anywhere in the document.
TEST(PadParse, MisplacedElementsAreNotFound) {
  const std::string program = "<Program_Change_Info>x</Program_Change_Info>";
  const std::string web = "<Web_Info><Download_URLs><Primary_Download_URL>https://e.org/a.deb</Primary_Download_URL>"
                          "</Download_URLs></Web_Info>";
  const std::string version = "<Program_Version>9.9.9.9</Program_Version>";
  struct Case {
    std::string text, logLine;
  } cases[] = {
      // Program_Version beside Program_Info instead of inside it.
      {"<XML_DIZ_INFO>" + version + "<Program_Info>" + program + "</Program_Info>" + web + "</XML_DIZ_INFO>",
       "PAD ERROR: Program_Version not found\n"},
      // Web_Info inside Program_Info instead of under the root.
      {"<XML_DIZ_INFO><Program_Info>" + version + program + web + "</Program_Info></XML_DIZ_INFO>",
       "PAD ERROR: Web_Info not found\n"},
      // The whole description one level down.
      {"<PAD><XML_DIZ_INFO><Program_Info>" + version + program + "</Program_Info>" + web + "</XML_DIZ_INFO></PAD>",
       "PAD ERROR: XML_DIZ_INFO not found\n"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    PadRelease r;
    EXPECT_FALSE(ParsePad(c.text, &r)) << c.text;
    EXPECT_TRUE(log.Has(c.logLine)) << c.text << "\n" << log.Text();
  }
}

TEST(PadParse, FirstElementOfANameCountsAndNestedMarkupGivesNoText) {
  // The version element is there, so parsing succeeds with an empty version. IsNewerVersion
  // answers false for an empty release, so such a document offers no update.
  std::string text = Pad("<b>9.9.9.9</b>");
  PadRelease r;
  ASSERT_TRUE(ParsePad(text, &r));
  EXPECT_EQ(r.newVersion, "");  // the first child is an element, not character data
  text = Pad("1.2.0.9");
  // Inserted right before the closing tag, the second address comes after the one from Pad, and
  // the first must win.
  text.insert(text.find("</Download_URLs>"), "<Primary_Download_URL>https://second.example/b.deb</Primary_Download_URL>");
  ASSERT_TRUE(ParsePad(text, &r));
  EXPECT_EQ(r.downloadUrl, "https://example.org/zarmo_1.2.0.9_amd64.deb");
}

TEST(PadParse, DownloadUrlAdjustment) {
  // The suffix is added only to an address with ".php?" behind its beginning. A plain file, a
  // script without a query and a text that starts with ".php?" stay as they are.
  EXPECT_EQ(AdjustDownloadUrl("https://e.org/get.php?id=7"), "https://e.org/get.php?id=7&so=au");
  EXPECT_EQ(AdjustDownloadUrl("https://e.org/zarmo.deb"), "https://e.org/zarmo.deb");
  EXPECT_EQ(AdjustDownloadUrl(".php?x=1"), ".php?x=1");
  EXPECT_EQ(AdjustDownloadUrl("https://e.org/get.php"), "https://e.org/get.php");
}

TEST(PadParse, ReleaseNotesForTheDialog) {
  // Notes of nothing but white space count as none and give the fallback sentence.
  EXPECT_EQ(ReleaseNotesText("  \n\t \n"), "Release notes:\nPlease visit the Zarmo website for further details");
  // White space goes at both ends only; the line break between the two sentences stays.
  EXPECT_EQ(ReleaseNotesText("\n Faster copies.\nFixes.  \n"), "Release notes:\nFaster copies.\nFixes.");
}
