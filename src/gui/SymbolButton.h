// SPDX-License-Identifier: GPL-3.0-or-later
// CSymbolButton: a push button that shows one character of a symbol font (the tip dialog's arrows).
// Wingdings codes that have a Unicode equivalent are drawn from that, so no symbol font is needed.
#pragma once

#include <QPushButton>

class CSymbolButton : public QPushButton {
  Q_OBJECT

 public:
  explicit CSymbolButton(QWidget* parent = nullptr);

  // The font becomes face at points points and the text that one character (a code of the face).
  void SetSymbol(int points, const QString& face, unsigned character);
  unsigned Symbol() const { return m_character; }

 private:
  QString m_face = "WingDings";
  unsigned m_character = 180;
};
