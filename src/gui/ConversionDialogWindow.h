// SPDX-License-Identifier: GPL-3.0-or-later
// The window of the conversion choice: shows the model of convert/ConversionDialog.h (its texts for the
// drive's layout row, the preselection) and hands the user's choice back to it on OK.
#pragma once

#include "convert/ConversionDialog.h"

#include <QDialog>

class QButtonGroup;
class QPushButton;
class QRadioButton;

class CConversionDialogWindow : public QDialog {
  Q_OBJECT

 public:
  // preset: 0 (no conversion), ByteOrderLittle or ByteOrderBig; it selects the button shown checked.
  CConversionDialogWindow(QWidget* parent, ByteOrder plannerOrder, const XtvLayout& layout, int preset);
  CConversionDialogWindow(QWidget* parent, const CXtvDrive& drive, int preset);

  // 0 or the byte order to convert to; 0 after Cancel.
  int Result() const { return m_model.Result(); }
  // The radio button of a control id (1025, 1026, 1027).
  QRadioButton* Button(int controlId) const;
  QPushButton* OkButton() const { return m_ok; }
  QPushButton* CancelButton() const { return m_cancel; }

  void done(int result) override;

 private:
  void Build(int preset);

  CConversionDialog m_model;
  QButtonGroup* m_group = nullptr;
  QPushButton* m_ok = nullptr;
  QPushButton* m_cancel = nullptr;
};

// Runs the dialog modally and returns its result: 0 (no conversion, or cancelled) or the byte order the
// drive's data files are to be converted to.
int RunConversionDialog(QWidget* parent, const CXtvDrive& drive, int preset);
int RunConversionDialog(QWidget* parent, ByteOrder plannerOrder, const XtvLayout& layout, int preset);
