// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/SymbolButton.h"

#include "uimodel/StyledText.h"

#include <QFontDatabase>

CSymbolButton::CSymbolButton(QWidget* parent) : QPushButton(parent) {
  QFont f = font();
  f.setPixelSize(30);
  setFont(f);
  SetSymbol(-1, m_face, m_character);
}

void CSymbolButton::SetSymbol(int points, const QString& face, unsigned character) {
  m_face = face;
  m_character = character;
  QFont f = font();
  if (points > 0) f.setPointSize(points);
  char32_t unicode = face.compare("Wingdings", Qt::CaseInsensitive) == 0 ? WingdingsToUnicode(character) : 0;
  if (unicode) {
    // The control's own face draws the Unicode symbol.
    f.setFamily(QFont().family());
  } else {
    f.setFamily(face);
    // A symbol font keeps its characters at U+F000 + code; other faces draw the code as a character.
    bool symbolFace =
        face.startsWith("Wingdings", Qt::CaseInsensitive) || face.startsWith("Webdings", Qt::CaseInsensitive);
    unicode = symbolFace && QFontDatabase::hasFamily(face) ? 0xF000 + character : character;
  }
  setFont(f);
  setText(QString::fromUcs4(&unicode, 1));
}
