// SPDX-License-Identifier: GPL-3.0-or-later
// The program's texts in the user's language: GNU gettext over the catalogs of the "zarmo" domain
// (po/). A text is written in English where it is defined and marked there: Tr("...") where it is
// used at once, N_("...") in a table whose entries are translated where they are shown. A text the
// catalog lacks, and every text under the C locale, stays English. The run log and output for
// scripts are English: see CEnglishTexts.
#pragma once

#include <string>

// The catalogs' domain, and the desktop entry's and the window's too.
extern const char kTextDomain[];

// Takes the language from the environment as the C library does (LANGUAGE, then LC_ALL,
// LC_MESSAGES, LANG), binds the catalogs in LocaleFolder() and asks for UTF-8 texts. Only the
// messages and the character type follow the user: numbers, times and sorting stay those of the C
// locale, so that the log and what scripts read keep one form. Call once at start, before threads.
void InitLanguage();
// Folder of the compiled catalogs (LANG/LC_MESSAGES/zarmo.mo): $ZARMO_LOCALE_DIR, else
// ../share/locale beside an installed program, else the build tree's.
std::string LocaleFolder();
// The language the texts are shown in ("it", "pt_BR"), from the catalog found for the first of
// the user's languages; "" for English (the C locale, or no catalog).
std::string TextLanguage();
// Makes every text English for the rest of the process (LC_MESSAGES back to C): a command whose
// output is for scripts (--json) says everything in the one language they read.
void UseEnglishTexts();

// Marks text for the catalog and returns it untranslated.
#define N_(text) text
// text in the user's language; text itself when the catalog has none (and "" stays "").
const char* Tr(const char* text) __attribute__((format_arg(1)));
// The same for a text whose English alone is ambiguous: context names its meaning for the
// translator ("button", "menu") and keeps two meanings of one English text apart.
const char* TrCtx(const char* context, const char* text) __attribute__((format_arg(2)));
// The form of singular/plural for the number n in the user's language.
const char* TrN(const char* singular, const char* plural, unsigned long n) __attribute__((format_arg(1)))
__attribute__((format_arg(2)));

// printf into a string; with Tr, a translated format whose placeholders msgfmt checks.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Logs format (English) with a line end and returns it filled in the user's language: for a text
// that the run log records and the user is shown.
std::string LoggedText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A text in the user's language and in the run log's English.
struct SaidText {
  std::string shown, english;
};
// format filled in both ways: translated for the user, English for the log.
SaidText Say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// While it lives, this thread's texts are English: a text built meanwhile is the run log's form
// of one that is shown translated. Other threads keep their language.
class CEnglishTexts {
 public:
  CEnglishTexts();
  ~CEnglishTexts();
  CEnglishTexts(const CEnglishTexts&) = delete;
  CEnglishTexts& operator=(const CEnglishTexts&) = delete;

 private:
  void* m_previous;  // the thread's locale before
};

// The English of a text that make builds (make runs under CEnglishTexts).
template <typename Make>
auto InEnglish(Make make) {
  CEnglishTexts english;
  return make();
}
