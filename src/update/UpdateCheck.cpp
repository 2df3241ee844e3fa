// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/UpdateCheck.h"

#include "app/DesktopUser.h"
#include "job/Job.h"
#include "app/Paths.h"
#include "app/Language.h"
#include "app/RunLog.h"
#include "app/Settings.h"
#include "app/Utilities.h"
#include "app/WorkerTask.h"
#include "update/PadFile.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Reads the update settings, builds a configuration from them and carries an update from the
// version check to the started installer. CheckForUpdates drives the sequence: clean up old
// downloads, fetch and compare the PAD, ask the user, download, verify the signature, hand over.
// The order matters, as the installer gets a package only after its signature has verified. Folder
// locks link this code to the installer's watcher: CFolderLock marks a download as in use, and
// RemoveAbandonedUpdateDownloads deletes only folders it can lock exclusively.
const char kUpdateSection[] = "Update";
// N_ only marks the text for translation; the translation itself happens where it is shown,
// through Tr.
const char kNotVerifiedText[] = N_("The downloaded update could not be verified and was deleted.");

namespace {

void Pause(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The package's name from its URL, reduced to characters that are safe in a file name.
std::string PackageFileName(const std::string& url) {
  std::string name;
  for (char c : UrlFileName(url))
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
        c == '-' || c == '+')
      name += c;
  // Leading dots go, so the name cannot be "." or ".." or a hidden file. "..a b.deb" ends as
  // "ab.deb"; a name of dots alone becomes empty and takes the fallback.
  name.erase(0, name.find_first_not_of('.'));
  return name.empty() ? "zarmo-update" : name;
}

// Used both to make the folders and to find abandoned ones: folders made under another prefix
// would not be cleaned up.
const char kDownloadFolderPrefix[] = "zarmo-update-";

// The download folder's shared lock, taken when it is made and kept while this process may use the
// download; the installer's watcher keeps one of its own until the installer has ended
// (CCommandInstaller). A folder nobody holds was left behind.
class CFolderLock {
 public:
  explicit CFolderLock(const std::string& folder) {
    CUserFileAccess asUser;
    if (asUser.Ok()) m_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Does not wait: if a clean-up already holds the folder exclusively, the lock counts as not
    // held and CheckForUpdates gives up on this folder.
    if (m_fd >= 0 && flock(m_fd, LOCK_SH | LOCK_NB) != 0) {
      close(m_fd);
      m_fd = -1;
    }
  }
  ~CFolderLock() {
    if (m_fd >= 0) close(m_fd);
  }
  // A copy would close the same descriptor a second time.
  CFolderLock(const CFolderLock&) = delete;
  CFolderLock& operator=(const CFolderLock&) = delete;
  bool Held() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

void RemoveDownload(const std::string& folder, const std::string& path) {
  CUserFileAccess asUser;
  // A file already gone is no error: after a failed installer, its watcher may have removed the
  // package first.
  if (!path.empty() && unlink(path.c_str()) != 0 && errno != ENOENT)
    LogPrintf("Could not delete %s (%s)\n", path.c_str(), FormatSystemError(errno).c_str());
  // The file has to go first, as rmdir removes only an empty folder.
  if (!folder.empty()) rmdir(folder.c_str());
}

}  // namespace

UpdateSettings ReadUpdateSettings() {
  UpdateSettings s;
  // Read the same way in both cases: it decides only whether to check at start-up, not where to
  // look or what to run.
  s.checkAtStartup = GetSettingInt(kUpdateSection, "CheckAtStartup", -1);
  if (FindDesktopUser().ForAnother()) {
    // As root on someone's behalf, where to look, which keys to trust and what to run come only from
    // root's own file: the user's file could name the user's server, key and command.
    s.server = GetSystemSettingString(kUpdateSection, "Server", "");
    s.testKeys = GetSystemSettingString(kUpdateSection, "TestKeys", "");
    s.installerCommand = GetSystemSettingString(kUpdateSection, "InstallerCommand", "");
    return s;
  }
  s.server = GetSettingString(kUpdateSection, "Server", "");
  s.testKeys = GetSettingString(kUpdateSection, "TestKeys", "");
  s.installerCommand = GetSettingString(kUpdateSection, "InstallerCommand", "");
  return s;
}

std::string UpdateSettingsFile() {
  // Has to make the same choice as ReadUpdateSettings, or it would name a file the settings were
  // not read from.
  return FindDesktopUser().ForAnother() ? GetSystemSettingsFile() : GetSettingsFile();
}

bool PadUrlFromServer(const std::string& server, std::string* url, bool* plainHttp) {
  url->clear();
  *plainHttp = false;
  if (server.empty()) {
    LogPrintf("Update check: no update server is set\n");
    return false;
  }
  std::string base = server;
  size_t scheme = base.find("://");
  if (scheme == std::string::npos) {
    base = "https://" + base;
  } else {
    std::string name = base.substr(0, scheme);
    for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (name == "http") *plainHttp = true;
    else if (name != "https") {
      LogPrintf("Update check: the update server %s is neither https:// nor http://\n", server.c_str());
      return false;
    }
  }
  while (!base.empty() && base.back() == '/') base.pop_back();
  *url = base + "/pad/zr_latest.xml";
  if (UrlHost(*url).empty()) {
    LogPrintf("Update check: the update server %s is not an address\n", server.c_str());
    // A failed call leaves the address empty, which CheckForUpdates answers with NoServer.
    url->clear();
    return false;
  }
  return true;
}

StartupCheck GetStartupCheck() {
  UpdateSettings s = ReadUpdateSettings();
  // Tested first, so the user is not asked about a check that has no server to go to.
  if (s.server.empty()) return StartupCheck::NoServer;
  if (s.checkAtStartup < 0) return StartupCheck::Ask;
  return s.checkAtStartup ? StartupCheck::Check : StartupCheck::Skip;
}

bool SetCheckAtStartup(bool check) { return WriteSettingInt(kUpdateSection, "CheckAtStartup", check ? 1 : 0); }

bool MakeUpdateConfig(const UpdateSettings& settings, UpdateConfig* config) {
  *config = UpdateConfig();
  bool plainHttp = false;
  if (!PadUrlFromServer(settings.server, &config->padUrl, &plainHttp)) return false;
  config->currentVersion = GetProgramVersion();
  config->padLimits.totalSeconds = 60;
  config->padLimits.maxBytes = kMaxPadBytes;
  config->padLimits.allowPlainHttp = plainHttp;
  config->downloadLimits.stallSeconds = 60;
  config->downloadLimits.maxBytes = kMaxDownloadBytes;
  config->downloadLimits.allowPlainHttp = plainHttp;
  config->keys.push_back(BuiltInUpdateKey());
  // Test keys are added to the built-in key and do not replace it.
  for (const UpdatePublicKey& key : ParseUpdateKeys(settings.testKeys)) config->keys.push_back(key);
  config->downloadParent = UpdateDownloadParent();
  return true;
}

int GetPadVersionInfo(CWorkerTask& task, const UpdateConfig& config, PadVersionInfo* info) {
  *info = PadVersionInfo();
  LogPrintf("Version checking...\n");
  info->currentVersion = config.currentVersion;
  LogPrintf("Current Version = %s\n", info->currentVersion.c_str());
  std::string text;
  if (!DownloadText(config.padUrl, config.padLimits, [&task] { return task.StopRequested(); }, &text)) {
    LogPrintf("PAD ERROR: Unable to download file\n");
    return -1;
  }
  PadRelease release;
  if (!ParsePad(text, &release)) return -1;
  info->newVersion = release.newVersion;
  info->releaseNotes = release.releaseNotes;
  info->downloadUrl = release.downloadUrl;
  // IsNewerVersion would also say no here; the separate test puts the reason in the log.
  if (ParseVersion(info->currentVersion).count == 0) {
    LogPrintf("Own version '%s' cannot be read: no update is offered\n", info->currentVersion.c_str());
    return 0;
  }
  return IsNewerVersion(info->currentVersion, info->newVersion) ? 1 : 0;
}

bool UpdateOutcomeSucceeded(UpdateOutcome outcome) {
  // Outcomes such as Busy or Declined are not errors. A newly added outcome counts as a success
  // unless it is excluded here.
  return outcome != UpdateOutcome::Failed && outcome != UpdateOutcome::NotVerified;
}

std::string FormatByteSize(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  static const char* units[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  // TB is the last unit, so larger sizes just grow in number: 2048 TB stays 2048 TB.
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  // Three significant digits, cut rather than rounded: 1.45 MB, 14.5 MB, 145 MB.
  char text[32];
  // The cast to int does the cutting: 2047 bytes are 1.999 KB, cut to 199 hundredths and shown as
  // 1.99 KB, where rounding would show 2.00 KB.
  if (value < 10) snprintf(text, sizeof text, "%.2f %s", static_cast<int>(value * 100) / 100.0, units[unit]);
  else if (value < 100) snprintf(text, sizeof text, "%.1f %s", static_cast<int>(value * 10) / 10.0, units[unit]);
  else snprintf(text, sizeof text, "%d %s", static_cast<int>(value), units[unit]);
  return text;
}

UpdateOutcome CheckForUpdates(CWorkerTask& task, const UpdateConfig& config, IUpdatePrompt& prompt,
                              IInstallerLauncher& installer, std::string* package) {
  if (package) package->clear();
  if (config.padUrl.empty()) {
    LogPrintf("Update check: no update server is set\n");
    return UpdateOutcome::NoServer;
  }
  // Done before the test for running jobs, so old downloads are cleared even when the check itself
  // cannot go on.
  RemoveAbandonedUpdateDownloads(config.downloadParent);
  if (CJob::RunningJobs() > 0) {
    LogPrintf("Update check not started: a job is running\n");
    return UpdateOutcome::Busy;
  }
  task.SetText(Tr("Checking for updates..."));
  task.SetProgress(0);
  PadVersionInfo info;
  int found = GetPadVersionInfo(task, config, &info);
  if (found < 0) {
    task.SetText(Tr("Error downloading PAD file"));
    task.SetProgress(100);
    Pause(config.pauseMs);
    return UpdateOutcome::Failed;
  }
  if (found == 0) {
    LogPrintf("No update required\n");
    task.SetText(Tr("You have the latest release"));
    task.SetProgress(100);
    Pause(config.pauseMs);
    return UpdateOutcome::NoUpdate;
  }
  LogPrintf("Update required\n");
  task.SetText(Tr("Update available..."));
  task.SetProgress(1);
  // A stop request is tested first, so a cancelled check does not bring up the question; it ends
  // as Declined.
  if (task.StopRequested() ||
      !prompt.OfferUpdate(info.currentVersion, info.newVersion, ReleaseNotesText(info.releaseNotes))) {
    LogPrintf("Update rejected\n");
    task.SetText(Tr("Update check complete"));
    task.SetProgress(100);
    Pause(config.pauseMs);
    return UpdateOutcome::Declined;
  }
  LogPrintf("Update accepted\n");

  // A new folder only this user can enter, so nobody can swap the package between its check and its use.
  if (!EnsureFolder(config.downloadParent)) {
    LogPrintf("Error downloading update: cannot make %s\n", config.downloadParent.c_str());
    return UpdateOutcome::Failed;
  }
  // Made with the desktop user's rights: the download is the user's, whose installer takes it.
  std::string folderTemplate = config.downloadParent + kDownloadFolderPrefix + "XXXXXX";
  std::string folder, path;
  int fd = -1;
  {
    CUserFileAccess asUser;
    // mkdtemp writes the final name over the XXXXXX in place and gives the folder mode 0700.
    if (!asUser.Ok() || !mkdtemp(folderTemplate.data())) {
      LogPrintf("Error downloading update: %s\n", FormatSystemError(asUser.Ok() ? errno : EPERM).c_str());
      return UpdateOutcome::Failed;
    }
    folder = folderTemplate;
    path = folder + "/" + PackageFileName(info.downloadUrl);
  }
  // Held until this function returns, so it overlaps the lock StartInstaller takes for the
  // watcher. A gap between the two would let another process's clean-up take the folder.
  const CFolderLock folderLock(folder);
  if (folderLock.Held()) {
    CUserFileAccess asUser;
    // O_EXCL insists on creating the file, so an existing entry of that name is refused. The
    // descriptor stays usable after the user's rights are given up, as access is checked at open.
    fd = asUser.Ok() ? open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) : -1;
  }
  if (fd < 0) {
    LogPrintf("Error downloading update: %s\n", FormatSystemError(errno).c_str());
    RemoveDownload(folder, "");
    return UpdateOutcome::Failed;
  }
  std::string lastText;
  auto stop = [&task] { return task.StopRequested(); };
  HttpResult got = HttpGet(
      info.downloadUrl, config.downloadLimits,
      [fd](const char* data, size_t size) {
        // write may take only part of the data, so the rest is offered again. An interrupted call
        // is repeated; another failure returns false to end the transfer.
        while (size > 0) {
          ssize_t n = write(fd, data, size);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) return false;
          data += n;
          size -= static_cast<size_t>(n);
        }
        return true;
      },
      stop,
      [&task, &lastText](uint64_t received, uint64_t total) {
        char text[160];
        int percent = 0;
        // A total of 0 means the size is unknown: no percentage is worked out, which also avoids a
        // division by zero. 50 MB of 200 MB gives 25.
        if (total) {
          percent = static_cast<int>(received * 100 / total);
          // TRANSLATORS: the bytes received, the package's size, and the percentage.
          snprintf(text, sizeof text, Tr("Downloaded %s of %s (%i%%)"), FormatByteSize(received).c_str(),
                   FormatByteSize(total).c_str(), percent);
        } else {
          snprintf(text, sizeof text, Tr("Downloaded %s (total size unknown)"), FormatByteSize(received).c_str());
        }
        // Many chunks arrive before the shown digits change, so the window is updated only when
        // the text differs.
        if (text == lastText) return;
        lastText = text;
        task.SetText(text);
        task.SetProgress(percent);
      });
  bool written = fsync(fd) == 0;
  // close stands on the left so that it runs even after a failed fsync; the other way round, the
  // descriptor would stay open.
  written = close(fd) == 0 && written;
  if (!got.ok() || !written) {
    LogPrintf("Error downloading update: %s\n",
              got.ok() ? FormatSystemError(errno).c_str() : got.message.c_str());
    RemoveDownload(folder, path);
    return UpdateOutcome::Failed;
  }
  LogPrintf("Update downloaded successfully\n");

  std::string signature;
  HttpLimits signatureLimits = config.downloadLimits;
  signatureLimits.maxBytes = kMaxSignatureBytes;
  HttpResult signed_ = HttpGet(info.downloadUrl + ".sig", signatureLimits,
                               [&signature](const char* data, size_t size) {
                                 signature.append(data, size);
                                 return true;
                               },
                               stop);
  // A stopped transfer says nothing about the package, so it ends as Failed and not as
  // NotVerified.
  if (signed_.error == HttpError::Stopped) {
    LogPrintf("Error downloading update: %s\n", signed_.message.c_str());
    RemoveDownload(folder, path);
    return UpdateOutcome::Failed;
  }
  // Stays false unless the signature arrived and verified: a missing signature is treated like a
  // wrong one.
  bool verified = false;
  if (signed_.ok()) {
    CUserFileAccess asUser;
    verified = asUser.Ok() && VerifyUpdateFile(path, signature, config.keys);
  }
  if (!verified) {
    LogPrintf("Error executing update: %s\n",
              signed_.ok() ? "the signature does not verify" : "no signature could be downloaded");
    RemoveDownload(folder, path);
    task.SetText(Tr(kNotVerifiedText));
    return UpdateOutcome::NotVerified;
  }
  // The installer replaces the program: never under a running job.
  if (CJob::RunningJobs() > 0) {
    LogPrintf("Update not started: a job is running\n");
    RemoveDownload(folder, path);
    return UpdateOutcome::Busy;
  }
  task.SetText(Tr("Starting installer..."));
  task.SetProgress(100);
  // After true the download has to stay, since the installer may still be reading it; its watcher
  // removes it later. After false it is removed here.
  if (!installer.StartInstaller(path)) {
    RemoveDownload(folder, path);
    return UpdateOutcome::Failed;
  }
  LogPrintf("Update started successfully\n");
  if (package) *package = path;
  return UpdateOutcome::InstallerStarted;
}

void RemoveAbandonedUpdateDownloads(const std::string& parent) {
  CUserFileAccess asUser;
  if (!asUser.Ok() || parent.empty()) return;
  DIR* dir = opendir(parent.c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name.compare(0, strlen(kDownloadFolderPrefix), kDownloadFolderPrefix) != 0) continue;
    // Opened relative to the parent and without following links, so a symbolic link with the
    // prefix is skipped.
    const int folder = openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) continue;
    // Held: a download or an installer's watcher still has it.
    if (flock(folder, LOCK_EX | LOCK_NB) != 0) {
      close(folder);
      continue;
    }
    // The package (a plain file) and the folder; anything else in it stays, and so does the folder.
    if (DIR* inner = fdopendir(dup(folder))) {
      while (dirent* f = readdir(inner)) {
        struct stat st {};
        // "." and ".." are directories and so fail the test for a plain file; links are judged as
        // links and stay.
        if (fstatat(folder, f->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
          unlinkat(folder, f->d_name, 0);
      }
      closedir(inner);
    }
    // Fails on a folder that is not empty, which is then kept without a log line.
    if (unlinkat(dirfd(dir), name.c_str(), AT_REMOVEDIR) == 0)
      LogPrintf("Removed %s%s, the download of an update whose installer's watcher ended before it\n", parent.c_str(),
                name.c_str());
    close(folder);
  }
  closedir(dir);
}
