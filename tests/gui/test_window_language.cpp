// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the window stays English for a user in Italy, Brazil or Mexico (its buttons, menus and
// questions), or speaks another language under the C locale.
#include <locale.h>

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QRegularExpression>
#include <QToolButton>

#include <cstdlib>

#include "CatalogFile.h"
#include "MainWindowFixture.h"
#include "WindowDriver.h"
#include "FixtureImage.h"
#include "gui/AboutDialog.h"
#include "gui/ConversionDialogWindow.h"
#include "gui/TipDialog.h"
#include "gui/UpdateDialog.h"
#include "gui/WindowLanguage.h"
#include "session/Session.h"
#include "xtvfs/XtvLayout.h"

namespace {

class WindowLanguageTest : public MainWindowTest {
 protected:
  // The window's language from LANG, with the build's catalogs (or those in catalogs).
  void Speak(const char* lang, const char* catalogs = ZARMO_TEST_LOCALE_DIR) {
    if (!m_saved) m_saved = std::string(getenv("ZARMO_LOCALE_DIR") ? getenv("ZARMO_LOCALE_DIR") : "");
    setenv("ZARMO_LOCALE_DIR", catalogs, 1);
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

// What a text shows outside the marks of the marked-English catalog (tests/i18n/pseudo_catalog.sh)
// that is a word: names, paths, numbers, acronyms and the product's name may stand there.
QString UnmarkedWords(QString text) {
  // The planner layouts' names (the boxes' own, "Italy MySky") are data, as a disk's name is.
  for (const XtvLayout& row : kXtvLayouts) text.remove(QString::fromUtf8(row.name));
  static const QRegularExpression marked(QStringLiteral("\u27E6[^\u27E6\u27E7]*\u27E7"));
  for (QString shorter = QString(text).remove(marked); shorter != text; shorter = QString(text).remove(marked))
    text = shorter;
  static const QRegularExpression data(QStringLiteral("[-./_:0-9+@'=%&]"));
  static const QRegularExpression word(QStringLiteral("^[A-Za-z]*[a-z][A-Za-z]*$"));
  QStringList words;
  for (QString w : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
    if (w.contains(data)) continue;
    w.remove(QRegularExpression(QStringLiteral("[()\\[\\],;\"!?]")));
    if (w.size() >= 3 && w.contains(word) && w != "Zarmo") words << w;
  }
  return words.join(' ');
}

// Every label, button, menu entry, tooltip, accessible name and description, title and question the
// window shows (opened, with a source, through a backup to an image file, and its dialogs) is marked
// for the catalogs: under a catalog that marks every text, none shows a word outside the marks.
TEST_F(WindowLanguageTest, EveryTextTheWindowShowsIsMarkedForTheCatalogs) {
  TempDir catalogs;
  ASSERT_EQ(RunCommand(std::string("bash " ZARMO_SOURCE_DIR "/tests/i18n/pseudo_catalog.sh " ZARMO_SOURCE_DIR " ") +
                       catalogs.path()),
            0);
  Speak("it_IT.UTF-8", catalogs.path().c_str());
  // A disk of the platform the window picks (Italy's, unless a test before saved another).
  FixtureOptions italian;
  while (kXtvLayouts[italian.layoutRow].PlatformType != static_cast<uint32_t>(CSession::LoadPlatform())) ++italian.layoutRow;
  WriteFixtureImage(m_dir.file("source.xtv"), italian);
  std::vector<std::string> unmarked;
  size_t texts = 0;
  auto note = [&](const QString& where, const QString& text) {
    if (text.isEmpty()) return;
    ++texts;
    const QString words = UnmarkedWords(text);
    if (!words.isEmpty()) unmarked.push_back(where.toStdString() + ": \"" + text.toStdString() + "\" (" + words.toStdString() + ")");
  };
  auto walk = [&](QWidget* top) {
    note(QStringLiteral("title"), top->windowTitle());
    for (QWidget* w : top->findChildren<QWidget*>()) {
      const QString name = QString(w->metaObject()->className()) + "#" + w->objectName();
      if (auto* b = qobject_cast<QAbstractButton*>(w)) note(name, b->text());
      if (auto* l = qobject_cast<QLabel*>(w)) note(name, l->text());
      if (auto* c = qobject_cast<QComboBox*>(w))
        for (int i = 0; i < c->count(); ++i) note(name, c->itemText(i));
      note(name + " tooltip", w->toolTip());
      note(name + " accessible name", w->accessibleName());
      note(name + " accessible description", w->accessibleDescription());
      for (QAction* a : w->actions()) {
        note(name + " action", a->text());
        note(name + " action tooltip", a->toolTip());
      }
    }
    for (QMenu* m : top->findChildren<QMenu*>())
      for (QAction* a : m->actions()) note("menu " + m->objectName(), a->text());
  };
  // Each question is walked while it is shown and answered OK (the backup's confirmation among them).
  CBoxAnswerer answerer([&](const QString&) {
    if (QWidget* box = QApplication::activeModalWidget()) walk(box);
    return IdOk;
  });
  Open();
  walk(m_window.get());
  StartWith(m_dir.file("source.xtv"));
  walk(m_window.get());
  m_window->ChooseDestinationImage(m_dir.file("backup.xtv"));
  walk(m_window.get());
  QTest::mouseClick(StartButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitForJobEnd());
  walk(m_window.get());
  for (const QString& text : answerer.Texts()) note(QStringLiteral("question"), text);
  for (const QString& title : answerer.Titles()) note(QStringLiteral("question's title"), title);
  {
    CAboutDialog about;
    walk(&about);
    CTipDialog tips;
    tips.show();
    walk(&tips);
    CUpdateDialog update("1.0", "2.0", "notes");
    walk(&update);
    CConversionDialogWindow conversion(nullptr, ByteOrderBig, kXtvLayouts[italian.layoutRow], 0);
    walk(&conversion);
  }
  EXPECT_GT(texts, 100u);  // the walk reached the window's texts
  EXPECT_GE(answerer.Texts().size(), 2) << "the backup's confirmation and its end were not asked";
  for (const std::string& line : unmarked) ADD_FAILURE() << "not marked: " << line;
}

}  // namespace
