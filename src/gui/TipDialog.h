// SPDX-License-Identifier: GPL-3.0-or-later
// CTipDialog: the tip of the day. One tip at a time from the tips document, stepped forwards and
// backwards with wrap-around, and a check box for showing tips at start-up.
#pragma once

#include "uimodel/TipDocument.h"

#include <QDialog>

class CStyledText;
class CSymbolButton;
class QCheckBox;
class QPushButton;

class CTipDialog : public QDialog {
  Q_OBJECT

 public:
  // Loads the shipped tips document.
  explicit CTipDialog(QWidget* parent = nullptr);
  // Loads the given document instead (tests).
  CTipDialog(QWidget* parent, const QString& document);

  const CTipBook& Book() const { return m_book; }
  CStyledText* Heading() const { return m_heading; }
  CStyledText* Tip() const { return m_tip; }
  CSymbolButton* NextButton() const { return m_next; }
  CSymbolButton* PreviousButton() const { return m_previous; }
  QCheckBox* StartUpBox() const { return m_startUpBox; }
  QPushButton* CloseButton() const { return m_close; }

  // Closing by any way stores the check box as "StartUp" and the cell shown as "TipNo".
  void done(int result) override;

 private:
  void ShowCell();
  void ShowHeading();
  void OnNext();
  void OnPrevious();

  CTipBook m_book;
  bool m_startUp;
  CStyledText* m_heading;
  CStyledText* m_tip;
  CSymbolButton* m_next;
  CSymbolButton* m_previous;
  QCheckBox* m_startUpBox;
  QPushButton* m_close;
};

// The tips document compiled into the program.
QString ShippedTipsDocument();

// Shows the tip of the day when the start-up setting asks for it; returns whether it was shown.
bool ShowTipsAtStartup(QWidget* parent);
// Shows the tip of the day (the menu command).
void ShowTipOfTheDay(QWidget* parent);
