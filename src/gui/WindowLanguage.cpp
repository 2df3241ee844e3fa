// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/WindowLanguage.h"

#include "app/Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

QString CGettextTranslator::translate(const char*, const char* sourceText, const char* disambiguation, int) const {
  if (!sourceText || !*sourceText) return QString();
  const char* text = disambiguation && *disambiguation ? TrCtx(disambiguation, sourceText) : Tr(sourceText);
  return text == sourceText ? QString() : QString::fromUtf8(text);
}

void SetUpWindowLanguage() {
  InitLanguage();
  static CGettextTranslator ours;
  static QTranslator qt;
  QCoreApplication::removeTranslator(&ours);
  QCoreApplication::removeTranslator(&qt);
  // Qt's own dialogs in the same language; none for English, where the catalog has no say either.
  const std::string language = TextLanguage();
  if (!language.empty() &&
      qt.load(QLocale(QString::fromStdString(language)), "qtbase", "_",
              QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(&qt);
  // Installed last, asked first.
  QCoreApplication::installTranslator(&ours);
}
