// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the tip dialog does not step or wrap, loses the start-up choice, or shows tips at start-up after
// the user turned them off.
#include "gui/TipDialog.h"

#include "app/Settings.h"
#include "gui/StyledTextWidget.h"
#include "gui/SymbolButton.h"
#include "uimodel/TipDocument.h"

#include "AccessibleName.h"
#include "CompanionTestUtil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

namespace {

// Cell 0 is the welcome and cells 1 to 3 are the tips; the stored TipNo is this cell number.
const char kDocument[] =
    "<html><body><table><tr><TD>Welcome text</TD></tr><tr><TD>tip <b>one</b></TD></tr>"
    "<tr><TD>tip two</TD></tr><tr><TD>tip three</TD></tr></table></body></html>";

QString TipShown(const CTipDialog& dialog) { return dialog.Tip()->PlainText(); }
QString HeadingShown(const CTipDialog& dialog) { return dialog.Heading()->PlainText().trimmed(); }

TEST(TipDialog, StepsForwardsAndBackwardsAndWraps) {
  ScopedSettings settings;
  CTipDialog dialog(nullptr, kDocument);
  dialog.show();
  EXPECT_EQ(HeadingShown(dialog), "Welcome");
  EXPECT_EQ(TipShown(dialog), "Welcome text");

  // From cell 0, Next walks 1, 2, 3 and then wraps to 1, not 0, so the welcome does not come round
  // again.
  const char* forwards[] = {"tip one", "tip two", "tip three", "tip one", "tip two"};
  for (const char* expected : forwards) {
    QTest::mouseClick(dialog.NextButton(), Qt::LeftButton);
    EXPECT_EQ(TipShown(dialog), expected);
    EXPECT_EQ(HeadingShown(dialog), "Did You Know?");
  }
  // These steps go on from tip two, where the loop above stopped: back to 1, then past it to 3.
  // The last click leaves tip three showing.
  const char* backwards[] = {"tip one", "tip three", "tip two", "tip one", "tip three"};
  for (const char* expected : backwards) {
    QTest::mouseClick(dialog.PreviousButton(), Qt::LeftButton);
    EXPECT_EQ(TipShown(dialog), expected);
  }
  // The tip's markup reaches the styled text: "one" is bold.
  QTest::mouseClick(dialog.NextButton(), Qt::LeftButton);
  // Next has just wrapped from tip three to tip one. The flag stays false when no piece is exactly
  // "one", so losing the split at the bold word fails the test too.
  bool boldOne = false;
  for (const CStyledText::Piece& piece : dialog.Tip()->Pieces())
    if (piece.text == "one") boldOne = piece.font.bold();
  EXPECT_TRUE(boldOne);
  QTest::mouseClick(dialog.CloseButton(), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  // Closing stores the number of the tip on show, here 1, not that of the next one.
  EXPECT_EQ(GetSettingInt("TipOfTheDay", "TipNo", -1), 1);
}

TEST(TipDialog, NextShowingStartsOneTipLater) {
  ScopedSettings settings;
  // The dialog opens at the stored number plus one, so 2 gives cell 3. Rejecting it stores 3, and
  // 3 + 1 = 4 lies past the last cell, so the next dialog starts at 1.
  WriteSettingInt("TipOfTheDay", "TipNo", 2);
  CTipDialog dialog(nullptr, kDocument);
  EXPECT_EQ(TipShown(dialog), "tip three");
  EXPECT_EQ(HeadingShown(dialog), "Did You Know?");
  dialog.reject();
  EXPECT_EQ(GetSettingInt("TipOfTheDay", "TipNo", -1), 3);
  CTipDialog again(nullptr, kDocument);
  EXPECT_EQ(TipShown(again), "tip one");  // past the last tip: the first again
}

TEST(TipDialog, CheckBoxWritesTheSettingAndStartUpHonoursIt) {
  ScopedSettings settings;
  {
    // Without a document argument the dialog uses the program's own tips, so only a lower bound on
    // their number is checked.
    CTipDialog dialog(nullptr);
    dialog.show();
    ASSERT_TRUE(dialog.StartUpBox()->isChecked());  // default: tips at start-up
    EXPECT_GT(dialog.Book().CellCount(), 20);
    QTest::mouseClick(dialog.StartUpBox(), Qt::LeftButton);
    QTest::mouseClick(dialog.CloseButton(), Qt::LeftButton);
  }
  EXPECT_EQ(GetSettingInt("TipOfTheDay", "StartUp", -1), 0);
  {
    // Here the helper is a trap: it closes a dialog that should not appear, so the test fails on
    // Answered() instead of hanging. The wait gives a late one time to show.
    AnswerModal answer([](QWidget* w) { w->close(); });
    EXPECT_FALSE(ShowTipsAtStartup(nullptr));
    QTest::qWait(50);
    EXPECT_FALSE(answer.Answered());
  }

  // The menu command shows it regardless; ticking the box again turns the start-up showing back on.
  {
    AnswerModal answer([&](QWidget* w) {
      auto* dialog = qobject_cast<CTipDialog*>(w);
      ASSERT_NE(dialog, nullptr);
      EXPECT_FALSE(dialog->StartUpBox()->isChecked());
      QTest::mouseClick(dialog->StartUpBox(), Qt::LeftButton);
      QTest::mouseClick(dialog->CloseButton(), Qt::LeftButton);
    });
    // The call returns only after the dialog is closed, so the helper must be set up before it.
    ShowTipOfTheDay(nullptr);
    EXPECT_TRUE(answer.Answered());
  }
  EXPECT_EQ(GetSettingInt("TipOfTheDay", "StartUp", -1), 1);

  QString tip;
  AnswerModal answer([&](QWidget* w) {
    auto* dialog = qobject_cast<CTipDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    tip = TipShown(*dialog);
    dialog->reject();
  });
  EXPECT_TRUE(ShowTipsAtStartup(nullptr));
  EXPECT_FALSE(tip.isEmpty());
}

TEST(TipDialog, ControlsHaveAccessibleNamesAndArrows) {
  ScopedSettings settings;
  CTipDialog dialog(nullptr, kDocument);
  EXPECT_EQ(dialog.windowTitle(), "Zarmo Tip of the Day");
  // findChildren also descends into nested widgets, and QAbstractButton takes in the check box;
  // the object name tells which control failed.
  for (QWidget* w : dialog.findChildren<QWidget*>()) {
    if (qobject_cast<QAbstractButton*>(w) || qobject_cast<CStyledText*>(w)) {
      EXPECT_FALSE(AccessibleName(w).isEmpty()) << w->objectName().toStdString();
    }
  }
  EXPECT_EQ(dialog.NextButton()->text(), QString::fromUtf8("\u21e8"));
  EXPECT_EQ(dialog.PreviousButton()->text(), QString::fromUtf8("\u21e6"));
  EXPECT_TRUE(dialog.CloseButton()->isDefault());
}

TEST(TipDialog, WelcomeLinkOpensTheUserGuide) {
  if (geteuid() != 0) GTEST_SKIP() << "as another user the guide opens in the desktop's browser";
  ScopedSettings settings;
  ScopedEnv pkexec("PKEXEC_UID", "65534");  // as root the guide shows in the program's own viewer
  CTipDialog dialog(nullptr);
  dialog.show();
  // A null point means not found yet, which also keeps the first piece when the link is split over
  // several.
  QPoint guide;
  for (const CStyledText::Piece& piece : dialog.Tip()->Pieces())
    if (piece.link >= 0 && dialog.Tip()->LinkTarget(piece.link) == "APP:Help" && guide.isNull())
      guide = piece.rect.center();
  ASSERT_FALSE(guide.isNull());
  QTest::mouseClick(dialog.Tip(), Qt::LeftButton, {}, guide);
  QWidget* viewer = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "helpViewer" && w->isVisible()) viewer = w;
  ASSERT_NE(viewer, nullptr);
  // The viewer is a window of its own, so it is closed here and not left for later tests.
  viewer->close();
}

// Tab reaches each link of the tip, the accessibility tree lists the links with their words and
// follows the focus to the one reached, and a screen reader's press follows it.
TEST(TipDialog, LinksAreInTheTabOrderAndTheTree) {
  ScopedSettings settings;
  CTipDialog dialog(nullptr);
  // Links then only report through linkActivated, so the press below starts no browser.
  dialog.Tip()->SetOpensLinks(false);
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  QAccessibleInterface* tip = QAccessible::queryAccessibleInterface(dialog.Tip());
  ASSERT_EQ(tip->childCount(), 2);
  EXPECT_EQ(tip->text(QAccessible::Name), dialog.Tip()->PlainText());
  QStringList names;
  for (int i = 0; i < tip->childCount(); ++i) {
    EXPECT_EQ(tip->child(i)->role(), QAccessible::Link);
    // Parent and index must agree with the child list, since a screen reader walks the tree both
    // ways.
    EXPECT_EQ(tip->child(i)->parent(), tip);
    EXPECT_EQ(tip->indexOfChild(tip->child(i)), i);
    names << tip->child(i)->text(QAccessible::Name);
  }
  EXPECT_EQ(names, QStringList({"user guide", "support page"}));
  EXPECT_EQ(tip->child(1)->text(QAccessible::Description), "https://zarmo.org/support");
  // Tab from Close: Next, Previous, then each link.
  int steps = 0;
  // Three Tabs should be enough; the limit of six ends the loop when the tip cannot be reached.
  while (QApplication::focusWidget() != dialog.Tip() && steps++ < 6)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), dialog.Tip());
  ASSERT_NE(tip->focusChild(), nullptr);
  EXPECT_EQ(tip->focusChild()->text(QAccessible::Name), "user guide");
  EXPECT_TRUE(tip->focusChild()->state().focused);
  // This Tab moves between links inside one widget, so the change shows in focusChild() and not in
  // focusWidget().
  QTest::keyClick(dialog.Tip(), Qt::Key_Tab);
  EXPECT_EQ(tip->focusChild()->text(QAccessible::Name), "support page");
  // The spy must exist before the press, since it records only signals sent after its creation.
  QSignalSpy followed(dialog.Tip(), &CStyledText::linkActivated);
  tip->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_EQ(followed.count(), 1);
  EXPECT_EQ(followed[0][0].toString(), "https://zarmo.org/support");
  // One more Tab leaves the tip for the next control.
  QTest::keyClick(dialog.Tip(), Qt::Key_Tab);
  EXPECT_NE(QApplication::focusWidget(), dialog.Tip());
}

TEST(SymbolButton, ShowsOneSymbolCharacter) {
  struct Case {
    const char* face;
    unsigned code;
    const char* text;
  };
  // Wingdings codes are mapped to Unicode characters, whatever the case of the face name; for the
  // other face the code is the character itself, 0x41 giving A. Symbol() still returns the code
  // passed in, such as 240 and not 0x21E8.
  for (const Case& c : {Case{"Wingdings", 240, "\u21e8"}, Case{"wingdings", 0xFC, "\u2713"},
                        Case{"DejaVu Sans", 0x41, "A"}}) {
    CSymbolButton button;
    button.SetSymbol(16, c.face, c.code);
    EXPECT_EQ(button.text(), QString::fromUtf8(c.text)) << c.face << " " << c.code;
    EXPECT_EQ(button.font().pointSize(), 16);
    EXPECT_EQ(button.Symbol(), c.code);
  }
}

}  // namespace
