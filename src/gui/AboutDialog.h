// SPDX-License-Identifier: GPL-3.0-or-later
// CAboutDialog: the program's icon, its version, the rights line and the notices on permitted use.
#pragma once

#include <QDialog>

class QLabel;

class CAboutDialog : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDialog(QWidget* parent = nullptr);
  // The version line as shown ("Zarmo Version 1.2.0.8").
  QString VersionText() const;

 private:
  QLabel* m_version;
};

// Shows the about box modally.
void ShowAboutDialog(QWidget* parent);
// "Zarmo Version %s" filled with a version ("1, 2, 0, 8" reads 1.2.0.8).
QString AboutVersionLine(const QString& version);
