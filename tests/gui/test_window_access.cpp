// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a screen reader hears fixed names ("Message", "Status") instead of the program's prompts
// and the job's progress, meets unnamed controls, cannot reach the help or open the program's
// menu, or finds no control with the focus after a dialog closes.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QMenu>
#include <QProgressBar>
#include <QSizeGrip>
#include <QSpinBox>
#include <QToolButton>

#include "AccessibleName.h"
#include "FixtureImage.h"
#include "MainWindowFixture.h"
#include "WindowDriver.h"
#include "gui/AboutDialog.h"
#include "gui/DonateDialog.h"
#include "gui/QtMessageBox.h"

namespace {

// Each case builds the box without showing it and compares what assistive technology would read
// with the style it was given: Mb::IconStop, for example, must give the icon the name "Error",
// whatever buttons the style asks for.
TEST(OwnMessageBox, ATextAndItsIconAreWhatAScreenReaderReads) {
  struct Case {
    std::string text;
    uint32_t style;
    const char* icon;
  } cases[] = {
      {kTermsText, Mb::OkCancel | Mb::IconQuestion | Mb::DefButton2, "Question"},
      {"You are about to back up the recorder disk /dev/sdb\ninto the new image file /tmp/a.xtv.",
       Mb::OkCancel | Mb::IconExclamation | Mb::DefButton2, "Warning"},
      {"Error opening output image.", Mb::Ok | Mb::IconStop, "Error"},
      {"Please check your source disk", Mb::Ok | Mb::IconInformation, "Information"},
  };
  for (const Case& c : cases) {
    CQtMessageBox box(CMessageBoxDialog(c.text, "", c.style));
    QLabel* text = box.findChild<QLabel*>("text");
    // findChild gives null when no label has this object name, so the test stops here before the
    // label is used.
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(AccessibleName(text).toStdString(), c.text);
    EXPECT_EQ(box.accessibleDescription().toStdString(), c.text);
    EXPECT_EQ(AccessibleName(box.findChild<QLabel*>("icon")), c.icon);
    // An ampersand in a Qt button's text marks its shortcut letter; it must not leak into the
    // spoken name.
    for (QPushButton* b : box.findChildren<QPushButton*>()) EXPECT_FALSE(AccessibleName(b).contains('&'));
  }
}

// The labels are found by type, not from a list of names, so a label added to either dialog later
// is checked too.
TEST(OwnDialogs, EveryLineIsReadAsItsText) {
  CAboutDialog about;
  CDonateDialog donate(nullptr, "Drive Backup Complete", "Drive Backup Successful.\nRecordings: 5 copied, 1 left out.");
  // The casts give the braced list one element type; the two dialog pointers differ and the loop
  // could not deduce one.
  for (QDialog* dialog : {static_cast<QDialog*>(&about), static_cast<QDialog*>(&donate)}) {
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
      // A label without text cannot be held to "name equals text", as that would demand an empty
      // name; it needs some name of its own instead.
      if (label->text().isEmpty()) {
        EXPECT_FALSE(AccessibleName(label).isEmpty()) << label->objectName().toStdString();  // an icon
        continue;
      }
      EXPECT_EQ(AccessibleName(label), label->text()) << label->objectName().toStdString();
    }
  }
}

class WindowAccessTest : public MainWindowTest {};

TEST_F(WindowAccessTest, StatusTimeAndEveryControlAreNamed) {
  WriteFixtureImage(m_dir.file("sample.xtv"), FixtureOptions());
  Open();
  StartWith(m_dir.file("sample.xtv"));
  m_window->ChooseDestinationImage(m_dir.file("backup.xtv"));
  // Pins the prompt first, so that the name below is compared with a text known to be on screen.
  ASSERT_EQ(Status()->text(), "Click 'Start Copy' to begin...");
  EXPECT_EQ(AccessibleName(Status()), "Click 'Start Copy' to begin...");
  // Met as the window's status bar, whose name changes with each status.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(Status())->role(), QAccessible::StatusBar);
  QLabel* time = m_window->findChild<QLabel*>("timeRemaining");
  // No job runs here; setting the text directly shows that the name follows the label's current
  // text.
  time->setText("2 minutes remaining");
  EXPECT_EQ(AccessibleName(time), "2 minutes remaining");
  // Every control a screen reader stops at has a name: buttons, lists, bars, the grid, the grip.
  int checked = 0;
  for (QWidget* w : m_window->findChildren<QWidget*>()) {
    // Labels with no text are left out. The static_cast is reached only after qobject_cast has
    // proved the type.
    const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                         qobject_cast<QProgressBar*>(w) || qobject_cast<QSpinBox*>(w) ||
                         qobject_cast<QSizeGrip*>(w) || w == Table() ||
                         (qobject_cast<QLabel*>(w) && !static_cast<QLabel*>(w)->text().isEmpty());
    // findChildren searches the whole tree, so hidden widgets and those nested inside other
    // widgets are dropped here.
    if (!control || !w->isVisible() || w->parentWidget() != m_window.get()) continue;
    ++checked;
    EXPECT_FALSE(AccessibleName(w).isEmpty()) << w->metaObject()->className() << " " << w->objectName().toStdString();
  }
  // Without a minimum, a filter that matched nothing would let the loop pass unseen. It is a
  // floor, so adding controls does not break the test.
  EXPECT_GE(checked, 15);
  EXPECT_NE(m_window->findChild<QSizeGrip*>(), nullptr);
}

TEST_F(WindowAccessTest, F1AndTheMenuOpenTheHelpAndTheIconButtonsShowMenuWorks) {
  int helps = 0;
  WindowHooks hooks;
  // Stands in for the real help and counts the calls: F1 brings the count to 1, the menu item to
  // 2, both with id 0.
  hooks.help = [&](uint32_t id) {
    EXPECT_EQ(id, 0u);
    ++helps;
  };
  Open(Options(), std::move(hooks));
  // A widget gets the keyboard focus only while its window is active, so activation is awaited
  // before setFocus and the key press.
  QApplication::setActiveWindow(m_window.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
  m_window->findChild<QWidget*>("sourceList")->setFocus();
  Press(Qt::Key_F1);
  EXPECT_EQ(helps, 1);
  QAction* item = nullptr;
  // Matched by its exact text, shortcut mark included; a reworded item leaves the pointer null and
  // the assertion below stops the test.
  for (QAction* a : m_window->SystemMenu()->actions())
    if (a->text() == "&Help contents...") item = a;
  ASSERT_NE(item, nullptr);
  item->trigger();
  EXPECT_EQ(helps, 2);

  // The program icon's button: the action a screen reader offers opens the menu.
  auto* button = m_window->findChild<QToolButton*>("zarmoMenu");
  QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(button)->actionInterface();
  ASSERT_NE(actions, nullptr);
  ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
  bool shown = false;
  // Queued before the action, because the open menu holds up doAction until it is closed. The
  // timer fires meanwhile, records that the menu is visible and closes it, which lets the test go
  // on.
  QTimer::singleShot(50, m_window.get(), [&] {
    shown = m_window->SystemMenu()->isVisible();
    m_window->SystemMenu()->close();
  });
  actions->doAction(QAccessibleActionInterface::showMenuAction());
  EXPECT_TRUE(shown);
}

TEST_F(WindowAccessTest, TheFocusComesBackAfterADialog) {
  Open();
  CBoxAnswerer answerer(nullptr);
  m_window->Start();
  // The list fills some time after Start, and the help item must be in it before it can be chosen.
  ASSERT_TRUE(WaitUntil([&] { return List("sourceList")->count() == 3; }));
  QApplication::setActiveWindow(m_window.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
  List("sourceList")->setFocus();
  // Proves that the list had the focus before the box opened; otherwise the last check would not
  // show that it came back.
  ASSERT_EQ(QApplication::focusWidget(), List("sourceList"));
  ChooseItemByData(List("sourceList"), kListHelp);
  ASSERT_TRUE(answerer.Saw("Please check your source disk"));
  // Polled, since the focus may return only after further events. On failure the message names the
  // widget that has it, or says "no focus" when there is none.
  EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == List("sourceList"); }))
      << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "no focus");
}

}  // namespace
