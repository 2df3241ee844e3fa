// SPDX-License-Identifier: GPL-3.0-or-later
// The message box window shows the model's buttons, default, icon, check box and countdown, and
// honours its keys: a wrong default or a swallowed Escape would answer a disk prompt wrongly.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <thread>

#include "GuiTestUtil.h"
#include "TestFiles.h"
#include "app/Settings.h"
#include "gui/QtMessageBox.h"

namespace {
// Looks up each button by the model's id, in the model's order, so dialog must have been built
// from the same box.
QStringList Captions(CQtMessageBox& dialog, const CMessageBoxDialog& box) {
  QStringList out;
  for (const MessageButton& b : box.Buttons()) out << dialog.ButtonById(b.id)->text();
  return out;
}

// Each test gets a settings file of its own in a temporary directory, so an answer remembered in
// one cannot keep a box of another from showing.
class QtMessageBoxTest : public testing::Test {
 protected:
  void SetUp() override { SetSettingsFile(m_dir.file("zarmo.conf")); }
  void TearDown() override { SetSettingsFile(""); }
  TempDir m_dir;
};
}  // namespace

TEST_F(QtMessageBoxTest, ButtonSetsDefaultsAndIcons) {
  // Styles are laid out as in Win32: the lowest hex digit picks the button set, the next one the
  // icon, and 0x100 moves the default to the second button. So 0x132 is Abort, Retry, Ignore (2)
  // with an icon (0x30) and Retry as default (0x100). The last row sets icon bits that match no
  // icon and expects none.
  struct Case {
    uint32_t style;
    QStringList captions;
    int focused;
    bool icon;
  } cases[] = {
      {0x121, {"&OK", "&Cancel"}, IdCancel, true},
      {0x08000034, {"&Yes", "&No", "No to a&ll"}, IdYes, true},
      {0x132, {"&Abort", "&Retry", "&Ignore"}, IdRetry, true},
      {0x4005, {"&Retry", "&Cancel", "&Help"}, IdRetry, false},
      {0x0F0 | 0x1, {"&OK", "&Cancel"}, IdOk, false},
  };
  for (const Case& c : cases) {
    CMessageBoxDialog box("Text", "Caption", c.style);
    CQtMessageBox dialog(box);
    dialog.show();
    EXPECT_EQ(Captions(dialog, box), c.captions) << std::hex << c.style;
    EXPECT_TRUE(dialog.ButtonById(c.focused)->isDefault()) << std::hex << c.style;
    EXPECT_EQ(dialog.findChild<QLabel*>("icon") != nullptr, c.icon) << std::hex << c.style;
    EXPECT_EQ(dialog.CheckBox(), nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Caption");
    EXPECT_EQ(dialog.findChild<QLabel*>("text")->text(), "Text");
  }
}

TEST_F(QtMessageBoxTest, KeysPressTheRightButton) {
  // The box with only Yes and No answers has no Cancel, so Escape must leave it open, while a lone
  // OK takes Escape as its own press. Return on 0x121 gives Cancel, the default there.
  struct Case {
    uint32_t style;
    int key;
    int expected;  // 0: the box stays open
  } cases[] = {
      {0x121, Qt::Key_Escape, IdCancel}, {0x121, Qt::Key_Return, IdCancel}, {0x08000034, Qt::Key_Escape, 0},
      {0x08000034, Qt::Key_Return, IdYes}, {0x132, Qt::Key_Return, IdRetry}, {0x0, Qt::Key_Escape, IdOk},
  };
  for (const Case& c : cases) {
    CMessageBoxDialog box("Keys", "", c.style);
    CQtMessageBox dialog(box);
    dialog.show();
    // The key goes to the focused widget, as a typed one would; the dialog takes it when no widget
    // has the focus.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &dialog, Qt::Key(c.key));
    EXPECT_EQ(dialog.Answer().buttonId, c.expected) << std::hex << c.style << " key " << c.key;
    EXPECT_EQ(dialog.isVisible(), c.expected == 0);
    EXPECT_EQ(dialog.windowTitle(), "Zarmo");
  }
}

TEST_F(QtMessageBoxTest, AccessKeyPressesItsButton) {
  CMessageBoxDialog box("Access keys", "", Mb::AbortRetryIgnore);
  CQtMessageBox dialog(box);
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  // The shortcut works only in an active window, and focusWidget() below is null without one, so
  // the test stops here if activation fails.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  EXPECT_EQ(dialog.ButtonById(IdIgnore)->shortcut(), QKeySequence(Qt::ALT | Qt::Key_I));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_I, Qt::AltModifier);
  // An access key presses its button with the short pressed look first.
  EXPECT_TRUE(WaitUntil([&] { return dialog.Answer().buttonId != 0; }));
  EXPECT_EQ(dialog.Answer().buttonId, IdIgnore);
}

TEST_F(QtMessageBoxTest, CountdownShowsSecondsAndPressesTheDefault) {
  CMessageBoxDialog box("Retry?", "", 0x132);
  // Passing false leaves the buttons enabled. With 3 seconds the default button shows its plain
  // caption, then 2, then 1, and is then pressed.
  box.SetTimeout(3, false);
  CQtMessageBox dialog(box);
  dialog.show();
  QPushButton* retry = dialog.ButtonById(IdRetry);
  EXPECT_EQ(retry->text(), "&Retry");
  EXPECT_TRUE(WaitUntil([&] { return retry->text() == "&Retry = 2"; }));
  EXPECT_TRUE(WaitUntil([&] { return retry->text() == "&Retry = 1"; }));
  EXPECT_TRUE(dialog.ButtonById(IdAbort)->isEnabled());
  EXPECT_TRUE(WaitUntil([&] { return dialog.Answer().buttonId != 0; }));
  EXPECT_EQ(dialog.Answer().buttonId, IdRetry);
  EXPECT_EQ(retry->text(), "&Retry");
}

TEST_F(QtMessageBoxTest, DisabledCountdownSwallowsKeysThenEnables) {
  CMessageBoxDialog box("Wait", "", Mb::OkCancel | Mb::CheckDontDisplay);
  box.SetTimeout(2, true);
  CQtMessageBox dialog(box);
  dialog.show();
  EXPECT_FALSE(dialog.ButtonById(IdOk)->isEnabled());
  EXPECT_FALSE(dialog.CheckBox()->isEnabled());
  // Escape, Return and closing the window must all be ignored while the buttons are disabled; an
  // id of 0 means no answer yet.
  QTest::keyClick(&dialog, Qt::Key_Escape);
  QTest::keyClick(&dialog, Qt::Key_Return);
  dialog.close();
  EXPECT_EQ(dialog.Answer().buttonId, 0);
  EXPECT_TRUE(WaitUntil([&] { return dialog.ButtonById(IdOk)->isEnabled(); }));
  EXPECT_TRUE(dialog.CheckBox()->isEnabled());
  EXPECT_EQ(dialog.Answer().buttonId, 0);  // enabling does not press anything
  QTest::mouseClick(dialog.ButtonById(IdCancel), Qt::LeftButton);
  EXPECT_EQ(dialog.Answer().buttonId, IdCancel);
}

TEST_F(QtMessageBoxTest, HelpStaysOpen) {
  CMessageBoxDialog box("Help?", "", Mb::OkCancel | Mb::Help, 77);
  CQtMessageBox dialog(box);
  uint32_t asked = 0;
  dialog.SetHelpHandler([&](uint32_t id) { asked = id; });
  dialog.show();
  QTest::mouseClick(dialog.ButtonById(IdHelp), Qt::LeftButton);
  // Help hands the box's help id, 77, to the handler and is no answer, so the box stays up.
  EXPECT_EQ(asked, 77u);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.Answer().buttonId, 0);
}

// DoModal through the window's front end, from a worker thread as the jobs call it: the answer
// comes back, and a ticked check box is remembered so the next box is not shown.
TEST_F(QtMessageBoxTest, RememberedAnswerFromAWorker) {
  CQtMessageBoxUi ui;
  int shown = 0;
  auto clickNo = [&](CQtMessageBox* d) {
    ++shown;
    // The check box is expected ticked from the start, so pressing No is enough to have the answer
    // remembered.
    EXPECT_TRUE(d->CheckBox()->isChecked());
    EXPECT_EQ(d->CheckBox()->text(), "Don't ask this &question again.");
    QTest::mouseClick(d->ButtonById(IdNo), Qt::LeftButton);
  };
  WhenOpen<CQtMessageBox>(clickNo);
  int first = 0, second = 0;
  std::thread worker([&] {
    CMessageBoxDialog a("Same question", "", Mb::YesNo | Mb::CheckDontAsk);
    first = a.DoModal(&ui);
    CMessageBoxDialog b("Same question", "", Mb::YesNo | Mb::CheckDontAsk);
    second = b.DoModal(&ui);
  });
  // The window needs this thread's event loop while the worker sits in DoModal, so joining before
  // the wait would block both for ever.
  ASSERT_TRUE(WaitUntil([&] { return second != 0; }));
  worker.join();
  EXPECT_EQ(first, IdNo);
  EXPECT_EQ(second, IdNo);
  EXPECT_EQ(shown, 1);
  // The box built here has style 0 and still yields the same value name, so the stored answer is
  // found without regard to the style.
  EXPECT_EQ(GetSettingInt("MessageBoxes", CMessageBoxDialog("Same question", "", 0).ValueName(), -1), IdNo);
}
