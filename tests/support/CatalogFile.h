// SPDX-License-Identifier: GPL-3.0-or-later
// A compiled message catalog (LANG/LC_MESSAGES/zarmo.mo) read by the tests themselves, not through
// gettext: what a test expects a program to show in a language is the catalog's own translation,
// so the tests follow the translators' wording instead of copying it.
#pragma once

#include <map>
#include <string>
#include <vector>

class CCatalogFile {
 public:
  // Reads LOCALE_DIR/LANG/LC_MESSAGES/zarmo.mo; false (with *error) when it is missing or damaged.
  bool Load(const std::string& localeDir, const std::string& lang, std::string* error);
  // The translation of msgid (in context when one is given); "" when the catalog has none. A
  // plural entry is found by its singular and gives its first form.
  std::string Text(const std::string& msgid, const std::string& context = "") const;
  // The entry whose msgid starts with prefix (the first in the catalog's order): its msgid and msgstr,
  // both "" when there is none.
  std::pair<std::string, std::string> StartingWith(const std::string& prefix) const;
  size_t Size() const { return m_entries.size(); }

 private:
  std::map<std::string, std::string> m_entries;  // key: [context \x04] msgid [\0 plural]
};

// A printf format of strings filled in: each "%s" takes the next argument, "%N$s" the Nth, "%%" is "%".
std::string FillFormat(const std::string& format, const std::vector<std::string>& arguments);
// A button's caption without its accelerator mark ("&Annulla" -> "Annulla").
std::string WithoutAccelerator(std::string caption);
// The translation of msgid in catalog, failing the test when the catalog has none or the same
// English: the texts the language tests look for are ones every language has translated.
std::string TranslationOf(const CCatalogFile& catalog, const std::string& msgid, const std::string& context = "");
