// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/StatusLine.h"

#include <QAccessibleWidget>

namespace {

// Gives CStatusLine an accessible interface whose name is the label's text at the moment of the
// call; every other text request falls through to Qt's widget interface.
class CStatusLineAccessible : public QAccessibleWidget {
 public:
  explicit CStatusLineAccessible(CStatusLine* line) : QAccessibleWidget(line, QAccessible::StatusBar) {}
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) return static_cast<QLabel*>(widget())->text();
    return QAccessibleWidget::text(t);
  }
};

QAccessibleInterface* StatusLineFactory(const QString& key, QObject* object) {
  if (key == QLatin1String("CStatusLine"))
    if (auto* line = qobject_cast<CStatusLine*>(object)) return new CStatusLineAccessible(line);
  return nullptr;
}

}  // namespace

CStatusLine::CStatusLine(QWidget* parent) : QLabel(parent) {
  // The static initialiser installs the factory once, with the first status line built.
  static const bool installed = (QAccessible::installFactory(StatusLineFactory), true);
  (void)installed;
}
