// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the main window as a person would: answers its message boxes by their text (clicking
// the real buttons), picks list items, opens the grid's context menu and clicks its items.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "GuiTestUtil.h"
#include "gui/QtMessageBox.h"

// Clicks a button of every message box that opens: the one the rule picks from the text (a
// button id), or the default when the rule gives 0. Keeps the texts seen, in order.
class CBoxAnswerer {
 public:
  using Rule = std::function<int(const QString& text)>;
  explicit CBoxAnswerer(Rule rule) : m_rule(std::move(rule)) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start(20);
  }
  void SetRule(Rule rule) { m_rule = std::move(rule); }
  // Picks a button by the box's caption when the text rule gives none.
  void SetTitleRule(Rule rule) { m_titleRule = std::move(rule); }
  QStringList Titles() const { return m_titles; }
  // Answers with the keyboard instead of the mouse.
  void UseKeys(bool keys) { m_keys = keys; }
  QStringList Texts() const { return m_texts; }
  bool Saw(const QString& prefix) const {
    for (const QString& t : m_texts)
      if (t.startsWith(prefix)) return true;
    return false;
  }

 private:
  void Poll() {
    auto* box = qobject_cast<CQtMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box == m_answering) return;
    const QString text = box->findChild<QLabel*>("text")->text();
    // Never initialise a disk unless the rule says so: the tests' scans may meet disks of tests
    // running beside them.
    int id = m_rule ? m_rule(text) : 0;
    if (!id && text.startsWith("Detected uninitalised drive")) id = IdNo;
    if (m_titleRule && !id) id = m_titleRule(box->windowTitle());
    m_titles << box->windowTitle();
    QPushButton* button = id ? box->ButtonById(id) : nullptr;
    if (!button)
      for (QPushButton* b : box->findChildren<QPushButton*>())
        if (b->isDefault()) button = b;
    if (!button || !button->isEnabled()) return;
    m_texts << text;
    m_answering = box;
    if (m_keys) {
      // The button's access key, as a keyboard user presses it (Alt and the underlined letter).
      const char key = AccessKey(button->text().toStdString());
      QTimer::singleShot(0, box, [box, key] {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, key, Qt::AltModifier);
      });
    } else {
      QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
    }
    // On the answerer's own timer: an answerer gone within 50 ms is never written.
    QTimer::singleShot(50, &m_timer, [this] { m_answering = nullptr; });
  }
  Rule m_rule, m_titleRule;
  QTimer m_timer;
  QStringList m_texts, m_titles;
  QObject* m_answering = nullptr;
  bool m_keys = false;
};

// Chooses the item of a list whose data is value, as a click on it would (the activated signal).
inline bool ChooseItemByData(QComboBox* list, int value) {
  const int index = list->findData(value);
  if (index < 0) return false;
  list->setCurrentIndex(index);
  emit list->activated(index);
  return true;
}

// Selects rows first..last (grid rows, 1 = first data row) with clicks, the last with Shift.
inline void SelectRows(QTableWidget* table, int first, int last) {
  auto centre = [table](int row) { return table->visualRect(table->model()->index(row - 1, 0)).center(); };
  QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centre(first));
  if (last != first) QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ShiftModifier, centre(last));
}

// Opens the grid's context menu over a row (a right click) and returns the visible menu.
inline QMenu* OpenGridMenu(QTableWidget* table, int row) {
  const QPoint pos = table->visualRect(table->model()->index(row - 1, 0)).center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, pos, table->viewport()->mapToGlobal(pos));
  QApplication::sendEvent(table->viewport(), &event);
  QMenu* menu = nullptr;
  WaitUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible() && m->objectName() == "gridMenu") menu = m;
    return menu != nullptr;
  });
  return menu;
}

// The texts of the menu's visible items.
inline QStringList VisibleItems(QMenu* menu) {
  QStringList out;
  for (QAction* a : menu->actions())
    if (a->isVisible() && !a->isSeparator()) out << a->text();
  return out;
}

// Clicks a visible item of an open menu.
inline bool ClickMenuItem(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions())
    if (a->isVisible() && a->text() == text) {
      QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
      return true;
    }
  return false;
}
