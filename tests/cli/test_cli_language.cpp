// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the command line ignores the user's language (or LANGUAGE), speaks a half-translated mix
// under the C locale, lets Mexican Spanish miss the Spanish catalog, or changes what scripts read
// (--json, exit statuses) with the language.
#include <gtest/gtest.h>

#include <locale.h>

#include <string>

#include "CatalogFile.h"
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
  const char* catalog;  // the catalog that answers: es for Mexican Spanish, the LANGUAGE for both
};

// Italian, Brazilian Portuguese, and Mexican Spanish from the Spanish catalog; LANGUAGE picks a
// language over LANG as the C library does.
const Language kLanguages[] = {
    {"LANG=it_IT.UTF-8", "it"},
    {"LANG=pt_BR.UTF-8", "pt_BR"},
    {"LANG=es_MX.UTF-8", "es"},
    {"LANG=pt_BR.UTF-8 LANGUAGE=it", "it"},
};

TEST_F(CliLanguage, UsageErrorAndConfirmationInTheUsersLanguage) {
  std::string out, err;
  for (const Language& l : kLanguages) {
    SCOPED_TRACE(l.env);
    CCatalogFile catalog;
    std::string error;
    ASSERT_TRUE(catalog.Load(ZARMO_TEST_LOCALE_DIR, l.catalog, &error)) << error;
    auto tr = [&](const char* english) { return TranslationOf(catalog, english); };
    EXPECT_EQ(Run(l.env, "frobnicate", &out, &err), 2);
    EXPECT_EQ(err, "zarmo-cli: " + FillFormat(tr("unknown command '%s'"), {"frobnicate"}) + "\n" +
                       tr("Try 'zarmo-cli --help'") + "\n");
    // Declined without a terminal: the confirmation is shown, nothing is written, and the status is 3.
    EXPECT_EQ(Run(l.env, "copy source.xtv backup.xtv", &out, &err), 3) << err;
    const std::string confirmation =
        FillFormat(tr("You are about to back up the recorder disk %s\ninto the new image file %s."),
                   {"source.xtv", m_dir.file("backup.xtv")});
    EXPECT_NE(err.find(confirmation), std::string::npos) << confirmation << "\n----\n" << err;
    EXPECT_NE(err.find(tr("Press OK to begin, or Cancel to stop without writing anything.")), std::string::npos) << err;
    EXPECT_NE(err.find("-> " + WithoutAccelerator(tr("&Cancel"))), std::string::npos) << err;
    EXPECT_EQ(err.find("You are about to"), std::string::npos) << err;
    EXPECT_EQ(ReadWholeFile(m_dir.file("backup.xtv")), "");
  }
}

// A command's help lists all its options under the one translated heading, its help option too
// (which CLI11 makes before the heading is translated); no English type word follows an argument.
TEST_F(CliLanguage, ACommandsHelpHasOneTranslatedOptionsHeading) {
  for (const Language& l : kLanguages) {
    SCOPED_TRACE(l.env);
    CCatalogFile catalog;
    std::string error, out;
    ASSERT_TRUE(catalog.Load(ZARMO_TEST_LOCALE_DIR, l.catalog, &error)) << error;
    const std::string heading = "\n" + TranslationOf(catalog, "Options") + ":\n";
    ASSERT_EQ(Run(l.env, "info --help", &out), 0);
    const size_t at = out.find(heading);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find(heading, at + 1), std::string::npos) << out;
    EXPECT_EQ(out.find("\nOptions:\n"), std::string::npos) << out;
    EXPECT_NE(out.find("-h,--help", at), std::string::npos) << out;
    EXPECT_NE(out.find("-j,--json", at), std::string::npos) << out;
    ASSERT_EQ(Run(l.env, "copy --help", &out), 0);
    EXPECT_EQ(out.find("SOURCE TEXT"), std::string::npos) << out;
    EXPECT_NE(out.find("SOURCE " + TranslationOf(catalog, "REQUIRED")), std::string::npos) << out;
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
