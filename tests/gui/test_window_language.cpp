// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the window stays English for a user in Italy, Brazil or Mexico (its buttons, menus and
// questions), or speaks another language under the C locale.
#include <locale.h>

#include <QMenu>
#include <QToolButton>

#include <cstdlib>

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
  const char* start;
  const char* updates;
  const char* platform;
  const char* terms;    // the start of the terms' question
  const char* caption;  // its caption
  const char* cancel;   // its Cancel button
};

const Language kLanguages[] = {
    {"it_IT.UTF-8", "Avvia copia", "Cerca aggiornamenti...", "Piattaforma XTV", "Zarmo copia i dischi dei decoder",
     "Zarmo - Termini e condizioni d'uso", "&Annulla"},
    {"pt_BR.UTF-8", "Iniciar cópia", "Procurar atualizações...", "Plataforma XTV", "O Zarmo copia discos de receptores",
     "Zarmo - Termos e condições de uso", "&Cancelar"},
    {"es_MX.UTF-8", "Iniciar copia", "Buscar actualizaciones...", "Plataforma XTV",
     "Zarmo copia discos de grabadores", "Zarmo - Términos y condiciones de uso", "&Cancelar"},
    {"C.UTF-8", "Start Copy", "Check for updates...", "XTV Platform", "Zarmo copies recorder disks at your own risk",
     "Zarmo - Terms & Conditions of Use", "&Cancel"},
};

TEST_F(WindowLanguageTest, StartButtonMenusAndTheTermsInTheUsersLanguage) {
  for (const Language& l : kLanguages) {
    SCOPED_TRACE(l.lang);
    locale_t made = newlocale(LC_ALL_MASK, l.lang, static_cast<locale_t>(nullptr));
    ASSERT_TRUE(made) << "the locale " << l.lang << " is missing: run scripts/install-deps.sh";
    freelocale(made);
    Speak(l.lang);
    WindowOptions options = Options();
    options.showTerms = true;
    Open(options);
    EXPECT_EQ(StartButton()->text().toStdString(), l.start);
    EXPECT_EQ(StartButton()->accessibleName().toStdString(), l.start);
    const QStringList menu = MenuTexts();
    EXPECT_TRUE(menu.contains(QString::fromUtf8(l.updates))) << menu.join("|").toStdString();
    EXPECT_TRUE(menu.contains(QString::fromUtf8(l.platform))) << menu.join("|").toStdString();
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
    EXPECT_TRUE(answerer.Texts().first().startsWith(QString::fromUtf8(l.terms))) << answerer.Texts().first().toStdString();
    EXPECT_EQ(answerer.Titles().first().toStdString(), l.caption);
    EXPECT_TRUE(buttons.contains(QString::fromUtf8(l.cancel))) << buttons.join("|").toStdString();
    m_window.reset();
  }
}

}  // namespace
