// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: styled text runs past its margins, loses words when it wraps, draws styles or rules wrongly, or a
// click on a link opens the wrong target.
#include "gui/StyledTextWidget.h"

#include "CompanionTestUtil.h"

#include <gtest/gtest.h>

#include <set>

#include <QImage>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

namespace {

// The words of the pieces in drawing order, one space between pieces on different lines or apart.
QString Joined(const CStyledText& text) {
  QString out;
  QRect last;
  for (const CStyledText::Piece& piece : text.Pieces()) {
    // QRect::right() is the last pixel inside the rectangle, so a piece that touches the one
    // before starts at right() + 1. A piece from 10 to 39 followed by one at 40 on the same line
    // is joined without a space, as with a link and the full stop after it.
    if (!out.isEmpty() && !(piece.rect.top() == last.top() && piece.rect.left() == last.right() + 1)) out += ' ';
    out += piece.text;
    last = piece.rect;
  }
  return out;
}

// Gives the middle of the link's first piece, in widget coordinates. A link wrapped over two lines
// has several pieces, and the middle of a rectangle around them all could lie beside the link.
QPoint CentreOfLink(const CStyledText& text, int link) {
  for (const CStyledText::Piece& piece : text.Pieces())
    if (piece.link == link) return piece.rect.center();
  ADD_FAILURE() << "no piece of link " << link;
  return {};
}

TEST(StyledTextWidget, WrapsWordsBetweenTheMargins) {
  const QString words = "Choose the recorder's disk as the source and an empty disk as the destination, then "
                        "untick the recordings to leave out and click Start Copy.";
  for (int width : {120, 200, 400, 800}) {
    CStyledText text;
    text.resize(width, 400);
    // 10 pixels on the left and 20 on the right: at width 120 a piece must start at 10 or later
    // and may not reach beyond 100.
    text.SetMargins(10, 20);
    text.SetText(words);
    // Pieces in one font share their top on a line, so the number of different tops is the number
    // of lines.
    std::set<int> lines;
    for (const CStyledText::Piece& piece : text.Pieces()) {
      EXPECT_GE(piece.rect.left(), 10) << width;
      EXPECT_LE(piece.rect.right(), width - 20) << width << " " << piece.text.toStdString();
      lines.insert(piece.rect.top());
    }
    // Equal to the source only if no word is lost, doubled or moved by the wrapping.
    EXPECT_EQ(Joined(text), words) << width;
    EXPECT_EQ(text.PlainText(), words);
    // Only the narrow widths and the widest have a line count to meet; at 400 it depends too much
    // on the font.
    if (width <= 200) {
      EXPECT_GT(lines.size(), 3u);
    } else if (width == 800) {
      EXPECT_LE(lines.size(), 2u);
    }
  }
  CStyledText text;
  text.SetText(words);
  // The height is asked for widths the widget does not have, so it must be worked out for the
  // given width and not read from the present layout.
  EXPECT_GT(text.heightForWidth(150), text.heightForWidth(600));
}

TEST(StyledTextWidget, LongWordsBreakInsideTheLine) {
  CStyledText text;
  text.resize(150, 400);
  // 200 letters without a space cannot fit in 150 pixels, so the only way to stay inside is to
  // break within the word.
  const QString word(200, QChar('m'));
  text.SetText("a " + word + " b");
  QString all;
  for (const CStyledText::Piece& piece : text.Pieces()) {
    EXPECT_LE(piece.rect.right(), 150);
    // Joined without spaces, so the breaks inside the word vanish and any lost letter shows.
    all += piece.text;
  }
  EXPECT_EQ(all, "a" + word + "b");
  // Besides "a" and "b" this leaves at least three pieces for the long word.
  EXPECT_GT(text.Pieces().size(), 4);
}

TEST(StyledTextWidget, StylesRulesAndBreaksAreDrawn) {
  CStyledText text;
  text.resize(300, 200);
  text.SetBackgroundColor(Qt::white);
  text.SetText("<b>bold</b> <i>it</i> <font color=\"#00ff00\" size=\"+8\">big</font><br>next"
               "<font color=red><hr size=4></font>after");
  const auto& pieces = text.Pieces();
  // The pieces are "bold", "it", "big", "next" and "after". The rule is not among them; it is kept
  // in RuleRects().
  ASSERT_EQ(pieces.size(), 5);
  EXPECT_TRUE(pieces[0].font.bold());
  EXPECT_TRUE(pieces[1].font.italic());
  EXPECT_EQ(pieces[2].color, QColor(0, 255, 0));
  // QFontInfo gives the pixel size of the font really used, which can be compared even if the
  // fonts were set in points. The margin of 6 leaves room for rounding and font matching.
  EXPECT_GT(QFontInfo(pieces[2].font).pixelSize(), QFontInfo(pieces[0].font).pixelSize() + 6);
  // Words share a baseline; "next" starts a new line, "after" comes below the rule.
  EXPECT_EQ(pieces[0].rect.bottom(), pieces[1].rect.bottom());
  EXPECT_GT(pieces[3].rect.top(), pieces[2].rect.bottom() - 1);
  ASSERT_EQ(text.RuleRects().size(), 1);
  QRect rule = text.RuleRects()[0];
  EXPECT_EQ(rule.height(), 4);
  // No margins are set here, so the rule spans the whole 300 pixels.
  EXPECT_EQ(rule.width(), 300);
  EXPECT_GT(rule.top(), pieces[3].rect.top());
  EXPECT_GT(pieces[4].rect.top(), rule.bottom());

  // grab() paints the widget into a pixmap without the window being shown.
  QImage image = text.grab().toImage();
  // The rule has no colour of its own; red comes from the font tag around it.
  EXPECT_EQ(image.pixelColor(150, rule.center().y()), QColor(Qt::red));
  EXPECT_EQ(image.pixelColor(299, 199), QColor(Qt::white));
  // Something of the green word is drawn in green.
  bool green = false;
  // Smoothed letter edges blend with the background, so no exact colour is asked for. The limit on
  // red keeps out the white background, which is strong in green too.
  for (int x = pieces[2].rect.left(); x <= pieces[2].rect.right() && !green; ++x)
    for (int y = pieces[2].rect.top(); y <= pieces[2].rect.bottom() && !green; ++y)
      green = image.pixelColor(x, y).green() > 200 && image.pixelColor(x, y).red() < 80;
  EXPECT_TRUE(green);
}

TEST(StyledTextWidget, ClickedLinksRunTheirCommandOrPassTheirTarget) {
  CStyledText text;
  text.resize(400, 100);
  // Keeps the clicks from opening the web address outside the test; the signal is still sent.
  text.SetOpensLinks(false);
  int helpRuns = 0;
  // Registered as "Help" but linked as "APP:help": the command is found without regard to case.
  text.RegisterCommand("Help", [&] { ++helpRuns; });
  text.SetText("Read the <a href=\"APP:help\">user guide</a> or the <a href=\"https://zarmo.org/support\">support "
               "page</a>.");
  text.show();
  QSignalSpy spy(&text, &CStyledText::linkActivated);
  // Link colour and link number must agree both ways: each piece of a link has the colour, and
  // plain text, with a negative number, does not.
  for (const CStyledText::Piece& piece : text.Pieces())
    EXPECT_EQ(piece.color == text.palette().color(QPalette::Link), piece.link >= 0) << piece.text.toStdString();

  QTest::mouseClick(&text, Qt::LeftButton, {}, CentreOfLink(text, 0));
  EXPECT_EQ(helpRuns, 1);
  QTest::mouseClick(&text, Qt::LeftButton, {}, CentreOfLink(text, 1));
  // Two signals, so a link that runs a command also reports its target.
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy[0][0].toString(), "APP:help");
  EXPECT_EQ(spy[1][0].toString(), "https://zarmo.org/support");
  // A click beside the links does nothing.
  QTest::mouseClick(&text, Qt::LeftButton, {}, QPoint(2, 90));
  EXPECT_EQ(spy.count(), 2);

  QTest::mouseMove(&text, CentreOfLink(text, 1));
  EXPECT_EQ(text.cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseMove(&text, QPoint(2, 90));
  EXPECT_NE(text.cursor().shape(), Qt::PointingHandCursor);
}

TEST(StyledTextWidget, LinksAreReachedWithTheKeyboard) {
  QWidget window;
  // The window is the parent and deletes the text widget, so it needs no delete here.
  auto* text = new CStyledText(&window);
  text->setGeometry(0, 0, 400, 100);
  text->SetOpensLinks(false);
  int helpRuns = 0;
  text->RegisterCommand("HELP", [&] { ++helpRuns; });
  text->SetText("<a href=\"APP:Help\">guide</a> and <a href=\"https://zarmo.org/\">home</a>");
  window.show();
  // A widget has the keyboard focus only in the active window, so the window is activated before
  // setFocus.
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QSignalSpy spy(text, &CStyledText::linkActivated);
  text->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(text->hasFocus());
  // Coming in by Tab selects the first link, so Return runs it without another key.
  QTest::keyClick(text, Qt::Key_Return);
  EXPECT_EQ(helpRuns, 1);
  // Tab must go on to the second link inside the widget before it may leave it.
  QTest::keyClick(text, Qt::Key_Tab);
  QTest::keyClick(text, Qt::Key_Return);
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy[1][0].toString(), "https://zarmo.org/");
}

TEST(StyledTextWidget, SymbolFacesDrawTheirUnicodeCharacters) {
  CStyledText text;
  text.resize(300, 100);
  // Code 240 of Wingdings is drawn as the Unicode arrow U+21E8, so the arrow shows even where
  // Wingdings is not installed.
  text.SetText("next <font face=\"Wingdings\">&#240;</font>");
  ASSERT_EQ(text.Pieces().size(), 2);
  EXPECT_EQ(text.Pieces()[1].text, QString::fromUtf8("\u21e8"));
  QFontMetrics fm(text.Pieces()[1].font);
  // The right character is not enough: the font chosen for the piece must have a glyph for it.
  EXPECT_TRUE(fm.inFontUcs4(0x21E8));
}

}  // namespace
