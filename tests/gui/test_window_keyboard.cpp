// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a keyboard user cannot mark recordings (the menu key opens the program's menu, Space does
// nothing), the mark is shown by colour alone, or a stray arrow key on a drive list opens a disk.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QMenu>

#include "FixtureImage.h"
#include "MainWindowFixture.h"
#include "WindowDriver.h"

namespace {

class WindowKeyboardTest : public MainWindowTest {
 protected:
  void OpenWithImage() {
    WriteFixtureImage(m_dir.file("sample.xtv"), FixtureOptions());
    Open();
    StartWith(m_dir.file("sample.xtv"));
    m_window->ChooseDestinationImage(m_dir.file("backup.xtv"));
    QApplication::setActiveWindow(m_window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    Table()->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), Table());
  }
  // The row's check state and description as the accessibility tree gives them.
  std::pair<bool, QString> AccessibleMark(int row) {
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(Table());
    QAccessibleInterface* cell = table->tableInterface()->cellAt(row - 1, 0);
    return {cell->state().checked, cell->text(QAccessible::Description)};
  }
  QMenu* OpenPopup() {
    QMenu* menu = nullptr;
    WaitUntil([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; });
    return menu;
  }
};

TEST_F(WindowKeyboardTest, TheMenuKeysOpenTheGridsMenuAtTheFocusedRow) {
  ASSERT_NO_FATAL_FAILURE(OpenWithImage());
  Press(Qt::Key_Home, Qt::ControlModifier);
  Press(Qt::Key_Down);
  ASSERT_EQ(m_window->Grid().Row(), 2);
  struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  for (const Key& k : {Key{Qt::Key_Menu, Qt::NoModifier}, Key{Qt::Key_F10, Qt::ShiftModifier}}) {
    SCOPED_TRACE(k.key);
    Press(k.key, k.modifiers);
    QMenu* menu = OpenPopup();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu, m_window->GridMenu());
    EXPECT_EQ(VisibleItems(menu).first(), "Omit");
    // It opens over the focused row, not at the window's corner.
    const QRect row = Table()->visualRect(Table()->model()->index(1, 0));
    EXPECT_TRUE(menu->geometry().contains(Table()->viewport()->mapToGlobal(row.center()) + QPoint(1, 1)) ||
                menu->pos() == Table()->viewport()->mapToGlobal(row.center()));
    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return !menu->isVisible(); }));
  }
}

TEST_F(WindowKeyboardTest, SpaceAndTheCheckBoxToggleTheMarkInWordsAsWellAsColour) {
  ASSERT_NO_FATAL_FAILURE(OpenWithImage());
  Press(Qt::Key_Home, Qt::ControlModifier);
  ASSERT_EQ(m_window->Grid().Row(), 1);
  const uint32_t allMarked = m_window->Session().Destination()->volume.partitionEnd;
  EXPECT_EQ(AccessibleMark(1), std::make_pair(true, QString("Marked for copy")));
  Press(Qt::Key_Space);
  EXPECT_EQ(Background(*m_window, 1, 0), QColor(0x80, 0x80, 0x80));
  EXPECT_EQ(AccessibleMark(1), std::make_pair(false, QString("Left out")));
  EXPECT_FALSE(m_window->Recordings().EntryOfRow(1)->copyMark);
  // The size follows the marks at once.
  EXPECT_LT(m_window->Session().Destination()->volume.partitionEnd, allMarked);
  Press(Qt::Key_Space);
  EXPECT_TRUE(m_window->Recordings().EntryOfRow(1)->copyMark);
  EXPECT_EQ(AccessibleMark(1), std::make_pair(true, QString("Marked for copy")));

  // A click on a row's box is the same toggle.
  QTableWidgetItem* item = Table()->item(2, 0);
  ASSERT_TRUE(item->flags() & Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Unchecked);  // what the delegate does on a click in the box
  EXPECT_FALSE(m_window->Recordings().EntryOfRow(3)->copyMark);
  EXPECT_EQ(Background(*m_window, 3, 0), QColor(0x80, 0x80, 0x80));
}

}  // namespace
