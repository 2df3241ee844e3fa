// SPDX-License-Identifier: GPL-3.0-or-later
// The window's status line: a label that a screen reader meets as the window's status bar, named
// by its text, so that each new status (a job started, ended or failed) reaches it as a name change
// and the reader's "read the status bar" finds it.
#pragma once

#include <QLabel>

class CStatusLine : public QLabel {
  Q_OBJECT
 public:
  explicit CStatusLine(QWidget* parent = nullptr);
};
