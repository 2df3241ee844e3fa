// SPDX-License-Identifier: GPL-3.0-or-later
// The update dialog must show both versions and the notes and answer with the button pressed; the window's
// flow must ask before the first start-up check, report failures, and hand over only a verified package.
#include "app/Settings.h"
#include "app/WorkerTask.h"
#include "gui/UpdateDialog.h"
#include "gui/UpdateFlow.h"
#include "TestFiles.h"
#include "TestHttpServer.h"
#include "update/UpdateCheck.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <functional>

#include <sys/stat.h>

namespace {

// Acts on the next modal window of type T once it is shown (polled, given up after 10 s).
template <typename T>
void WhenModal(std::function<void(T*)> act, std::shared_ptr<bool> seen = nullptr) {
  // Call this before the exec() it should answer: exec() blocks the caller, and the timer then
  // fires inside the dialog's own event loop. On a timeout act is simply not called, so a test
  // that needs proof passes seen or checks a value act sets.
  auto* timer = new QTimer(qApp);
  auto* clock = new QElapsedTimer;
  clock->start();
  // Everything is captured by value because the lambda runs after WhenModal has returned.
  // References held inside act itself must still be valid when the window opens.
  QObject::connect(timer, &QTimer::timeout, timer, [timer, clock, act, seen] {
    // The cast gives null both for no modal window and for one of another type, so watchers for
    // different types can wait side by side.
    T* w = qobject_cast<T*>(QApplication::activeModalWidget());
    bool found = w && w->isVisible();
    if (!found && clock->elapsed() < 10000) return;
    // Stopped before act runs, since act may spin the event loop and a second tick would use the
    // deleted clock. The timer is the sender of the running signal, so it goes through
    // deleteLater.
    timer->stop();
    timer->deleteLater();
    delete clock;
    if (found) {
      if (seen) *seen = true;
      act(w);
    }
  });
  timer->start(20);
}

// Runs the callback on a worker while the UI thread keeps serving events, as the wait dialog does.
bool RunWithEvents(std::function<bool(CWorkerTask&)> callback, int* calls) {
  // Counted before the start, so a worker that fails to start is counted too.
  ++*calls;
  CWorkerTask task(std::move(callback));
  if (!task.Start()) return false;
  while (task.Running()) QApplication::processEvents(QEventLoop::AllEvents, 20);
  // Running() is already false here, so Wait() serves to fetch the result; anything other than
  // kSucceeded becomes false.
  return task.Wait() == CWorkerTask::kSucceeded;
}

}  // namespace

TEST(UpdateDialog, ShowsVersionsAndNotes) {
  CUpdateDialog dialog("1.2.0.8", "1.2.0.9", "Release notes:\nFaster copies.\nFixes.");
  EXPECT_EQ(dialog.windowTitle(), "Zarmo Update Available");
  EXPECT_EQ(dialog.CurrentVersionLabel()->text(), "Current version: 1.2.0.8");
  EXPECT_EQ(dialog.UpdatedVersionLabel()->text(), "Updated version: 1.2.0.9");
  EXPECT_EQ(dialog.ReleaseNotesEdit()->toPlainText(), "Release notes:\nFaster copies.\nFixes.");
  EXPECT_TRUE(dialog.ReleaseNotesEdit()->isReadOnly());
  EXPECT_EQ(dialog.NoThankYouButton()->text(), "No thank you");
  EXPECT_EQ(dialog.UpgradeButton()->text(), "Download && Upgrade Now!");  // one "&" on screen
  EXPECT_TRUE(dialog.UpgradeButton()->isDefault());
  bool advice = false;
  // The advice is looked up among the child labels by its exact text, so the test does not depend
  // on its place in the layout.
  for (QLabel* label : dialog.findChildren<QLabel*>())
    advice |= label->text() == "We recommend upgrading as the lastest version may contain important updates and fixes";
  EXPECT_TRUE(advice);
}

TEST(UpdateDialog, ResultsFollowTheButtons) {
  struct Case {
    const char* name;
    std::function<void(CUpdateDialog*)> act;
    // exec is the code QDialog::exec() returns and result is the dialog's own ModalResult(); they
    // are checked separately because callers can read either.
    int exec, result;
  } cases[] = {
      {"no thank you", [](CUpdateDialog* d) { QTest::mouseClick(d->NoThankYouButton(), Qt::LeftButton); },
       QDialog::Rejected, CUpdateDialog::kNoThankYou},
      {"upgrade", [](CUpdateDialog* d) { QTest::mouseClick(d->UpgradeButton(), Qt::LeftButton); }, QDialog::Accepted,
       CUpdateDialog::kUpgradeNow},
      {"escape", [](CUpdateDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, QDialog::Rejected,
       CUpdateDialog::kNoThankYou},
      {"enter presses the default", [](CUpdateDialog* d) { QTest::keyClick(d, Qt::Key_Return); }, QDialog::Accepted,
       CUpdateDialog::kUpgradeNow},
  };
  for (const Case& c : cases) {
    // A new dialog for each case, so no result carries over from the previous one.
    CUpdateDialog dialog("1.0.0.0", "2.0.0.0", "notes");
    WhenModal<CUpdateDialog>(c.act);
    EXPECT_EQ(dialog.exec(), c.exec) << c.name;
    EXPECT_EQ(dialog.ModalResult(), c.result) << c.name;
  }
}

class UpdateFlowTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    ASSERT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
    // pkexec and sudo set these to the invoking user's id; a test run started through either must
    // not pass that id on to the flow.
    unsetenv("PKEXEC_UID");
    unsetenv("SUDO_UID");
    mkdir(dir.file("runtime").c_str(), 0700);
    // Copied into a string before setenv, which may invalidate the pointer getenv returned.
    // TearDown reads an empty savedRuntime as "was not set".
    if (const char* runtime = getenv("XDG_RUNTIME_DIR")) savedRuntime = runtime;
    setenv("XDG_RUNTIME_DIR", dir.file("runtime").c_str(), 1);
    SetSettingsFile(dir.file("zarmo.conf"));
    script = dir.file("installer.sh");
    std::ofstream(script) << "#!/bin/sh\necho \"$@\" > '" << dir.file("installed") << "'\n";
    chmod(script.c_str(), 0755);
    UpdatePublicKey key;
    std::copy(std::begin(pk), std::end(pk), key.begin());
    // Registers the fresh public key, so that packages Serve signs with sk pass verification.
    WriteSettingString(kUpdateSection, "TestKeys", UpdateKeyHex(key));
    WriteSettingString(kUpdateSection, "InstallerCommand", script);
  }
  void TearDown() override {
    SetSettingsFile("");
    if (savedRuntime.empty()) unsetenv("XDG_RUNTIME_DIR");
    else setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
  }
  void Serve(const std::string& version, const std::string& data) {
    std::string url = server.base() + "/zarmo_" + version + "_amd64.deb";
    server.Set("/pad/zr_latest.xml",
               "<XML_DIZ_INFO><Program_Info><Program_Version>" + version +
                   "</Program_Version><Program_Change_Info>New things</Program_Change_Info></Program_Info><Web_Info>"
                   "<Download_URLs><Primary_Download_URL>" + url +
                   "</Primary_Download_URL></Download_URLs></Web_Info></XML_DIZ_INFO>");
    server.Set("/zarmo_" + version + "_amd64.deb", data);
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
    server.Set("/zarmo_" + version + "_amd64.deb.sig", sig);
  }
  // Counts worker runs in runs, so a test can tell a check that was never started from one that
  // failed.
  bool Run(bool atStartup) {
    return RunUpdateCheck(nullptr, atStartup, [this](std::function<bool(CWorkerTask&)> cb) {
      return RunWithEvents(std::move(cb), &runs);
    });
  }

  TestHttpServer server;
  TempDir dir;
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  std::string script, savedRuntime;
  int runs = 0;
};

// No "Server" setting is written and no watcher is armed: the flow must return before it opens a
// window or starts a worker.
TEST_F(UpdateFlowTest, StartupWithoutServerDoesNothing) {
  EXPECT_FALSE(Run(true));
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(UpdateFlowTest, FirstStartAsksOnceAndKeepsTheAnswer) {
  Serve("99.0.0.0", "package");
  WriteSettingString(kUpdateSection, "Server", server.base());
  auto asked = std::make_shared<bool>(false);
  WhenModal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::No)->click(); }, asked);
  EXPECT_FALSE(Run(true));
  EXPECT_TRUE(*asked);
  // The default of -1 separates an answer that was never stored from the stored 0.
  EXPECT_EQ(GetSettingInt(kUpdateSection, "CheckAtStartup", -1), 0);
  EXPECT_EQ(runs, 0);
  // Not asked again, and no check at start-up; the menu command still checks.
  EXPECT_FALSE(Run(true));
  EXPECT_EQ(runs, 0);
  // A stored 0 silences the start-up check only; Run(false) must still reach the dialog.
  WhenModal<CUpdateDialog>([](CUpdateDialog* d) { d->NoThankYouButton()->click(); });
  EXPECT_FALSE(Run(false));
  EXPECT_EQ(runs, 1);
  // Declining leaves the description as the sole request: neither package nor signature is
  // fetched.
  EXPECT_EQ(server.Requests(), std::vector<std::string>{"/pad/zr_latest.xml"});
}

TEST_F(UpdateFlowTest, AcceptedUpdateIsVerifiedAndHandedOver) {
  Serve("99.0.0.0", "package bytes");
  WriteSettingString(kUpdateSection, "Server", server.base());
  // Answers the start-up question in advance, so the update dialog is the window that opens.
  WriteSettingInt(kUpdateSection, "CheckAtStartup", 1);
  std::string shown;
  WhenModal<CUpdateDialog>([&shown](CUpdateDialog* d) {
    shown = d->UpdatedVersionLabel()->text().toStdString() + "|" + d->ReleaseNotesEdit()->toPlainText().toStdString();
    QTest::mouseClick(d->UpgradeButton(), Qt::LeftButton);
  });
  EXPECT_TRUE(Run(true));
  EXPECT_EQ(shown, "Updated version: 99.0.0.0|Release notes:\nNew things");
  std::string installed = ReadWholeFile(dir.file("installed"));
  // rfind with position 0 matches only at the start, so this is a prefix test: the installer must
  // get a path inside the private runtime directory.
  EXPECT_EQ(installed.rfind(dir.file("runtime") + "/zarmo-update-", 0), 0u) << installed;
}

TEST_F(UpdateFlowTest, FailuresAreReported) {
  WriteSettingString(kUpdateSection, "Server", server.base() + "/nothing-here");
  std::string text;
  WhenModal<QMessageBox>([&text](QMessageBox* box) {
    text = box->text().toStdString();
    box->accept();
  });
  EXPECT_FALSE(Run(false));
  EXPECT_EQ(text, "An error occurred while checking for and downloading updates.\n\n"
                  "Please check your internet connectivity and firewall settings.");
  // A package whose signature is wrong is deleted and said so.
  Serve("99.0.0.0", "package bytes");
  // 64 bytes is the right length for a signature, so it is the content that fails to verify and
  // not the size.
  server.Set("/zarmo_99.0.0.0_amd64.deb.sig", std::string(64, 'x'));
  WriteSettingString(kUpdateSection, "Server", server.base());
  WhenModal<CUpdateDialog>([](CUpdateDialog* d) { d->UpgradeButton()->click(); });
  // Armed together with the watcher above, before the single Run below. It ignores the update
  // dialog and waits for the message box; its ten seconds start here and so cover the download
  // too.
  WhenModal<QMessageBox>([&text](QMessageBox* box) {
    text = box->text().toStdString();
    box->accept();
  });
  EXPECT_FALSE(Run(false));
  EXPECT_EQ(text, kNotVerifiedText);
  // The script's echo writes at least a newline, so an empty result means the installer did not
  // run.
  EXPECT_EQ(ReadWholeFile(dir.file("installed")), "");
}
