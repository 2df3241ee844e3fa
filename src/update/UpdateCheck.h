// SPDX-License-Identifier: GPL-3.0-or-later
// The update check: the PAD fetch and comparison, the user's choice, the download into a private
// folder, the signature check and the hand-off to the package installer. Runs as a CWorkerTask callback;
// the front end answers the question through IUpdatePrompt.
#pragma once

#include "update/HttpFetch.h"
#include "update/InstallerHandOff.h"
#include "update/UpdateSignature.h"

#include <string>
#include <vector>

class CWorkerTask;

// Settings of section "Update": "Server" (the publisher's address, empty: no check), "CheckAtStartup"
// (-1 not asked yet, 0 no, 1 yes), "TestKeys" (extra public keys, hex), "InstallerCommand" (empty: the
// desktop's software installer).
extern const char kUpdateSection[];
struct UpdateSettings {
  std::string server;
  int checkAtStartup = -1;
  std::string testKeys;
  std::string installerCommand;
};
// As root on someone's behalf "Server", "TestKeys" and "InstallerCommand" come from root's own file
// (GetSystemSettingsFile), never from the user's.
UpdateSettings ReadUpdateSettings();
// The file those three settings come from.
std::string UpdateSettingsFile();

// The PAD address for a server setting: "https://" added when it names no scheme, "/pad/zr_latest.xml"
// appended. plainHttp tells whether the setting asked for http:// explicitly. False (logged) when the
// setting is empty or names another scheme.
bool PadUrlFromServer(const std::string& server, std::string* url, bool* plainHttp);

// What the start-up does: nothing without a server, ask once, then follow the answer.
enum class StartupCheck { NoServer, Ask, Skip, Check };
StartupCheck GetStartupCheck();
bool SetCheckAtStartup(bool check);

// Limits of the two transfers.
constexpr uint64_t kMaxPadBytes = 64 * 1024;
constexpr uint64_t kMaxDownloadBytes = 200ull * 1024 * 1024;
constexpr uint64_t kMaxSignatureBytes = 1024;

struct UpdateConfig {
  std::string padUrl;
  std::string currentVersion;
  HttpLimits padLimits, downloadLimits;
  std::vector<UpdatePublicKey> keys;
  std::string downloadParent;  // where the private download folder is made, ending in '/'
  int pauseMs = 250;           // how long a final text stays before the wait window closes
};
// The configuration from the settings: the PAD address, the program's version, the default limits, the
// built-in key plus the test keys, the download folder. False (logged) when no usable server is set.
bool MakeUpdateConfig(const UpdateSettings& settings, UpdateConfig* config);

struct PadVersionInfo {
  std::string currentVersion, newVersion, downloadUrl, releaseNotes;
};
// 1 update available, 0 no update, -1 failure (the reason logged).
int GetPadVersionInfo(CWorkerTask& task, const UpdateConfig& config, PadVersionInfo* info);

// The user's answer to an available update; called on the worker thread.
class IUpdatePrompt {
 public:
  virtual ~IUpdatePrompt() = default;
  // notes is ReleaseNotesText of the PAD's notes. True: download and upgrade now.
  virtual bool OfferUpdate(const std::string& currentVersion, const std::string& newVersion,
                           const std::string& notes) = 0;
};

enum class UpdateOutcome {
  NoServer,          // nothing configured: nothing done
  Busy,              // a job is running: nothing done
  Failed,            // PAD, download or installer failure (logged)
  NoUpdate,          // the latest release is installed
  Declined,          // the user said no
  NotVerified,       // the download's signature is missing or wrong: deleted
  InstallerStarted,  // the installer has the package: the program should end
};
// The wait dialog's result of an outcome: true for everything but Failed and NotVerified.
bool UpdateOutcomeSucceeded(UpdateOutcome outcome);
// The text shown for a download that did not verify.
extern const char kNotVerifiedText[];

// The whole check. package receives the verified package's path when the installer was started.
UpdateOutcome CheckForUpdates(CWorkerTask& task, const UpdateConfig& config, IUpdatePrompt& prompt,
                              IInstallerLauncher& installer, std::string* package = nullptr);

// "1.45 MB" and the like, for the download progress.
std::string FormatByteSize(uint64_t bytes);
// Removes the download folders in parent (UpdateConfig::downloadParent) that nobody uses any more:
// an update's download whose installer's watcher was ended before it (a folder's lock tells). Runs
// with the desktop user's rights; each removal is logged.
void RemoveAbandonedUpdateDownloads(const std::string& parent);
