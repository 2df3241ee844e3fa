// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the window stays English for a user in Italy, Brazil or Mexico (its buttons, menus and
// questions), or speaks another language under the C locale.
#include <locale.h>

#include <QMenu>
#include <QToolButton>

#include <cstdlib>

#include "CatalogFile.h"
#include "MainWindowFixture.h"
#include "WindowDriver.h"
#include "gui/WindowLanguage.h"

namespace {

class WindowLanguageTest : public MainWindowTest {
 protected:
  // The window's language from LANG, with the build's catalogs.
  void Speak(const char* lang) {
    if (!m_saved) m_saved = std::string(getenv("ZARMO_LOCALE_DIR") ? getenv("ZARMO_LOCALE_DIR") : "");
    setenv("ZARMO_LOCALE_DIR", ZARMO_TEST_LOCALE_DIR, 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANGUAGE");
    setenv("LANG", lang, 1);
    SetUpWindowLanguage();
  }
  void TearDown() override {
    MainWindowTest::TearDown();
    if (m_saved) setenv("ZARMO_LOCALE_DIR", m_saved->c_str(), 1);
    setenv("LANG", "C", 1);
    SetUpWindowLanguage();
  }
  QStringList MenuTexts() {
    QStringList texts;
    for (QAction* action : m_window->findChild<QMenu*>("systemMenu")->actions())
      if (!action->isSeparator()) texts << action->text();
    return texts;
  }
  std::optional<std::string> m_saved;
};

struct Language {
  const char* lang;
  const char* catalog;  // the catalog that answers ("" for English): es for Mexican Spanish
};

const Language kLanguages[] = {
    {"it_IT.UTF-8", "it"},
    {"pt_BR.UTF-8", "pt_BR"},
    {"es_MX.UTF-8", "es"},
    {"C.UTF-8", ""},
};

// The texts looked for, in English and as the language's catalog has them.
struct Texts {
  std::string start, updates, platform, terms, caption, cancel;
};
Texts TextsIn(const Language& l) {
  CCatalogFile catalog;
  std::string error;
  const bool english = !*l.catalog;
  EXPECT_TRUE(english || catalog.Load(ZARMO_TEST_LOCALE_DIR, l.catalog, &error)) << error;
  auto tr = [&](const std::string& text) { return english ? text : TranslationOf(catalog, text); };
  // The terms' question, found by its first words: the whole text is the catalog's entry.
  const std::string terms = catalog.StartingWith("Zarmo copies recorder disks at your own risk").first;
  EXPECT_TRUE(english || !terms.empty()) << "the catalog has no terms text";
  return {tr("Start Copy"),
          tr("Check for updates..."),
          tr("XTV Platform"),
          english ? "Zarmo copies recorder disks at your own risk" : tr(terms),
          tr("Zarmo - Terms & Conditions of Use"),
          tr("&Cancel")};
}

TEST_F(WindowLanguageTest, StartButtonMenusAndTheTermsInTheUsersLanguage) {
  for (const Language& l : kLanguages) {
    SCOPED_TRACE(l.lang);
    locale_t made = newlocale(LC_ALL_MASK, l.lang, static_cast<locale_t>(nullptr));
    ASSERT_TRUE(made) << "the locale " << l.lang << " is missing: run scripts/install-deps.sh";
    freelocale(made);
    const Texts t = TextsIn(l);
    Speak(l.lang);
    WindowOptions options = Options();
    options.showTerms = true;
    Open(options);
    EXPECT_EQ(StartButton()->text().toStdString(), t.start);
    EXPECT_EQ(StartButton()->accessibleName().toStdString(), t.start);
    const QStringList menu = MenuTexts();
    EXPECT_TRUE(menu.contains(QString::fromStdString(t.updates))) << menu.join("|").toStdString();
    EXPECT_TRUE(menu.contains(QString::fromStdString(t.platform))) << menu.join("|").toStdString();
    // The first question, answered Cancel by its translated button: the window closes.
    QStringList buttons;
    CBoxAnswerer answerer([&](const QString&) {
      auto* box = qobject_cast<CQtMessageBox*>(QApplication::activeModalWidget());
      for (QPushButton* b : box->findChildren<QPushButton*>()) buttons << b->text();
      return IdCancel;
    });
    m_window->Start();
    ASSERT_TRUE(WaitUntil([&] { return !m_window->isVisible(); }));
    ASSERT_FALSE(answerer.Texts().isEmpty());
    EXPECT_TRUE(answerer.Texts().first().startsWith(QString::fromStdString(t.terms)))
        << answerer.Texts().first().toStdString() << "\n----\n" << t.terms;
    EXPECT_EQ(answerer.Titles().first().toStdString(), t.caption);
    EXPECT_TRUE(buttons.contains(QString::fromStdString(t.cancel))) << buttons.join("|").toStdString();
    m_window.reset();
  }
}

}  // namespace
