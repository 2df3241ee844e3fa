// SPDX-License-Identifier: GPL-3.0-or-later
// zarmo-cli check-update must install only a signed package and only when asked, and say what happened.
#include "TestFiles.h"
#include "TestHttpServer.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>

#include <sys/stat.h>

namespace {

const std::string kCli = std::string(ZARMO_BIN_DIR) + "/zarmo-cli";

// Runs the real program against a local server, with its settings, runtime folder and installer
// all inside a temporary folder. SetUp creates a fresh key pair and names the public key in the
// settings, Serve publishes a release signed with the secret key, and Cli runs the command. Serve
// needs the key from SetUp.
class CheckUpdateCli : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    ASSERT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk, sk);
    char hex[65];
    sodium_bin2hex(hex, sizeof hex, pk, sizeof pk);
    script = dir.file("installer.sh");
    // Instead of installing, the script records its arguments in "installed". That file having no
    // content is how the tests know the installer never ran.
    std::ofstream(script) << "#!/bin/sh\necho \"$@\" > '" << dir.file("installed") << "'\n";
    chmod(script.c_str(), 0755);
    mkdir(dir.file("config").c_str(), 0700);
    mkdir(dir.file("config/zarmo").c_str(), 0700);
    mkdir(dir.file("runtime").c_str(), 0700);
    std::ofstream(dir.file("config/zarmo/zarmo.conf"))
        << "[Update]\nServer=" << server.base() << "\nTestKeys=" << hex << "\nInstallerCommand=" << script << "\n";
  }
  // Publishes the release description at the path the program asks for, pointing to a package on
  // the same server. The signature is expected at the package's address with ".sig" added. Calling
  // this with sign false does not withdraw a signature published earlier for the same version.
  void Serve(const std::string& version, const std::string& data, bool sign) {
    std::string url = server.base() + "/zarmo_" + version + "_amd64.deb";
    server.Set("/pad/zr_latest.xml",
               "<XML_DIZ_INFO><Program_Info><Program_Version>" + version +
                   "</Program_Version><Program_Change_Info>Notes</Program_Change_Info></Program_Info><Web_Info>"
                   "<Download_URLs><Primary_Download_URL>" + url +
                   "</Primary_Download_URL></Download_URLs></Web_Info></XML_DIZ_INFO>");
    server.Set("/zarmo_" + version + "_amd64.deb", data);
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
    if (sign) server.Set("/zarmo_" + version + "_amd64.deb.sig", sig);
  }
  // The two user variables are removed so the result does not depend on the tests being started
  // through sudo or pkexec. Input comes from /dev/null, so no question can wait for a key, and
  // error output is merged in so messages are found on either stream.
  int Cli(const std::string& args, std::string* out) {
    return RunCommand("env -u PKEXEC_UID -u SUDO_UID XDG_CONFIG_HOME=" + dir.file("config") +
                          " XDG_RUNTIME_DIR=" + dir.file("runtime") + " ZARMO_LOG_DIR=" + dir.path() + " " + kCli +
                          " check-update " + args + " </dev/null 2>&1",
                      out);
  }

  TestHttpServer server;
  TempDir dir;
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  std::string script;
};

}  // namespace

TEST_F(CheckUpdateCli, LatestReleaseAndDeclinedUpdate) {
  std::string out;
  // Versions are chosen to lie clearly below and above the running one, so the test holds whatever
  // version is built.
  Serve("0.0.0.1", "old", true);
  EXPECT_EQ(Cli("", &out), 0) << out;
  EXPECT_NE(out.find("You have the latest release"), std::string::npos) << out;
  // Without a terminal the question takes its default, which declines: status 3.
  Serve("99.0.0.0", "new", true);
  EXPECT_EQ(Cli("", &out), 3) << out;
  EXPECT_NE(out.find("Updated version: 99.0.0.0"), std::string::npos) << out;
  EXPECT_NE(out.find("Update not installed."), std::string::npos) << out;
  EXPECT_EQ(ReadWholeFile(dir.file("installed")), "");
}

TEST_F(CheckUpdateCli, YesInstallsOnlyASignedPackage) {
  std::string out;
  // The unsigned package comes first, while no signature for this version is on the server. In the
  // opposite order an outdated signature would be found, which is a different failure.
  Serve("99.0.0.0", "unsigned", false);
  EXPECT_EQ(Cli("--yes", &out), 1) << out;
  EXPECT_NE(out.find("The downloaded update could not be verified and was deleted."), std::string::npos) << out;
  EXPECT_EQ(ReadWholeFile(dir.file("installed")), "");
  Serve("99.0.0.0", "signed", true);
  EXPECT_EQ(Cli("--yes", &out), 0) << out;
  std::string installed = ReadWholeFile(dir.file("installed"));
  // The installer receives the package's path inside a folder under the runtime folder. The prefix
  // must stand at the very start and a newline must follow ".deb", so no other argument comes
  // before or after it.
  EXPECT_EQ(installed.rfind(dir.file("runtime") + "/zarmo-update-", 0), 0u) << installed;
  EXPECT_NE(installed.find("/zarmo_99.0.0.0_amd64.deb\n"), std::string::npos) << installed;
}

TEST_F(CheckUpdateCli, ServerOptionAndFailures) {
  std::string out;
  // An address with an unsuitable scheme is a failure (1), whereas leaving the address out is a
  // usage error (2).
  EXPECT_EQ(Cli("--server ftp://example.org", &out), 1) << out;
  EXPECT_EQ(Cli("--server", &out), 2) << out;
  // Nothing listens on the PAD path: a failure, not a hang.
  EXPECT_EQ(Cli("--server " + server.base() + "/elsewhere", &out), 1) << out;
  EXPECT_NE(out.find("Error downloading PAD file"), std::string::npos) << out;
  EXPECT_EQ(Cli("--help", &out), 0);
  EXPECT_NE(out.find("Usage: zarmo-cli check-update [OPTIONS]"), std::string::npos) << out;
  EXPECT_NE(out.find("--server ADDRESS"), std::string::npos) << out;
}
