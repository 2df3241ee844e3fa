// SPDX-License-Identifier: GPL-3.0-or-later
// What the accessibility tree gives a screen reader for a widget.
#pragma once

#include <QAccessible>
#include <QWidget>

// A widget's accessible name (a label's is its text unless a fixed name was set).
inline QString AccessibleName(QWidget* w) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  return a ? a->text(QAccessible::Name) : QString();
}
