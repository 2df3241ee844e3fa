// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Language.h"

#include "app/Paths.h"
#include "app/RunLog.h"

#include <libintl.h>
#include <locale.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Looks texts up in gettext catalogs and fills printf formats, in the user's language, in English
// or in both. InitLanguage sets the process locale and binds the catalogs before the lookups
// depend on them. LoggedText and Say format the same arguments twice, once with the English format
// and once with its translation. CEnglishTexts overrides the locale for one thread and puts the
// earlier one back.
const char kTextDomain[] = "zarmo";

std::string LocaleFolder() {
  if (const char* value = getenv("ZARMO_LOCALE_DIR"); value && value[0] == '/') return AddTrailingBackslash(value);
  if (IsInstalledProgram()) return GetProgramFolder() + "../share/locale/";
#ifdef ZARMO_BUILD_LOCALE_DIR
  return AddTrailingBackslash(ZARMO_BUILD_LOCALE_DIR);
#else
  return GetProgramFolder() + "../share/locale/";
#endif
}

void InitLanguage() {
  // Everything but the messages and the character type stays C: a decimal comma or a translated
  // month must not reach the log, the settings or what scripts read.
  setlocale(LC_ALL, "C");
  setlocale(LC_CTYPE, "");
  setlocale(LC_MESSAGES, "");
  bindtextdomain(kTextDomain, LocaleFolder().c_str());
  bind_textdomain_codeset(kTextDomain, "UTF-8");
}

void UseEnglishTexts() { setlocale(LC_MESSAGES, "C"); }

std::string TextLanguage() {
  // A found catalog answers "" with its header, whose "Language:" line names it.
  const char* header = dgettext(kTextDomain, "");
  // An untranslated "" comes back empty, which is how English is told from a found catalog.
  if (!header || !*header) return "";
  const char* line = strstr(header, "Language: ");
  if (!line) return "";
  line += strlen("Language: ");
  return std::string(line, strcspn(line, "\n"));
}

const char* Tr(const char* text) {
  // gettext answers "" with the catalog's header, so an empty text must not reach it.
  if (!text || !*text) return text;
  return dgettext(kTextDomain, text);
}

const char* TrCtx(const char* context, const char* text) {
  if (!text || !*text) return text;
  // A context is stored as "context\004text" (gettext's pgettext).
  const std::string key = std::string(context) + '\004' + text;
  const char* translated = dgettext(kTextDomain, key.c_str());
  // With no translation gettext returns the very pointer it was given. That one points into key,
  // which dies here and still holds the context, so the caller's text is returned instead.
  return translated == key.c_str() ? text : translated;
}

const char* TrN(const char* singular, const char* plural, unsigned long n) {
  return dngettext(kTextDomain, singular, plural, n);
}

namespace {

std::string FormatList(const char* format, va_list args) {
  va_list again;
  // The first vsnprintf uses up args; a second pass over a long text needs its own copy.
  va_copy(again, args);
  char small[512];
  const int n = vsnprintf(small, sizeof small, format, args);
  std::string text;
  if (n < 0) {
    text = format;
  } else if (static_cast<size_t>(n) < sizeof small) {
    text.assign(small, static_cast<size_t>(n));
  } else {
    // n leaves out the terminating zero: 511 characters still fit in small, while 512 come here,
    // get 513 bytes and are trimmed back to 512.
    text.resize(static_cast<size_t>(n) + 1);
    vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return text;
}

}  // namespace

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatList(format, args);
  va_end(args);
  return text;
}

std::string LoggedText(const char* format, ...) {
  // Each FormatList call consumes its list, hence two. The translated format must take the same
  // arguments in type and order as the English one.
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  LogString(FormatList(format, args) + "\n");
  std::string shown = FormatList(Tr(format), again);
  va_end(again);
  va_end(args);
  return shown;
}

SaidText Say(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  SaidText said;
  said.english = FormatList(format, args);
  said.shown = FormatList(Tr(format), again);
  va_end(again);
  va_end(args);
  return said;
}

namespace {

locale_t EnglishLocale() {
  // Created once on first use and kept for the life of the process, since threads may have it
  // installed.
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

}  // namespace

// uselocale acts on the calling thread, so the object must be destroyed on the thread that made
// it, nested ones in reverse order.
CEnglishTexts::CEnglishTexts() : m_previous(uselocale(EnglishLocale())) {}

CEnglishTexts::~CEnglishTexts() { uselocale(static_cast<locale_t>(m_previous)); }
