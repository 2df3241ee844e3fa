// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/UpdateFlow.h"

#include "job/Job.h"
#include "app/RunLog.h"
#include "app/WorkerTask.h"
#include "gui/UpdateDialog.h"
#include "update/UpdateCheck.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// The update dialog shown on the UI thread for the worker. The worker waits for the answer, but gives
// up when a stop is requested, so a closing wait dialog never waits for it.
class CWindowUpdatePrompt : public IUpdatePrompt {
 public:
  // The parent is held through a QPointer, so a window destroyed before the question is shown
  // turns into a null parent instead of a dangling one.
  explicit CWindowUpdatePrompt(QWidget* parent) : m_parent(parent) {}
  // Must be called before OfferUpdate runs on a worker. Without a task the waiting loop there has
  // no stop request to look at and ends only with the user's answer.
  void SetTask(CWorkerTask* task) { m_task = task; }

  // Builds the question as a function that owns all it needs, runs it directly on the UI thread or
  // posts it there, and then waits on the shared Answer. A stop request while waiting counts as a
  // no.
  bool OfferUpdate(const std::string& current, const std::string& release, const std::string& notes) override {
    struct Answer {
      std::mutex mutex;
      std::condition_variable ready;
      bool done = false, upgrade = false;
      QPointer<CUpdateDialog> dialog;
    };
    // Shared, because the worker may return on a stop while the dialog is still open. The function
    // on the UI thread then still has a valid mutex and flags to write to.
    auto answer = std::make_shared<Answer>();
    QPointer<QWidget> parent = m_parent;
    // Captures copies, not references: the strings passed to OfferUpdate may be gone when a posted
    // question runs or ends.
    auto ask = [answer, parent, current, release, notes] {
      CUpdateDialog dialog(QString::fromStdString(current), QString::fromStdString(release),
                           QString::fromStdString(notes), parent);
      // Read and written on the UI thread only, so it needs no lock. It becomes null by itself
      // when the dialog leaves scope.
      answer->dialog = &dialog;
      bool upgrade = dialog.exec() == QDialog::Accepted && dialog.ModalResult() == CUpdateDialog::kUpgradeNow;
      // Locked only after exec() has returned; holding the mutex during the dialog would keep the
      // worker from waking up to look for a stop.
      std::lock_guard<std::mutex> lock(answer->mutex);
      answer->upgrade = upgrade;
      answer->done = true;
      answer->ready.notify_all();
    };
    // A queued call would never run while this thread sat waiting for it, so on the UI thread the
    // dialog is opened directly.
    if (QThread::currentThread() == qApp->thread()) {
      ask();
      return answer->upgrade;
    }
    QMetaObject::invokeMethod(qApp, ask, Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(answer->mutex);
    while (!answer->done) {
      // Posted after the question to the same receiver, the rejection is handled after the dialog
      // has opened, inside its event loop. If the user has answered meanwhile, the pointer is null
      // and nothing happens.
      if (m_task && m_task->StopRequested()) {
        // The wait dialog is closing: the question goes with it.
        QMetaObject::invokeMethod(qApp, [answer] { if (answer->dialog) answer->dialog->reject(); },
                                  Qt::QueuedConnection);
        return false;
      }
      // A stop request does not signal this condition, hence the time limit: the loop looks for
      // one about every 100 ms. The mutex is released during the wait, which lets the answer be
      // stored.
      answer->ready.wait_for(lock, std::chrono::milliseconds(100));
    }
    return answer->upgrade;
  }

 private:
  QPointer<QWidget> m_parent;
  CWorkerTask* m_task = nullptr;
};

// What the worker needs, kept alive by the worker itself in case it outlives the wait dialog.
struct CheckState {
  UpdateConfig config;
  std::unique_ptr<CWindowUpdatePrompt> prompt;
  std::unique_ptr<CCommandInstaller> installer;
  // Starts as Failed, so a check that never gets to run is reported as a failure. Atomic because
  // the worker writes it and the UI thread reads it.
  std::atomic<int> outcome{static_cast<int>(UpdateOutcome::Failed)};
};

}  // namespace

bool RunUpdateCheck(QWidget* parent, bool atStartup, const RunBehindWaitDialog& runBehindWaitDialog) {
  if (CJob::RunningJobs() > 0) {
    LogPrintf("Update check not started: a job is running\n");
    return false;
  }
  UpdateSettings settings = ReadUpdateSettings();
  // At start-up a missing server is only logged; the message box is for a user who chose the menu
  // command.
  if (settings.server.empty()) {
    LogPrintf("Update check: no update server is set\n");
    if (!atStartup)
      QMessageBox::information(parent, QStringLiteral("Zarmo"),
                               QApplication::translate("UpdateCheck", "No update server is set, so Zarmo cannot "
                                                                      "check for updates."));
    return false;
  }
  if (atStartup) {
    StartupCheck startup = GetStartupCheck();
    if (startup == StartupCheck::Ask) {
      QMessageBox box(QMessageBox::Question, QStringLiteral("Zarmo"),
                      QApplication::translate("UpdateCheck",
                                              "Should Zarmo check for a newer release every time it starts?\n\n"
                                              "It asks %1 for the release description and sends nothing else. "
                                              "\"Check for updates...\" in the window menu always works.")
                          .arg(QString::fromStdString(settings.server)),
                      QMessageBox::Yes | QMessageBox::No, parent);
      box.setDefaultButton(QMessageBox::Yes);
      // Any result other than Yes is stored as a no. After a Yes the function goes on and makes
      // the first check at once.
      bool check = box.exec() == QMessageBox::Yes;
      SetCheckAtStartup(check);
      LogPrintf("Update check at start-up: %s\n", check ? "yes" : "no");
      if (!check) return false;
    } else if (startup != StartupCheck::Check) {
      return false;
    }
  }
  auto state = std::make_shared<CheckState>();
  // An unusable configuration skips the worker through the && below; the outcome stays Failed and
  // the general error message appears.
  bool usable = MakeUpdateConfig(settings, &state->config);
  state->prompt = std::make_unique<CWindowUpdatePrompt>(parent);
  state->installer = std::make_unique<CCommandInstaller>(settings.installerCommand);
  // The callback holds its own reference to the state, so prompt, installer and configuration last
  // as long as the callback does.
  bool ok = usable && runBehindWaitDialog([state](CWorkerTask& task) {
    // Comes before the check, so that the prompt can already see a stop request when it offers the
    // update.
    state->prompt->SetTask(&task);
    UpdateOutcome outcome = CheckForUpdates(task, state->config, *state->prompt, *state->installer);
    state->outcome = static_cast<int>(outcome);
    return UpdateOutcomeSucceeded(outcome);
  });
  auto outcome = static_cast<UpdateOutcome>(state->outcome.load());
  // Other successful outcomes, those where no installer was started, show no message here and
  // return false, so the program keeps running.
  if (ok && outcome == UpdateOutcome::InstallerStarted) return true;
  if (!ok && outcome == UpdateOutcome::NotVerified) {
    QMessageBox::warning(parent, QStringLiteral("Zarmo"),
                         QApplication::translate("UpdateCheck", kNotVerifiedText));
  } else if (!ok) {
    QMessageBox::warning(parent, QStringLiteral("Zarmo"),
                         QApplication::translate("UpdateCheck",
                                                 "An error occurred while checking for and downloading updates.\n\n"
                                                 "Please check your internet connectivity and firewall settings."));
  }
  return false;
}
