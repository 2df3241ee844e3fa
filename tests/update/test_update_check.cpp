// SPDX-License-Identifier: GPL-3.0-or-later
// The update check against a real HTTP server: a wrong answer, a stalled or redirecting server, an
// oversized or unsigned download must never hang the check or reach the installer.
#include "TestHttpServer.h"
#include "job/Job.h"
#include "app/Settings.h"
#include "app/WorkerTask.h"
#include "support/LogCapture.h"
#include "support/TestFiles.h"
#include "update/UpdateCheck.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Version, address and notes go into the XML as they stand, without escaping, so a caller passes
// text that is already valid XML content. Tests also search the result for its closing tag to
// insert more in front of it.
std::string Pad(const std::string& version, const std::string& url, const std::string& notes = "Faster copies.") {
  return "<?xml version=\"1.0\"?>\n<XML_DIZ_INFO><Program_Info><Program_Version>" + version +
         "</Program_Version><Program_Change_Info>" + notes +
         "</Program_Change_Info></Program_Info><Web_Info><Download_URLs><Primary_Download_URL>" + url +
         "</Primary_Download_URL></Download_URLs></Web_Info></XML_DIZ_INFO>\n";
}

// Each instance makes a fresh random pair. The fixture's pair is the one listed in config.keys, so
// a second instance signs correctly but with a key the check does not accept.
struct KeyPair {
  UpdatePublicKey pk{};
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  KeyPair() {
    // libsodium must be initialised before a key is made. sodium_init returns 0 the first time, 1
    // when it was already done and -1 on failure, so the second and later pairs in one process
    // pass too.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk.data(), sk);
  }
  // Returns the raw detached signature, 64 bytes, which is also the content served as the .sig
  // file. The length pointer may be null because an Ed25519 signature has a fixed size.
  std::string Sign(const std::string& data) const {
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
    return sig;
  }
};

// Gives a fixed answer and keeps what it was asked. The fields have no lock: tests read them after
// Run has waited for the worker.
class RecordingPrompt : public IUpdatePrompt {
 public:
  explicit RecordingPrompt(bool answer) : m_answer(answer) {}
  bool OfferUpdate(const std::string& current, const std::string& release, const std::string& notes) override {
    ++calls;
    this->current = current;
    this->release = release;
    this->notes = notes;
    return m_answer;
  }
  int calls = 0;
  std::string current, release, notes;

 private:
  bool m_answer;
};

// Every file the names lists (recursively), to see what a check left behind.
std::string ListTree(const std::string& folder) {
  // With -mindepth 1 the folder itself is left out, so an empty folder gives an empty string,
  // which the tests compare against. The name stands in single quotes for the shell and must not
  // contain one.
  std::string out;
  RunCommand("find '" + folder + "' -mindepth 1 | sort", &out);
  return out;
}

// Each test gets its own server, temporary folder and key pair. SetUp points config at them, a
// test then adjusts config and the served answers, and Run performs the check with whatever config
// holds at that moment.
class UpdateCheckTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    // Under root these variables name the desktop user behind the process, and the installer would
    // be started as that user. Without them it runs as the user running the test, who owns the
    // temporary folder.
    unsetenv("PKEXEC_UID");
    unsetenv("SUDO_UID");
    // Settings written by a test land in the temporary folder instead of the settings of whoever
    // runs the tests.
    SetSettingsFile(dir.file("zarmo.conf"));
    mkdir(dir.file("downloads").c_str(), 0755);
    config.padUrl = server.base() + "/pad/zr_latest.xml";
    config.currentVersion = "1.2.0.8";
    config.padLimits.connectSeconds = 5;
    config.padLimits.stallSeconds = 5;
    config.padLimits.totalSeconds = 20;
    config.padLimits.maxBytes = kMaxPadBytes;
    // The test server speaks plain HTTP, so without this every request would be refused before it
    // is sent.
    config.padLimits.allowPlainHttp = true;
    // Copied after the pad limits are complete, so both sets differ in maxBytes alone. A test that
    // changes padLimits later does not change the download limits.
    config.downloadLimits = config.padLimits;
    config.downloadLimits.maxBytes = kMaxDownloadBytes;
    config.keys = {keys.pk};
    config.downloadParent = dir.file("downloads") + "/";
    config.pauseMs = 0;
    // The fake installer records its arguments and a copy of what it was handed.
    installerScript = dir.file("fake-installer.sh");
    // The temporary stream closes the file at the end of the statement; Linux refuses to execute a
    // file still open for writing. The script copies the package and notes its folder's mode while
    // it runs, because the download is removed once the installer has ended.
    std::ofstream(installerScript) << "#!/bin/sh\necho \"$@\" > '" << dir.file("installer-args")
                                   << "'\ncat \"$1\" > '" << dir.file("installer-copy") << "'\nstat -c %a \"$(dirname \"$1\")\" > '"
                                   << dir.file("installer-folder-mode") << "'\n";
    chmod(installerScript.c_str(), 0755);
  }
  // Runs before the fixture's members are destroyed, so the settings path is given up while the
  // temporary folder still exists.
  void TearDown() override { SetSettingsFile(""); }

  // Runs the whole check on a worker as the window does; texts shown are collected.
  UpdateOutcome Run(IUpdatePrompt& prompt, int stopAfterMs = -1) {
    // Written by the worker through a reference and read after Wait. The starting value makes a
    // task whose body did not run count as a failure.
    UpdateOutcome outcome = UpdateOutcome::Failed;
    CCommandInstaller installer(installerScript, 10);
    CWorkerTask task(
        [&](CWorkerTask& t) {
          outcome = CheckForUpdates(t, config, prompt, installer, &package);
          return UpdateOutcomeSucceeded(outcome);
        },
        [this](const std::string& text) {
          std::lock_guard<std::mutex> lock(textMutex);
          texts.push_back(text);
        });
    EXPECT_TRUE(task.Start());
    // A negative value means no stop. Otherwise the time counts from the start of the task, so 300
    // asks for the stop about 300 ms into the check.
    if (stopAfterMs >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(stopAfterMs));
      task.RequestStop();
    }
    // The task's function refers to locals of this method and to the caller's prompt, so the
    // worker must have finished before the method returns.
    task.Wait();
    return outcome;
  }
  // Matches a whole text, not a part of it. The list is not emptied between runs, so it covers all
  // runs of the test so far.
  bool Shown(const std::string& text) {
    std::lock_guard<std::mutex> lock(textMutex);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  // The fake installer's argument file is the evidence. It stays once written, so a test that
  // expects false has to ask before any run that installs.
  bool InstallerRan() { return access(dir.file("installer-args").c_str(), F_OK) == 0; }
  void ServeRelease(const std::string& version, const std::string& data, bool sign = true) {
    std::string url = server.base() + "/files/zarmo_" + version + "_amd64.deb";
    server.Set("/pad/zr_latest.xml", Pad(version, url));
    server.Set("/files/zarmo_" + version + "_amd64.deb", data);
    if (sign) server.Set("/files/zarmo_" + version + "_amd64.deb.sig", keys.Sign(data));
  }

  TestHttpServer server;
  TempDir dir;
  KeyPair keys;
  UpdateConfig config;
  std::string installerScript, package;
  std::mutex textMutex;
  std::vector<std::string> texts;
  LogCapture log;
};

// Bytes start 7, 138, 13 (269 less 256). As 131 is odd, each run of 256 bytes holds every byte
// value once, zeros and line ends included, so a copy that treats the data as text would differ.
std::string PackageData(size_t size) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  return data;
}

}  // namespace

// Parts compare as numbers, so 1.10 is newer than 1.9, and a Beta is older than the release of the
// same number. An empty current version gets no offer, even against 9.9.9.9.
TEST_F(UpdateCheckTest, VersionsDecideWhetherTheUpdateIsOffered) {
  struct Case {
    const char* current;
    const char* release;
    int expected;
  } cases[] = {{"1.2.0.8", "1.2.0.9", 1}, {"1.2.0.8", "1.2.0.8", 0}, {"1.2.0.8", "1.2.0.7", 0},
               {"1.2.0.8", "1.1.9.9", 0}, {"1.9.0.0", "1.10.0.0", 1}, {"1.2.0.8 Beta", "1.2.0.8", 1},
               {"", "9.9.9.9", 0}};
  for (const Case& c : cases) {
    server.Set("/pad/zr_latest.xml", Pad(c.release, server.base() + "/get.php?id=7"));
    config.currentVersion = c.current;
    // This task is not started; it serves as the context the call requires, and the request runs
    // on the test's own thread.
    CWorkerTask task(nullptr);
    PadVersionInfo info;
    EXPECT_EQ(GetPadVersionInfo(task, config, &info), c.expected) << c.current << " vs " << c.release;
    EXPECT_EQ(info.newVersion, c.release);
    // The address is filled in whether or not an update is due, and one that already has a query
    // gets the extra parameter joined with an ampersand.
    EXPECT_EQ(info.downloadUrl, server.base() + "/get.php?id=7&so=au");
  }
  // Only the request itself: no query, no cookie, no data about the machine.
  EXPECT_EQ(server.Requests().back(), "/pad/zr_latest.xml");
  std::string head = server.LastRequestHead();
  EXPECT_NE(head.find("User-Agent: Zarmo\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("Cookie"), std::string::npos) << head;
}

TEST_F(UpdateCheckTest, EqualAndOlderReleasesEndWithoutAQuestion) {
  for (const char* release : {"1.2.0.8", "1.0.0.0"}) {
    ServeRelease(release, "package");
    // This prompt would accept, so zero calls means the version comparison ended the check.
    RecordingPrompt prompt(true);
    EXPECT_EQ(Run(prompt), UpdateOutcome::NoUpdate);
    EXPECT_EQ(prompt.calls, 0);
    EXPECT_TRUE(Shown("You have the latest release"));
    EXPECT_TRUE(log.Has("No update required\n"));
  }
  EXPECT_FALSE(InstallerRan());
}

TEST_F(UpdateCheckTest, BrokenDocumentsFailTheCheck) {
  const std::string local = server.base() + "/files/a.deb";
  std::string big = Pad("9.9.9.9", local);
  // The filler is a comment inside the root element, so the document stays well formed and
  // announces a newer version. Its size is the one reason to reject it: the filler alone is 65536
  // bytes, and the markup takes it over the cap.
  big.insert(big.find("</XML_DIZ_INFO>"), "<!--" + std::string(kMaxPadBytes, 'x') + "-->");
  struct Case {
    TestHttpServer::Answer answer;
    const char* logLine;
  } cases[] = {
      {{200, "<<< not XML"}, "PAD ERROR: XML parse error\n"},
      {{200, "<XML_DIZ_INFO><Program_Info><Program_Version>9.9.9.9</Program_Version></Program_Info><Web_Info>"
             "<Download_URLs><Primary_Download_URL>" + local + "</Primary_Download_URL></Download_URLs></Web_Info>"
             "</XML_DIZ_INFO>"},
       "PAD ERROR: Program_Change_Info not found\n"},
      {{200, "<XML_DIZ_INFO><Program_Info><Program_Version>9.9.9.9</Program_Version><Program_Change_Info/>"
             "</Program_Info></XML_DIZ_INFO>"},
       "PAD ERROR: Web_Info not found\n"},
      {{404, "gone"}, "HTTP ERROR: status 404"},
      {{200, big}, "HTTP ERROR: larger than 65536 bytes"},
      {{200, big, false}, "HTTP ERROR: larger than 65536 bytes"},  // no length: the cap holds while reading
  };
  for (const Case& c : cases) {
    server.Set("/pad/zr_latest.xml", c.answer);
    // Cleared for each case, so the expected line must come from this answer and not an earlier
    // one.
    log.Clear();
    RecordingPrompt prompt(true);
    EXPECT_EQ(Run(prompt), UpdateOutcome::Failed) << c.logLine;
    EXPECT_TRUE(log.Has(c.logLine)) << log.Text();
    EXPECT_EQ(prompt.calls, 0);
    EXPECT_TRUE(Shown("Error downloading PAD file"));
  }
}

TEST_F(UpdateCheckTest, StalledServerEndsByTimeoutAndSoonerByStop) {
  // The server stalls for two minutes: a check that ends well before that ended by its own timeout
  // or stop, however busy the machine.
  server.Set("/pad/zr_latest.xml", TestHttpServer::Answer{200, Pad("9.9.9.9", server.base() + "/files/a.deb"), true, "", 120000});
  config.padLimits.stallSeconds = 2;
  RecordingPrompt prompt(true);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(prompt), UpdateOutcome::Failed);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The lower bound shows that the check waited for its 2 second stall limit instead of failing at
  // once; half a second is left for timer differences.
  EXPECT_GE(seconds, 1.5);
  EXPECT_LT(seconds, 60);
  EXPECT_TRUE(log.Has("PAD ERROR: Unable to download file\n"));

  log.Clear();
  config.padLimits.stallSeconds = 30;
  start = std::chrono::steady_clock::now();
  Run(prompt, 300);
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 30);  // sooner than the 30 s stall timeout, by the stop
  // The total limit is still 20 seconds, so the elapsed time alone does not tell a stop from a
  // timeout. This line does.
  EXPECT_TRUE(log.Has("HTTP ERROR: stopped: ")) << log.Text();
  EXPECT_EQ(prompt.calls, 0);
}

TEST_F(UpdateCheckTest, RedirectsStayOnTheHost) {
  std::string other = "http://localhost:" + std::to_string(server.port());
  server.Set("/pad/real.xml", Pad("1.2.0.8", server.base() + "/files/a.deb"));
  server.Set("/pad/zr_latest.xml", TestHttpServer::Answer{302, "moved", true, server.base() + "/pad/real.xml"});
  CWorkerTask task(nullptr);
  PadVersionInfo info;
  // 0 means the document was read and is not newer; a failure gives -1. The redirect target holds
  // the current version, so 0 shows that it was reached.
  EXPECT_EQ(GetPadVersionInfo(task, config, &info), 0);
  EXPECT_EQ(server.Requests().back(), "/pad/real.xml");

  // The same server under another name is another host.
  server.Set("/pad/zr_latest.xml", TestHttpServer::Answer{301, "moved", true, other + "/pad/real.xml"});
  size_t before = server.Requests().size();
  EXPECT_EQ(GetPadVersionInfo(task, config, &info), -1);
  EXPECT_TRUE(log.Has("HTTP ERROR: redirect to another host refused: " + other + "/pad/real.xml\n")) << log.Text();
  // One more request is the redirecting one itself. Following it would have made two, since both
  // names lead to this server.
  EXPECT_EQ(server.Requests().size(), before + 1);

  // A redirect loop ends.
  server.Set("/pad/zr_latest.xml", TestHttpServer::Answer{302, "", true, "/pad/zr_latest.xml"});
  // The target is a path on the same host, so the host rule lets it through and the limit on the
  // number of redirects has to end it.
  EXPECT_EQ(GetPadVersionInfo(task, config, &info), -1);
  EXPECT_TRUE(log.Has("HTTP ERROR: too many redirects"));
}

TEST_F(UpdateCheckTest, PlainHttpOnlyWhenTheServerSettingSaysSo) {
  server.Set("/pad/zr_latest.xml", Pad("9.9.9.9", server.base() + "/files/a.deb"));
  config.padLimits.allowPlainHttp = false;
  CWorkerTask task(nullptr);
  PadVersionInfo info;
  EXPECT_EQ(GetPadVersionInfo(task, config, &info), -1);
  // The scheme is checked before connecting: not even the first request reaches the server.
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(log.Has("HTTP ERROR: scheme not allowed: "));
}

TEST_F(UpdateCheckTest, SignedDownloadIsHandedToTheInstaller) {
  std::string data = PackageData(300 * 1024);
  ServeRelease("1.2.0.9", data);
  RecordingPrompt prompt(true);
  EXPECT_EQ(Run(prompt), UpdateOutcome::InstallerStarted) << log.Text();
  EXPECT_EQ(prompt.calls, 1);
  EXPECT_EQ(prompt.current, "1.2.0.8");
  EXPECT_EQ(prompt.release, "1.2.0.9");
  EXPECT_EQ(prompt.notes, "Release notes:\nFaster copies.");
  // The package sits alone in a new private folder under the download parent.
  ASSERT_FALSE(package.empty());
  std::string folder = package.substr(0, package.rfind('/'));
  // rfind with position 0 is a test for a prefix. The rest of the folder name differs from run to
  // run.
  EXPECT_EQ(folder.rfind(config.downloadParent + "zarmo-update-", 0), 0u) << folder;
  EXPECT_EQ(package.substr(package.rfind('/') + 1), "zarmo_1.2.0.9_amd64.deb");
  EXPECT_EQ(ReadWholeFile(dir.file("installer-folder-mode")), "700\n");
  EXPECT_EQ(ReadWholeFile(dir.file("installer-args")), package + "\n");
  EXPECT_EQ(ReadWholeFile(dir.file("installer-copy")), data);
  // Once the installer has ended, its download goes with it.
  bool gone = false;
  // The folder is removed after Run has returned, so the test polls, for up to 3000 times 10 ms,
  // about 30 seconds.
  for (int i = 0; i < 3000 && !gone; ++i) {
    gone = access(folder.c_str(), F_OK) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << folder;
  EXPECT_TRUE(Shown("Starting installer..."));
  EXPECT_TRUE(Shown("Downloaded 300 KB of 300 KB (100%)"));
  EXPECT_TRUE(log.Has("Update accepted\n"));
  EXPECT_TRUE(log.Has("Update downloaded successfully\n"));
  EXPECT_TRUE(log.Has("Update started successfully\n"));
}

TEST_F(UpdateCheckTest, DeclinedUpdateDownloadsNothing) {
  ServeRelease("1.2.0.9", "package");
  RecordingPrompt prompt(false);
  EXPECT_EQ(Run(prompt), UpdateOutcome::Declined);
  EXPECT_EQ(prompt.calls, 1);
  // Neither the package nor its signature is requested before the user has agreed.
  EXPECT_EQ(server.Requests(), std::vector<std::string>{"/pad/zr_latest.xml"});
  EXPECT_TRUE(log.Has("Update rejected\n"));
  EXPECT_TRUE(Shown("Update check complete"));
  EXPECT_FALSE(InstallerRan());
}

TEST_F(UpdateCheckTest, UnverifiedDownloadsAreDeletedAndNeverRun) {
  KeyPair stranger;
  std::string data = PackageData(5000);
  // Each signature fails for its own reason: absent, made with a key not in config, made with the
  // right key over one byte more, cut to 63 of 64 bytes, or far longer than a signature.
  struct Case {
    const char* name;
    TestHttpServer::Answer signature;
  } cases[] = {
      {"missing", {404, "no"}},
      {"another key", {200, stranger.Sign(data)}},
      {"other data", {200, keys.Sign(data + "x")}},
      {"truncated", {200, keys.Sign(data).substr(0, 63)}},
      {"too long", {200, std::string(2000, 's')}},
  };
  for (const Case& c : cases) {
    ServeRelease("1.2.0.9", data, false);
    server.Set("/files/zarmo_1.2.0.9_amd64.deb.sig", c.signature);
    RecordingPrompt prompt(true);
    EXPECT_EQ(Run(prompt), UpdateOutcome::NotVerified) << c.name;
    // An empty listing means the private folder went along with the package.
    EXPECT_EQ(ListTree(config.downloadParent), "") << c.name;
    EXPECT_FALSE(InstallerRan()) << c.name;
    EXPECT_TRUE(Shown(kNotVerifiedText)) << c.name;
  }
}

TEST_F(UpdateCheckTest, DownloadSizeCapHolds) {
  std::string data = PackageData(64 * 1024);
  config.downloadLimits.maxBytes = 32 * 1024;
  for (bool sendLength : {true, false}) {
    ServeRelease("1.2.0.9", data);
    // Replaces the package answer but keeps its valid signature, so size is the only ground for
    // refusal: 65536 bytes against a cap of 32768. With a length the excess can be seen
    // beforehand, without one it shows while reading.
    server.Set("/files/zarmo_1.2.0.9_amd64.deb", TestHttpServer::Answer{200, data, sendLength});
    log.Clear();
    RecordingPrompt prompt(true);
    EXPECT_EQ(Run(prompt), UpdateOutcome::Failed);
    EXPECT_TRUE(log.Has("Error downloading update: larger than 32768 bytes")) << log.Text();
    EXPECT_EQ(ListTree(config.downloadParent), "");
    EXPECT_FALSE(InstallerRan());
  }
  // Under the cap and without a length, the size is shown as unknown.
  config.downloadLimits.maxBytes = kMaxDownloadBytes;
  // The server still holds the answer from the loop's second pass, the one without a length.
  RecordingPrompt prompt(true);
  EXPECT_EQ(Run(prompt), UpdateOutcome::InstallerStarted);
  EXPECT_TRUE(Shown("Downloaded 64.0 KB (total size unknown)"));
}

TEST_F(UpdateCheckTest, StopDuringTheDownloadLeavesNothing) {
  for (const char* stalled : {"/files/zarmo_1.2.0.9_amd64.deb", "/files/zarmo_1.2.0.9_amd64.deb.sig"}) {
    std::string data = PackageData(4096);
    ServeRelease("1.2.0.9", data);
    // The content is correct and merely late, so nothing but the stop keeps this update from being
    // installed.
    TestHttpServer::Answer slow{200, stalled == std::string("/files/zarmo_1.2.0.9_amd64.deb") ? data : keys.Sign(data)};
    slow.stallMs = 120000;  // ended by the stop well before
    server.Set(stalled, slow);
    RecordingPrompt prompt(true);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(prompt, 500), UpdateOutcome::Failed) << stalled;
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 60) << stalled;
    // One call shows that the stop came after the question, during the download, and not while the
    // version document was fetched.
    EXPECT_EQ(prompt.calls, 1);
    EXPECT_EQ(ListTree(config.downloadParent), "") << stalled;
    EXPECT_FALSE(InstallerRan());
    EXPECT_TRUE(log.Has("Error downloading update: stopped: ")) << log.Text();
  }
}

TEST_F(UpdateCheckTest, FailingInstallerIsReported) {
  ServeRelease("1.2.0.9", "package");
  // Rewriting the file keeps the execute permission set in SetUp.
  std::ofstream(installerScript) << "#!/bin/sh\nexit 3\n";
  RecordingPrompt prompt(true);
  EXPECT_EQ(Run(prompt), UpdateOutcome::Failed);
  EXPECT_TRUE(log.Has("ended with status 3\n")) << log.Text();
  EXPECT_FALSE(log.Has("Update started successfully\n"));
}

TEST_F(UpdateCheckTest, NothingHappensWithoutAServerOrDuringAJob) {
  ServeRelease("1.2.0.9", "package");
  RecordingPrompt prompt(true);
  UpdateConfig none = config;
  none.padUrl.clear();
  // Run reads the fixture's config, so the copy without a server is swapped in for one run and the
  // second swap puts the original back.
  std::swap(config, none);
  EXPECT_EQ(Run(prompt), UpdateOutcome::NoServer);
  std::swap(config, none);
  {
    // The running job lives only in this block. While it runs, the check ends as Busy before any
    // request, as the empty request list below confirms.
    CJob job("Copy");
    job.SetRunning(true);
    EXPECT_EQ(Run(prompt), UpdateOutcome::Busy);
  }
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_TRUE(UpdateOutcomeSucceeded(UpdateOutcome::NoServer));
}

TEST_F(UpdateCheckTest, SettingsMakeTheConfiguration) {
  UpdateConfig made;
  // Must come before the writes below: it covers a settings file with no server in it.
  EXPECT_FALSE(MakeUpdateConfig(ReadUpdateSettings(), &made));
  EXPECT_EQ(GetStartupCheck(), StartupCheck::NoServer);
  // A value is one line: a line break would smuggle in another setting.
  EXPECT_FALSE(WriteSettingString(kUpdateSection, "Server", "a.example\nInstallerCommand=/bin/evil"));
  EXPECT_EQ(GetSettingString(kUpdateSection, "InstallerCommand", "none"), "none");
  ASSERT_TRUE(WriteSettingString(kUpdateSection, "Server", "updates.example.org/"));
  ASSERT_TRUE(WriteSettingString(kUpdateSection, "TestKeys", UpdateKeyHex(keys.pk) + ", nonsense"));
  ASSERT_TRUE(MakeUpdateConfig(ReadUpdateSettings(), &made));
  EXPECT_EQ(made.padUrl, "https://updates.example.org/pad/zr_latest.xml");
  EXPECT_FALSE(made.padLimits.allowPlainHttp);
  EXPECT_EQ(made.padLimits.maxBytes, 64u * 1024);
  EXPECT_EQ(made.downloadLimits.maxBytes, 200u * 1024 * 1024);
  // The built-in key always comes first and configured keys are added to it. The malformed entry
  // is skipped without spoiling the valid one beside it.
  ASSERT_EQ(made.keys.size(), 2u);
  EXPECT_EQ(made.keys[0], BuiltInUpdateKey());
  EXPECT_EQ(made.keys[1], keys.pk);
  // With a server set but no choice saved the answer is Ask. Saving false turns it into Skip,
  // saving true into Check.
  EXPECT_EQ(GetStartupCheck(), StartupCheck::Ask);
  EXPECT_TRUE(SetCheckAtStartup(false));
  EXPECT_EQ(GetStartupCheck(), StartupCheck::Skip);
  EXPECT_TRUE(SetCheckAtStartup(true));
  EXPECT_EQ(GetStartupCheck(), StartupCheck::Check);
}

// A bare host gets https, a scheme is recognised in either case and kept as written, and trailing
// slashes are dropped before the path is added. Schemes other than http and https are refused.
TEST(UpdateServerSetting, SchemesAndPaths) {
  struct Case {
    const char* setting;
    bool ok;
    const char* url;
    bool plain;
  } cases[] = {
      {"", false, "", false},
      {"example.org", true, "https://example.org/pad/zr_latest.xml", false},
      {"https://example.org/", true, "https://example.org/pad/zr_latest.xml", false},
      {"HTTP://127.0.0.1:8080", true, "HTTP://127.0.0.1:8080/pad/zr_latest.xml", true},
      {"http://example.org/mirror//", true, "http://example.org/mirror/pad/zr_latest.xml", true},
      {"ftp://example.org", false, "", false},
      {"file:///etc", false, "", false},
  };
  for (const Case& c : cases) {
    std::string url;
    // Starts as true so that a false result must have been written by the call, also when the
    // setting is refused.
    bool plain = true;
    EXPECT_EQ(PadUrlFromServer(c.setting, &url, &plain), c.ok) << c.setting;
    EXPECT_EQ(url, c.url) << c.setting;
    EXPECT_EQ(plain, c.plain) << c.setting;
  }
}

TEST(UpdateKeys, BuiltInKeyAndTestKeyParsing) {
  EXPECT_EQ(UpdateKeyHex(BuiltInUpdateKey()), "8629c2c8dc10b57d1382004f44b5dc53d4097ae97c72a74251d032d98d65350a");
  std::string a(64, 'a'), b(64, '0');
  // Spaces, commas and semicolons all separate keys. Two of the four entries are dropped: one has
  // 63 digits, the other has 64 characters but begins with zz, which is not hexadecimal.
  auto keys = ParseUpdateKeys(" " + a + ";" + b + ",  " + a.substr(1) + " zz" + a.substr(2));
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(UpdateKeyHex(keys[0]), a);
  EXPECT_EQ(UpdateKeyHex(keys[1]), b);
}
