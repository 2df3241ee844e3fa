// SPDX-License-Identifier: GPL-3.0-or-later
// The window's texts in the user's language: Qt's tr() answered from the program's gettext
// catalog (one catalog for the core's and the window's texts), and Qt's own dialogs (file
// choosers, standard buttons) from Qt's translations where they are installed.
#pragma once

#include <QTranslator>

// A translator that answers tr() with the "zarmo" catalog; a text without a translation gets a
// null answer, so that the next translator (Qt's own) or the English text is used.
class CGettextTranslator : public QTranslator {
 public:
  using QTranslator::QTranslator;
  QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                    int n = -1) const override;
  bool isEmpty() const override { return false; }
};

// Takes the language from the environment (InitLanguage) and installs the translators in the
// running application; called again it replaces them (the tests switch languages).
void SetUpWindowLanguage();
