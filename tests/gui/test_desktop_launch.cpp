// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: running as root, the program starts a browser or disk tool as root, hands a non-web address to a
// browser, or fails silently when no tool is installed.
#include "gui/HelpLauncher.h"

#include "CompanionTestUtil.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTextBrowser>

#include <unistd.h>

namespace {

// Each test gets its own fixture object, and with it a fresh folder of fake programs, so a run
// recorded in one test cannot satisfy or spoil another.
class DesktopLaunch : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running at all.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to start programs as another user";
  }
  FakePrograms fakes;
};

// Who the desktop user is comes from FindDesktopUser (tests/app/test_desktop_user.cpp), how a program
// starts as that user from SpawnProgram (tests/app/test_spawn.cpp); here, the window's hand-offs.
TEST_F(DesktopLaunch, ProgramsRunAsTheDesktopUserWithoutAShell) {
  fakes.Add("some-tool");
  ScopedEnv pkexec("PKEXEC_UID", "65534");
  // The fake folder comes first, so its program is found before an installed one of the same name.
  ScopedEnv path("PATH", (fakes.BinFolder() + ":/usr/bin:/bin").c_str());
  QString error;
  // A shell would replace the $(...) argument with the command's empty output. Finding it
  // unchanged in the recorded line shows that the arguments were passed on literally.
  ASSERT_TRUE(StartDesktopProgram("some-tool", {"one two", "$(touch /tmp/x)"}, &error)) << error.toStdString();
  EXPECT_EQ(fakes.WaitForRun("some-tool"), "65534 one two $(touch /tmp/x)");
  EXPECT_FALSE(StartDesktopProgram("no-such-tool-here", {}, &error));
  EXPECT_EQ(error, "no-such-tool-here is not installed.");
}

TEST_F(DesktopLaunch, WebAddressesOpenAsTheDesktopUser) {
  fakes.Add("xdg-open");
  ScopedEnv pkexec("PKEXEC_UID", "65534");
  ScopedEnv path("PATH", (fakes.BinFolder() + ":/usr/bin:/bin").c_str());
  EXPECT_TRUE(OpenWebAddress(nullptr, "https://zarmo.org/donate"));
  // The program runs on its own after the call returns, so its line is waited for. The line starts
  // with the user id set in PKEXEC_UID.
  EXPECT_EQ(fakes.WaitForRun("xdg-open"), "65534 https://zarmo.org/donate");
}

TEST_F(DesktopLaunch, RefusalsAreShownAndNothingStarts) {
  fakes.Add("xdg-open");
  ScopedEnv path("PATH", (fakes.BinFolder() + ":/usr/bin:/bin").c_str());
  struct Case {
    const char* pkexec;
    const char* address;
    const char* shown;
  };
  // The first two cases have a desktop user but an address that is not http or https. The third
  // has a web address but no user to open it as, so it is refused with a different reason.
  for (const Case& c :
       {Case{"65534", "file:///etc/shadow",
             "Unable to open URL file:///etc/shadow\nFile not found.\n\n"
             "Only web addresses (http and https) are opened."},
        Case{"65534", "--help", "Unable to open URL --help\nFile not found.\n\n"},
        Case{nullptr, "https://zarmo.org/",
             "Unable to open URL https://zarmo.org/\nAccess denied.\n\nZarmo runs as root"}}) {
    ScopedEnv pkexec("PKEXEC_UID", c.pkexec);
    // Removed as well, so that a test run started through sudo does not supply a desktop user in
    // the third case.
    ScopedEnv sudo("SUDO_UID", nullptr);
    QString shown;
    // Must exist before the call below, which does not return until its modal box is closed. The
    // box is answered from a timer that fires while it is open.
    AnswerModal answer([&](QWidget* w) {
      shown = MessageBoxText(w);
      w->close();
    });
    EXPECT_FALSE(OpenWebAddress(nullptr, c.address));
    EXPECT_TRUE(shown.startsWith(c.shown)) << shown.toStdString();
  }
  QApplication::processEvents();
  // The fake folder is shared by all three cases, so one check at the end covers them all.
  EXPECT_FALSE(fakes.Ran("xdg-open"));
}

TEST_F(DesktopLaunch, DiskManagementStartsTheFirstToolInstalled) {
  struct Case {
    std::vector<std::string> installed;
    const char* started;
  };
  // With both tools installed gnome-disks must win; with partitionmanager alone the search has to
  // go on to it.
  for (const Case& c : {Case{{"gnome-disks", "partitionmanager"}, "gnome-disks"},
                        Case{{"partitionmanager"}, "partitionmanager"}}) {
    // New for each case, so a line left by the first case cannot be taken for a run in the second.
    FakePrograms tools;
    for (const std::string& name : c.installed) tools.Add(name);
    ScopedEnv pkexec("PKEXEC_UID", "65534");
    // The path holds nothing but the fakes, so a disk tool installed on the machine is not found.
    ScopedEnv path("PATH", tools.BinFolder().c_str());
    OpenDiskManagement(nullptr);
    // The tool gets no arguments, so the line ends after the id and its space.
    EXPECT_EQ(tools.WaitForRun(c.started), "65534 ");
    for (const std::string& name : c.installed)
      if (name != c.started) {
        EXPECT_FALSE(tools.Ran(name));
      }
  }
}

TEST_F(DesktopLaunch, DiskManagementWithoutAToolNamesWhatToInstall) {
  // No fake was added, so this folder offers no tool to find.
  ScopedEnv path("PATH", fakes.BinFolder().c_str());
  QString shown;
  AnswerModal answer([&](QWidget* w) {
    shown = MessageBoxText(w);
    w->close();
  });
  OpenDiskManagement(nullptr);
  // This is the package that holds gnome-disks; the message has to name what to install, not the
  // command.
  EXPECT_TRUE(shown.contains("gnome-disk-utility")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("partitionmanager")) << shown.toStdString();
}

TEST_F(DesktopLaunch, HelpAsRootShowsInTheProgramsOwnViewer) {
  // Without the guide OpenHelp would show a modal box, and nothing here would close it, so the
  // test stops first.
  ASSERT_FALSE(HelpFilePath().isEmpty());
  fakes.Add("xdg-open");
  ScopedEnv pkexec("PKEXEC_UID", "65534");
  ScopedEnv path("PATH", (fakes.BinFolder() + ":/usr/bin:/bin").c_str());
  OpenHelp(nullptr);
  QWidget* viewer = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "helpViewer" && w->isVisible()) viewer = w;
  ASSERT_NE(viewer, nullptr);
  auto* browser = viewer->findChild<QTextBrowser*>("helpText");
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->documentTitle(), "Zarmo User Guide");
  EXPECT_TRUE(browser->toPlainText().contains("Zarmo runs as you, never as root."));
  EXPECT_FALSE(browser->accessibleName().isEmpty());
  viewer->close();
  QApplication::processEvents();
  EXPECT_FALSE(fakes.Ran("xdg-open"));
}

TEST_F(DesktopLaunch, MissingHelpIsReported) {
  TempDir empty;
  // Declared after the folder, so the variable is restored before the folder goes away.
  ScopedEnv data("ZARMO_DATA_DIR", empty.path().c_str());
  EXPECT_TRUE(HelpFilePath().isEmpty());
  QString shown;
  AnswerModal answer([&](QWidget* w) {
    shown = MessageBoxText(w);
    w->close();
  });
  OpenHelp(nullptr);
  EXPECT_TRUE(shown.startsWith("The user guide was not found in " + QString::fromStdString(empty.path())))
      << shown.toStdString();
}

}  // namespace
