// SPDX-License-Identifier: GPL-3.0-or-later
// zarmo-cli check-update: the update check of the window, on the terminal.
#include "app/Settings.h"
#include "app/WorkerTask.h"
#include "cli/Commands.h"
#include "cli/TerminalPrompt.h"
#include "update/UpdateCheck.h"
#include "uimodel/MessageBoxDialog.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

namespace {

// Runs the update check on a worker task while the calling thread waits for it and watches for
// Ctrl+C. The signal handler sets g_interrupted, and the wait loop passes it on as a stop request.
// The worker fills in the outcome and the package path, which are read after Wait and turned into
// a message and an exit status.
std::atomic<bool> g_interrupted{false};

// A handler may do very little, so it just sets the flag; RequestStop is called from the wait
// loop.
void OnInterrupt(int) { g_interrupted = true; }

// The update dialog as a terminal question; without --yes the default is to decline.
class CTerminalUpdatePrompt : public IUpdatePrompt {
 public:
  explicit CTerminalUpdatePrompt(bool yes) : m_yes(yes) {}
  bool OfferUpdate(const std::string& current, const std::string& release, const std::string& notes) override {
    printf(Tr("Current version: %s\nUpdated version: %s\n%s\n"), current.c_str(), release.c_str(), notes.c_str());
    // The box writes to standard error, so the buffered version text has to go out first to appear
    // above the question.
    fflush(stdout);
    if (m_yes) return true;
    CMessageBoxDialog box(Tr("We recommend upgrading as the lastest version may contain important updates and fixes\n\n"
                             "Download and upgrade now?"),
                          N_("Zarmo Update Available"), Mb::OkCancel | Mb::IconQuestion | Mb::DefButton2);
    // Anything but OK declines, including the button 0 of a box closed without an answer.
    return box.DoModal(RunPrompt()) == IdOk;
  }

 private:
  bool m_yes;
};

}  // namespace

int CmdCheckUpdate(const UpdateArgs& args) {
  const bool yes = args.yes;
  UpdateSettings settings = ReadUpdateSettings();
  // Replaces the server in this copy of the settings; nothing here writes it back.
  if (!args.server.empty()) settings.server = args.server;
  UpdateConfig config;
  if (!MakeUpdateConfig(settings, &config)) {
    if (settings.server.empty())
      fprintf(stderr, Tr("No update server is set (\"Server\" in section [Update] of %s).\n"), UpdateSettingsFile().c_str());
    else fprintf(stderr, Tr("The update server \"%s\" cannot be used.\n"), settings.server.c_str());
    // Having no server set is a valid state and exits with 0, whereas a server that is set but
    // unusable is an error.
    return settings.server.empty() ? 0 : 1;
  }
  CTerminalUpdatePrompt prompt(yes);
  CCommandInstaller installer(settings.installerCommand);
  // Starts as Failed, so a task that ends before storing an outcome is reported as a failure. The
  // task captures this and the objects around it by reference, so they are declared before it and
  // outlive it.
  UpdateOutcome outcome = UpdateOutcome::Failed;
  std::string package;
  CWorkerTask task(
      [&](CWorkerTask& t) {
        outcome = CheckForUpdates(t, config, prompt, installer, &package);
        return UpdateOutcomeSucceeded(outcome);
      },
      [](const std::string& text) { fprintf(stderr, "%s\n", text.c_str()); });
  // Cleared before the handler is installed, so that an interrupt arriving from then on is kept.
  g_interrupted = false;
  auto previous = signal(SIGINT, OnInterrupt);
  if (!task.Start()) return 1;
  // An interrupt is noticed within about 50 ms, and the request is repeated until the task ends.
  while (task.Running()) {
    if (g_interrupted) task.RequestStop();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  int result = task.Wait();
  signal(SIGINT, previous);
  // Tested before the outcome, which may still hold its initial Failed after a stop and would be
  // reported as an error.
  if (result == CWorkerTask::kStopped) {
    fputs(Tr("Update check stopped.\n"), stderr);
    return ExitStatus::Declined;
  }
  switch (outcome) {
    case UpdateOutcome::NoUpdate: printf(Tr("You have the latest release (%s).\n"), config.currentVersion.c_str()); return 0;
    case UpdateOutcome::Declined: fputs(Tr("Update not installed.\n"), stdout); return ExitStatus::Declined;
    case UpdateOutcome::InstallerStarted: printf(Tr("Installer started with %s\n"), package.c_str()); return 0;
    case UpdateOutcome::NotVerified: fprintf(stderr, "%s\n", Tr(kNotVerifiedText)); return 1;
    case UpdateOutcome::Busy: fputs(Tr("A job is running: no update now.\n"), stderr); return 1;
    case UpdateOutcome::NoServer: return 0;
    case UpdateOutcome::Failed: break;
  }
  fputs(Tr("The update check failed; the run log has the reason.\n"), stderr);
  return 1;
}
