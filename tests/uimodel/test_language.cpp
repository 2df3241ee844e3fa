// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a text shows in the wrong language (LANGUAGE ignored, es_MX without the Spanish catalog,
// a translation under the C locale), a plural or a context picks the wrong entry, the run log
// gets a translated line, a document is split differently from its catalog entries or loses its
// English where there is no translation, or a message box logs its translated caption.
#include <gtest/gtest.h>

#include <locale.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "LogCapture.h"
#include "app/Language.h"
#include "uimodel/DocumentTexts.h"
#include "uimodel/MessageBoxDialog.h"
#include "uimodel/TipDocument.h"

namespace {

// The process's language for the life of the object, from the build's catalogs; English again after.
class LanguageScope {
 public:
  LanguageScope(const char* lang, const char* language = nullptr) {
    m_saved = getenv("ZARMO_LOCALE_DIR") ? getenv("ZARMO_LOCALE_DIR") : "";
    setenv("ZARMO_LOCALE_DIR", ZARMO_TEST_LOCALE_DIR, 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", lang, 1);
    if (language) setenv("LANGUAGE", language, 1);
    else unsetenv("LANGUAGE");
    InitLanguage();
  }
  ~LanguageScope() {
    setenv("ZARMO_LOCALE_DIR", m_saved.c_str(), 1);
    unsetenv("LANGUAGE");
    setenv("LANG", "C", 1);
    InitLanguage();
  }

 private:
  std::string m_saved;
};

bool LocalesMade() {
  for (const char* name : {"it_IT.UTF-8", "pt_BR.UTF-8", "es_MX.UTF-8"}) {
    locale_t l = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
    if (!l) return false;
    freelocale(l);
  }
  return true;
}

TEST(Language, TheUsersLanguageFromTheEnvironmentWithItsFallbacks) {
  ASSERT_TRUE(LocalesMade()) << "the locales are missing: run scripts/install-deps.sh";
  struct Case {
    const char *lang, *language, *cancel, *textLanguage;
  } cases[] = {
      {"it_IT.UTF-8", nullptr, "&Annulla", "it"},
      {"pt_BR.UTF-8", nullptr, "&Cancelar", "pt_BR"},
      {"es_MX.UTF-8", nullptr, "&Cancelar", "es"},       // Mexican Spanish from the Spanish catalog
      {"pt_BR.UTF-8", "it:pt_BR", "&Annulla", "it"},     // LANGUAGE before LANG
      {"pt_BR.UTF-8", "fr:it", "&Annulla", "it"},        // the first language that has a catalog
      {"C", "it", "&Cancel", ""},                        // the C locale stays English
      {"C.UTF-8", nullptr, "&Cancel", ""},
      {"en_US.UTF-8", nullptr, "&Cancel", ""},           // no catalog (and here no locale): English
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + (c.language ? c.language : ""));
    LanguageScope scope(c.lang, c.language);
    EXPECT_STREQ(Tr("&Cancel"), c.cancel);
    EXPECT_EQ(TextLanguage(), c.textLanguage);
    // A text the catalog lacks is the English one itself, and "" is never the catalog's header.
    const char* missing = "A text no catalog has";
    EXPECT_EQ(Tr(missing), missing);
    EXPECT_STREQ(Tr(""), "");
  }
}

TEST(Language, PluralsContextsAndPlaceholders) {
  ASSERT_TRUE(LocalesMade());
  {
    LanguageScope italian("it_IT.UTF-8");
    EXPECT_EQ(Format(TrN("%zu recording\n", "%zu recordings\n", 1), size_t{1}), "1 registrazione\n");
    EXPECT_EQ(Format(TrN("%zu recording\n", "%zu recordings\n", 5), size_t{5}), "5 registrazioni\n");
    EXPECT_EQ(Format(Tr("unknown command '%s'"), "x"), "comando sconosciuto 'x'");
  }
  {
    LanguageScope spanish("es_MX.UTF-8");
    EXPECT_STREQ(TrCtx("byte order", "unknown"), "desconocido");
    // The same English under another context is another entry: without a translation, English.
    EXPECT_STREQ(TrCtx("a context without entries", "unknown"), "unknown");
  }
  // English plurals without a catalog.
  EXPECT_EQ(Format(TrN("%zu recording\n", "%zu recordings\n", 1), size_t{1}), "1 recording\n");
  EXPECT_EQ(Format(TrN("%zu recording\n", "%zu recordings\n", 0), size_t{0}), "0 recordings\n");
}

// The log's English while the user reads Italian: on this thread only, and through LoggedText.
TEST(Language, TheRunLogStaysEnglish) {
  ASSERT_TRUE(LocalesMade());
  LanguageScope italian("it_IT.UTF-8");
  LogCapture log;
  EXPECT_EQ(LoggedText("unknown command '%s'", "frobnicate"), "comando sconosciuto 'frobnicate'");
  EXPECT_TRUE(log.Has("unknown command 'frobnicate'\n")) << log.Text();
  EXPECT_FALSE(log.Has("sconosciuto")) << log.Text();

  std::atomic<bool> english{false}, checked{false};
  std::string otherThread;
  std::thread other([&] {
    while (!english) std::this_thread::yield();
    otherThread = Tr("&Cancel");
    checked = true;
  });
  {
    CEnglishTexts scope;
    EXPECT_STREQ(Tr("&Cancel"), "&Cancel");
    english = true;
    while (!checked) std::this_thread::yield();
  }
  other.join();
  EXPECT_EQ(otherThread, "&Annulla");
  EXPECT_STREQ(Tr("&Cancel"), "&Annulla");
  EXPECT_EQ(InEnglish([] { return std::string(Tr("&Cancel")); }), "&Cancel");
}

TEST(Language, MessageBoxesShowTranslatedCaptionsAndLogTheEnglish) {
  ASSERT_TRUE(LocalesMade());
  LanguageScope italian("it_IT.UTF-8");
  CMessageBoxDialog box("text", N_("Copy not started."), 0x1 /* OK, Cancel */);
  EXPECT_EQ(box.Caption(), "Copia non avviata.");
  EXPECT_EQ(box.LogCaption(), "Copy not started.");
  ASSERT_EQ(box.Buttons().size(), 2u);
  EXPECT_EQ(box.Buttons()[1].caption, "&Annulla");
  EXPECT_EQ(AccessKey(box.Buttons()[1].caption), 'a');
  LogCapture log;
  EXPECT_EQ(box.DoModal(nullptr), box.DefaultButton());
  EXPECT_TRUE(log.Has("\"Copy not started.\"")) << log.Text();
}

TEST(DocumentTexts, BlocksAreTheEntriesSingleSpacedWithTheirMarkup) {
  struct Case {
    const char* html;
    std::vector<std::string> texts;
  } cases[] = {
      {"<p>One\n  two <b>three</b>\n</p><P class=x>Four</P>", {"One two <b>three</b>", "Four"}},
      {"<title>T</title><h1>Head</h1><ul><li>Item <p>inside</p> it</li></ul>", {"T", "Head", "Item <p>inside</p> it"}},
      {"<pre>zarmo-cli drives</pre><style>p { x }</style><p>After</p>", {"After"}},
      {"<TD>Cell <br><br> two</TD><td>  </td><td>&middot;</td>", {"Cell <br><br> two"}},
      {"<param>not a block</param><pre2>x</pre2><p>Unclosed", {"Unclosed"}},
  };
  for (const Case& c : cases) EXPECT_EQ(DocumentTexts(c.html), c.texts) << c.html;
  EXPECT_EQ(SingleSpaced("  a \t b\n\nc  "), "a b c");
}

TEST(DocumentTexts, TheShippedDocumentsInItalian) {
  ASSERT_TRUE(LocalesMade());
  const std::string guide = ReadWholeFile(std::string(ZARMO_SOURCE_DATA) + "/help/index.html");
  ASSERT_FALSE(guide.empty());
  // English: the very same bytes.
  EXPECT_EQ(TranslateDocument(guide, ""), guide);
  LanguageScope italian("it_IT.UTF-8");
  const std::string translated = TranslateDocument(guide, TextLanguage());
  EXPECT_NE(translated.find("<title>Guida di Zarmo</title>"), std::string::npos);
  EXPECT_NE(translated.find("<h1>Guida di Zarmo</h1>"), std::string::npos);
  EXPECT_NE(translated.find("<html lang=\"it\">"), std::string::npos);
  EXPECT_NE(translated.find("<h2 id=\"window\">La finestra</h2>"), std::string::npos);
  // A paragraph without a translation keeps its English as written, line ends included.
  const std::string untranslated = "<p>A paragraph that no catalog\n  holds keeps its <b>English</b>.</p>\n";
  std::string withUntranslated = guide;
  const size_t end = withUntranslated.find("</body>");
  ASSERT_NE(end, std::string::npos);
  withUntranslated.insert(end, untranslated);
  EXPECT_NE(TranslateDocument(withUntranslated, TextLanguage()).find(untranslated), std::string::npos);

  // The tips: a translated cell, and the heading words stay for the dialog to translate.
  const std::string tips = ReadWholeFile(std::string(ZARMO_SOURCE_DATA) + "/tips/tips.html");
  CTipBook book(tips);
  bool found = false;
  ASSERT_TRUE(book.Start(1));
  for (int i = 0; i < book.CellCount() && !found; ++i, book.Next())
    found = book.Text().find("Hai collegato un disco dopo l'avvio di Zarmo?") == 0;
  EXPECT_TRUE(found);
  EXPECT_STREQ(book.HeadingText(), "Did You Know?");
}

}  // namespace
