// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the tip of the day shows the wrong cell, does not wrap, loses its place between showings, or the
// shipped tips document has broken cells or links.
#include "uimodel/TipDocument.h"

#include "app/Paths.h"
#include "uimodel/StyledText.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Welcome cell and four tips, with line ends and runs of spaces the body normalises.
const char kDocument[] =
    "<HTML><HEAD><TITLE>t</TITLE></HEAD><body>\r\n<TABLE><TR><TD>Welcome   text</TD></TR>\n"
    "<TR><TD>tip one</TD></TR><TR><td>tip\r\ntwo</td></TR><TR><TD>tip three</TD></TR>\r"
    "<TR><TD>tip four</TD></TR></TABLE></BODY></HTML>";

TEST(TipDocument, Pieces) {
  struct Case {
    const char* text;
    int n;
    const char* piece;
  };
  for (const Case& c : {Case{"<TD>a</TD><TD>b</TD>", 1, "a"}, Case{"<TD>a</TD><TD>b</TD>", 2, "b"},
                        Case{"<TD>a</TD><TD>b</TD>", 3, ""}, Case{"<TD>a</TD><TD>b</TD>", 0, ""},
                        Case{"<td>a</Td><TD>b", 2, "b"}, Case{"x<TD>unended", 1, "unended"},
                        Case{"<TD><TD>x</TD>", 1, "<TD>x"}, Case{"<TD><TD>x</TD>", 2, "x"}, Case{"", 1, ""},
                        Case{"no marks", 1, ""}}) {
    EXPECT_EQ(ExtractPiece(c.text, "<TD>", "</TD>", c.n), c.piece) << c.text << " " << c.n;
  }
  EXPECT_EQ(TipBodyOf("<BODY>a\r\nb\n\nc\r  d</BODY>"), "a b c d");
  EXPECT_EQ(TipBodyOf("<TD>no body</TD>"), "");
}

TEST(TipDocument, FirstRunShowsTheWelcomeThenStepsAndWraps) {
  CTipBook book(kDocument);
  EXPECT_EQ(book.CellCount(), 5);
  ASSERT_TRUE(book.Start(0));
  EXPECT_TRUE(book.FirstRun());
  EXPECT_EQ(book.Current(), 0);
  EXPECT_EQ(book.Text(), "Welcome text");
  EXPECT_STREQ(book.HeadingText(), "Welcome");

  const char* forwards[] = {"tip one", "tip two", "tip three", "tip four", "tip one", "tip two"};
  const int cells[] = {1, 2, 3, 4, 1, 2};
  for (int k = 0; k < 6; ++k) {
    ASSERT_TRUE(book.Next());
    EXPECT_EQ(book.Text(), forwards[k]) << k;
    EXPECT_EQ(book.Current(), cells[k]) << k;
    EXPECT_STREQ(book.HeadingText(), "Did You Know?");
  }
  const int backwards[] = {1, 4, 3, 2, 1, 4};
  for (int k = 0; k < 6; ++k) {
    ASSERT_TRUE(book.Previous());
    EXPECT_EQ(book.Current(), backwards[k]) << k;
  }
  EXPECT_EQ(book.Text(), "tip four");
}

TEST(TipDocument, LaterShowingsStartOneCellOn) {
  struct Case {
    int tipNo;
    int current;
  };
  // 4 is the last tip: the next showing finds the cell after it empty and shows cell 1. A number beyond
  // the document (an edited setting) also starts at cell 1.
  for (const Case& c : {Case{1, 2}, Case{3, 4}, Case{4, 1}, Case{5, 1}, Case{2147483647, 1}, Case{-3, 0}}) {
    CTipBook book(kDocument);
    ASSERT_TRUE(book.Start(c.tipNo));
    EXPECT_EQ(book.Current(), c.current) << c.tipNo;
    EXPECT_EQ(book.FirstRun(), c.tipNo < 1);
    EXPECT_STREQ(book.HeadingText(), c.tipNo < 1 ? "Welcome" : "Did You Know?");
  }
  // Stepping back from the welcome cell goes to the last tip.
  CTipBook book(kDocument);
  book.Start(0);
  ASSERT_TRUE(book.Previous());
  EXPECT_EQ(book.Current(), 4);
}

TEST(TipDocument, DocumentWithoutBodyShowsNothing) {
  CTipBook book("<HTML><TABLE><TR><TD>outside the body</TD></TR></TABLE></HTML>");
  EXPECT_EQ(book.CellCount(), 0);
  EXPECT_FALSE(book.Start(0));
  EXPECT_FALSE(book.Next());
  EXPECT_FALSE(book.Previous());
  EXPECT_EQ(book.Text(), "");
}

TEST(TipDocument, HeadingMarkup) {
  std::string markup = TipHeadingMarkup("Did You Know?", 160, 161, 162);
  EXPECT_EQ(markup,
            "<br><b><font size=\"+8\" face=\"Times New Roman\">Did You Know?</font></b><br>"
            "<font color=\"160,161,162\"><hr size=1></font>");
  StyledDocument doc = ParseStyledText(markup);
  ASSERT_FALSE(doc.ops.empty());
  EXPECT_EQ(doc.ops.back().kind, StyledOpKind::Rule);
  EXPECT_EQ(doc.ops.back().thickness, 1);
  EXPECT_EQ(doc.ops.back().style.color, (StyledColor{160, 161, 162}));
}

TEST(TipDocument, ShippedTipsAreTwentyFiveCellsOfCleanMarkup) {
  std::ifstream in(GetDataFolder() + "tips/tips.html");
  ASSERT_TRUE(in) << GetDataFolder();
  std::stringstream text;
  text << in.rdbuf();
  CTipBook book(text.str());
  ASSERT_EQ(book.CellCount(), 25);
  ASSERT_TRUE(book.Start(0));
  for (int k = 0; k < 25; ++k) {
    SCOPED_TRACE(book.Current());
    StyledDocument doc = ParseStyledText(book.Text());
    std::string plain = StyledPlainText(doc);
    EXPECT_GT(plain.size(), 40u);
    // Every tag and entity of a tip is one the styled text knows: nothing shows as raw markup.
    EXPECT_EQ(plain.find('<'), std::string::npos) << plain;
    EXPECT_EQ(plain.find('&'), std::string::npos) << plain;
    for (const std::string& link : doc.links)
      EXPECT_TRUE(link.rfind("https://zarmo.org/", 0) == 0 || link == "APP:Help") << link;
    book.Next();
  }
  EXPECT_EQ(book.Current(), 1);
}

}  // namespace
