// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the command line ignores the user's language (or LANGUAGE), speaks a half-translated mix
// under the C locale, lets Mexican Spanish miss the Spanish catalog, or changes what scripts read
// (--json, exit statuses) with the language.
#include <gtest/gtest.h>

#include <locale.h>

#include <string>

#include "TestFiles.h"
#include "FixtureDisk.h"
#include "xtvfs/XtvDrive.h"

namespace {

const std::string kCli = std::string(ZARMO_BIN_DIR) + "/zarmo-cli";

// The locales the language tests run under; scripts/install-deps.sh makes them.
bool LocaleExists(const char* name) {
  locale_t l = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
  if (l) freelocale(l);
  return l != nullptr;
}

class CliLanguage : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"it_IT.UTF-8", "pt_BR.UTF-8", "es_MX.UTF-8"})
      ASSERT_TRUE(LocaleExists(name)) << "the locale " << name << " is missing: run scripts/install-deps.sh";
    CXtvDrive drive;
    std::string error;
    ASSERT_TRUE(drive.CreateImageFile(m_dir.file("source.xtv")));
    ASSERT_TRUE(WriteFixtureDisk(drive, FixtureOptions(), &error, nullptr)) << error;
  }
  // zarmo-cli under the given locale variables, with the build's catalogs; stdout and stderr apart.
  int Run(const std::string& env, const std::string& args, std::string* out, std::string* err = nullptr) {
    const std::string errFile = m_dir.file("stderr");
    const int status = RunCommand("(cd " + m_dir.path() + " && env -u LC_ALL -u LC_MESSAGES -u LANGUAGE -u LANG " +
                                      env + " ZARMO_LOCALE_DIR=" + ZARMO_TEST_LOCALE_DIR + " ZARMO_LOG_DIR=" +
                                      m_dir.path() + " " + kCli + " " + args + " </dev/null 2>" + errFile + ")",
                                  out);
    if (err) *err = ReadWholeFile(errFile);
    return status;
  }
  TempDir m_dir;
};

struct Language {
  const char* env;
  const char* usage;         // the usage error's two lines
  const char* confirmation;  // the start of the backup's confirmation
  const char* pressOk;
  const char* cancelled;     // the answer taken without a terminal, and the refusal
};

// Italian, Brazilian Portuguese, and Mexican Spanish from the Spanish catalog; LANGUAGE picks a
// language over LANG as the C library does.
const Language kLanguages[] = {
    {"LANG=it_IT.UTF-8", "zarmo-cli: comando sconosciuto 'frobnicate'\nProva 'zarmo-cli --help'\n",
     "Stai per salvare il disco del decoder ", "Premi OK per iniziare, o Annulla per fermarti senza scrivere nulla.",
     "-> Annulla"},
    {"LANG=pt_BR.UTF-8", "zarmo-cli: comando desconhecido 'frobnicate'\nTente 'zarmo-cli --help'\n",
     "Você está prestes a fazer o backup do disco do receptor ",
     "Clique em OK para começar, ou em Cancelar para parar sem gravar nada.", "-> Cancelar"},
    {"LANG=es_MX.UTF-8", "zarmo-cli: comando desconocido 'frobnicate'\nPruebe 'zarmo-cli --help'\n",
     "Está a punto de respaldar el disco del grabador ",
     "Presione Aceptar para empezar, o Cancelar para detenerse sin escribir nada.", "-> Cancelar"},
    {"LANG=pt_BR.UTF-8 LANGUAGE=it", "zarmo-cli: comando sconosciuto 'frobnicate'\nProva 'zarmo-cli --help'\n",
     "Stai per salvare il disco del decoder ", "Premi OK per iniziare, o Annulla per fermarti senza scrivere nulla.",
     "-> Annulla"},
};

TEST_F(CliLanguage, UsageErrorAndConfirmationInTheUsersLanguage) {
  std::string out, err;
  for (const Language& l : kLanguages) {
    SCOPED_TRACE(l.env);
    EXPECT_EQ(Run(l.env, "frobnicate", &out, &err), 2);
    EXPECT_EQ(err, l.usage);
    // Declined without a terminal: the confirmation is shown, nothing is written, and the status is 3.
    EXPECT_EQ(Run(l.env, "copy source.xtv backup.xtv", &out, &err), 3) << err;
    EXPECT_NE(err.find(std::string(l.confirmation) + "source.xtv\n"), std::string::npos) << err;
    EXPECT_NE(err.find(l.pressOk), std::string::npos) << err;
    EXPECT_NE(err.find(l.cancelled), std::string::npos) << err;
    EXPECT_EQ(ReadWholeFile(m_dir.file("backup.xtv")), "");
  }
}

// Under the C locale everything is English, LANGUAGE or not; so is a language without a catalog.
TEST_F(CliLanguage, CAndLanguagesWithoutACatalogStayEnglish) {
  std::string out, err;
  for (const char* env : {"LANG=C", "LANG=C LANGUAGE=it", "LC_ALL=C LANG=it_IT.UTF-8", "LANG=C.UTF-8", ""}) {
    SCOPED_TRACE(env);
    EXPECT_EQ(Run(env, "frobnicate", &out, &err), 2);
    EXPECT_EQ(err, "zarmo-cli: unknown command 'frobnicate'\nTry 'zarmo-cli --help'\n");
    EXPECT_EQ(Run(env, "copy source.xtv backup.xtv", &out, &err), 3);
    EXPECT_NE(err.find("You are about to back up the recorder disk source.xtv\ninto the new image file "), std::string::npos)
        << err;
    EXPECT_NE(err.find("Press OK to begin, or Cancel to stop without writing anything.\n-> Cancel"), std::string::npos)
        << err;
  }
}

// What scripts read is the same in every language: the JSON, byte for byte, and the exit statuses.
// The platform is given: without it the country in LANG picks the one tried first.
TEST_F(CliLanguage, JsonAndExitStatusesDoNotChangeWithTheLanguage) {
  const char* commands[] = {"info --json source.xtv -p 0", "list --json source.xtv -p 0", "list source.xtv --platform 9",
                            "info missing.xtv", "copy source.xtv backup.xtv", "frobnicate", "--version"};
  for (const char* args : commands) {
    SCOPED_TRACE(args);
    std::string english, englishErr;
    const int status = Run("LANG=C", args, &english, &englishErr);
    for (const Language& l : kLanguages) {
      std::string out;
      EXPECT_EQ(Run(l.env, args, &out), status) << l.env;
      if (std::string(args).find("--json") != std::string::npos || std::string(args) == "--version")
        EXPECT_EQ(out, english) << l.env;
    }
  }
  // JSON mode makes the command's messages English too: a failure reads as it does for scripts anywhere.
  std::string out, err, englishErr;
  Run("LANG=C", "info --json missing.xtv", &out, &englishErr);
  Run("LANG=it_IT.UTF-8", "info --json missing.xtv", &out, &err);
  EXPECT_EQ(err, englishErr);
  EXPECT_NE(err.find("cannot open"), std::string::npos) << err;
}

}  // namespace
