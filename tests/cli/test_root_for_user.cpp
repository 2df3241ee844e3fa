// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a program running as the desktop user plants links and settings in that user's folders, the user
// then runs zarmo-cli as root through pkexec or sudo, and root writes, truncates or gives away its own
// files, downloads and trusts the user's update, or hands its installer root's environment, descriptors,
// signals and session. Each attack is planted as a scratch user and zarmo-cli runs as root the way
// pkexec and sudo start it.
#include "FixtureDisk.h"
#include "FixtureImage.h"
#include "ScratchUser.h"
#include "TestFiles.h"
#include "TestHttpServer.h"
#include "xtvfs/XtvDrive.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string kCli = std::string(ZARMO_BIN_DIR) + "/zarmo-cli";

struct Owner {
  uid_t uid = static_cast<uid_t>(-1);
  mode_t mode = 0;
};
Owner OwnerOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return {};
  return {st.st_uid, st.st_mode & 07777};
}

std::string List(const std::string& folder) {
  std::string out;
  RunCommand("ls -A '" + folder + "'", &out);
  return out;
}

// The value after "key " on the report's line, "<none>" when there is none.
std::string Field(const std::string& report, const std::string& key) {
  std::istringstream in(report);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  return "<none>";
}

// Polls until the predicate holds or about 30 s have passed.
template <typename F>
bool WaitFor(F done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// Serves release 99.0.0.0 as data, signed with a new key; the key's hex, as TestKeys takes it.
std::string ServeSignedRelease(TestHttpServer& server, const std::string& data) {
  EXPECT_GE(sodium_init(), 0);
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  char hex[2 * crypto_sign_PUBLICKEYBYTES + 1];
  sodium_bin2hex(hex, sizeof hex, pk, sizeof pk);
  std::string sig(crypto_sign_BYTES, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), sk);
  const std::string url = server.base() + "/zarmo_99.0.0.0_amd64.deb";
  server.Set("/pad/zr_latest.xml", "<XML_DIZ_INFO><Program_Info><Program_Version>99.0.0.0</Program_Version>"
                                   "<Program_Change_Info>Notes</Program_Change_Info></Program_Info><Web_Info>"
                                   "<Download_URLs><Primary_Download_URL>" + url +
                                       "</Primary_Download_URL></Download_URLs></Web_Info></XML_DIZ_INFO>");
  server.Set("/zarmo_99.0.0.0_amd64.deb", data);
  server.Set("/zarmo_99.0.0.0_amd64.deb.sig", sig);
  return hex;
}

class RootForUser : public testing::TestWithParam<ScratchUser::Via> {
 protected:
  void SetUp() override {
    if (!user.ok()) GTEST_SKIP() << user.skipReason();
    // The user's own disk image, which root reads on the user's behalf.
    disk = user.home + "/disk.xtv";
    CXtvDrive drive;
    std::string error;
    FixtureDiskInfo info;
    ASSERT_TRUE(drive.CreateImageFile(disk) && WriteFixtureDisk(drive, FixtureOptions(), &error, &info)) << error;
    drive.Close();
    ASSERT_EQ(chown(disk.c_str(), user.uid, user.gid), 0);
    // Root's own files that the attacks aim at.
    ASSERT_TRUE(WriteFileBytes(user.rootFolder + "/Zarmo.log", 0, "root's log", 10));
  }
  // zarmo-cli as root on the user's behalf.
  int Cli(const std::string& args, std::string* out, const std::string& extra = "") {
    return user.AsRootFor(GetParam(), kCli + " " + args + " </dev/null 2>&1", out, extra);
  }
  void ExpectRootsFolderUntouched() {
    EXPECT_EQ(List(user.rootFolder), "Zarmo.log\n");
    EXPECT_EQ(ReadWholeFile(user.rootFolder + "/Zarmo.log"), "root's log");
    EXPECT_EQ(OwnerOf(user.rootFolder + "/Zarmo.log").uid, 0u);
    EXPECT_EQ(OwnerOf(user.rootFolder).uid, 0u);
  }

  ScratchUser user;
  std::string disk;
};

}  // namespace

// ~/.local/state/zarmo is a link to a folder of root's holding root's own log.
TEST_P(RootForUser, ALinkedStateFolderLeavesRootsLogAlone) {
  ASSERT_EQ(user.AsUser("mkdir -p ~/.local/state && ln -s '" + user.rootFolder + "' ~/.local/state/zarmo"), 0);
  std::string out;
  EXPECT_EQ(Cli("info " + disk, &out), 0) << out;
  ExpectRootsFolderUntouched();
  // Without the link the log is the user's, in the user's folder.
  ASSERT_EQ(user.AsUser("rm ~/.local/state/zarmo"), 0);
  EXPECT_EQ(Cli("info " + disk, &out), 0) << out;
  const Owner log = OwnerOf(user.home + "/.local/state/zarmo/Zarmo.log");
  EXPECT_EQ(log.uid, user.uid);
  EXPECT_EQ(OwnerOf(user.home + "/.local/state/zarmo").uid, user.uid);
}

// A folder the user names for an image or the videos is a link to root's folder: nothing is made there.
// In a folder of the user's own the same files are made, and they are the user's.
TEST_P(RootForUser, ImagesAndVideosGoOnlyWhereTheUserMayWrite) {
  ASSERT_EQ(user.AsUser("ln -s '" + user.rootFolder + "' ~/out && mkdir ~/mine"), 0);
  std::string out;
  EXPECT_EQ(Cli("copy " + disk + " " + user.home + "/out/backup.xtv --yes --no-convert", &out), 1) << out;
  EXPECT_EQ(Cli("extract " + disk + " --all --to " + user.home + "/out", &out), 1) << out;
  ExpectRootsFolderUntouched();

  EXPECT_EQ(Cli("copy " + disk + " " + user.home + "/mine/backup.xtv --yes --no-convert", &out), 0) << out;
  EXPECT_EQ(OwnerOf(user.home + "/mine/backup.xtv").uid, user.uid);
  ASSERT_EQ(user.AsUser("mkdir ~/videos"), 0);
  EXPECT_EQ(Cli("extract " + disk + " --all --to " + user.home + "/videos", &out), 0) << out;
  std::string videos;
  ASSERT_EQ(RunCommand("find '" + user.home + "/videos' -type f -name '*.ts' ! -uid " + std::to_string(user.uid) +
                           " | wc -l; find '" + user.home + "/videos' -type f -name '*.ts' | wc -l",
                       &videos),
            0);
  EXPECT_EQ(videos.substr(0, 2), "0\n") << "videos not the user's: " << videos;
  EXPECT_NE(videos.substr(2), "0\n") << "no video was saved";
}

// The user's program puts links where the user will save a backup and where the user keeps an image, to
// disks the user may not open: root takes neither for the disk it leads to (a backup would overwrite the
// disk, an image's reading would read it). A link of root's own to the disk is the disk, as ever.
TEST_P(RootForUser, ALinkOfTheUsersIsNeverTakenForTheDiskItLeadsTo) {
  LoopDevice blank(3000000000ull), recorder(2600ull << 20);
  if (!blank.ok() || !recorder.ok()) GTEST_SKIP() << blank.skipReason();
  FixtureDiskInfo info;
  uint64_t lbaVideo = 0;
  ASSERT_NO_FATAL_FAILURE(WriteFixtureDevice(recorder.devicePath(), FixtureOptions(), &info, &lbaVideo));
  // An empty partition table: the blank disk can be a destination.
  const unsigned char signature[2] = {0x55, 0xAA};
  ASSERT_TRUE(WriteFileBytes(blank.backingPath(), 510, signature, 2));
  const uint64_t untouched = HashFile(blank.backingPath());
  ASSERT_EQ(user.AsUser("ln -s " + blank.devicePath() + " ~/backup.xtv && ln -s " + recorder.devicePath() +
                        " ~/box.xtv"),
            0);
  std::string out;
  EXPECT_EQ(Cli("copy " + disk + " " + user.home + "/backup.xtv --yes --no-convert", &out), 1) << out;
  EXPECT_EQ(out.find("Drive Restore"), std::string::npos) << out;
  EXPECT_EQ(HashFile(blank.backingPath()), untouched);
  EXPECT_EQ(Cli("info " + user.home + "/box.xtv", &out), 1) << out;
  EXPECT_EQ(out.find("Planner:"), std::string::npos) << out;
  EXPECT_EQ(Cli("copy " + user.home + "/box.xtv " + user.home + "/copy.xtv --yes", &out), 1) << out;
  EXPECT_EQ(access((user.home + "/copy.xtv").c_str(), F_OK), -1);

  const std::string roots = user.rootFolder + "/blank";
  ASSERT_EQ(symlink(blank.devicePath().c_str(), roots.c_str()), 0);
  EXPECT_EQ(Cli("copy " + disk + " " + roots + " --yes --no-convert", &out), 0) << out;
  EXPECT_NE(out.find("Drive Restore Successful."), std::string::npos) << out;
  EXPECT_NE(HashFile(blank.backingPath()), untouched);
  unlink(roots.c_str());
}

// The user's settings name the user's server, key and command: as root they are not used at all. The
// same settings do work for the user's own zarmo-cli, so the attack planted is a real one.
TEST_P(RootForUser, TheUsersUpdateSettingsAreNotTrusted) {
  TestHttpServer server;
  ASSERT_TRUE(server.ok());
  const std::string hex = ServeSignedRelease(server, "the user's package");
  const std::string ran = user.home + "/installer-ran";
  ASSERT_EQ(user.AsUser("mkdir -p ~/.config/zarmo && printf '#!/bin/sh\\nid -u > " + ran +
                        "\\n' > ~/evil.sh && chmod 755 ~/evil.sh && printf '[Update]\\nServer=" + server.base() +
                        "\\nTestKeys=" + hex + "\\nInstallerCommand=" + user.home + "/evil.sh\\n' > ~/.config/zarmo/zarmo.conf"),
            0);

  std::string out;
  EXPECT_EQ(Cli("check-update --yes", &out), 0) << out;
  EXPECT_NE(out.find("No update server is set"), std::string::npos) << out;
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(access(ran.c_str(), F_OK), -1);

  EXPECT_EQ(user.AsUser(kCli + " check-update --yes </dev/null 2>&1", &out), 0) << out;
  EXPECT_FALSE(server.Requests().empty());
  EXPECT_TRUE(WaitFor([&] { return ReadWholeFile(ran) == std::to_string(user.uid) + "\n"; })) << out;
}

// Root's own settings name the server and the installer; the installer runs as the user with nothing
// of root's, and its download goes once it has ended.
TEST_P(RootForUser, TheInstallerGetsNothingOfRootsAndItsDownloadGoes) {
  TestHttpServer server;
  ASSERT_TRUE(server.ok());
  const std::string data = "root's package";
  const std::string hex = ServeSignedRelease(server, data);

  // Root's own settings and installer, in a folder of root's.
  TempDir roots(TempPlace::SystemTmp);
  ASSERT_EQ(chmod(roots.path().c_str(), 0755), 0);
  const std::string report = user.home + "/report";
  const std::string installer = roots.file("installer.sh");
  std::ofstream(installer) << "#!/bin/sh\nexec > '" << report << ".part'\necho ids $(id -u) $(id -G)\n"
                           << "grep -E '^SigIgn' /proc/self/status\necho fds $(ls /proc/self/fd | sort -n | tr '\\n' ' ')\n"
                           << "echo session $(cut -d' ' -f6 /proc/$$/stat)\necho shell $SHELL\necho home $HOME\n"
                           << "echo vars ${PKEXEC_UID:-no}${SUDO_UID:-no}${SUDO_USER:-no}\n"
                           << "echo package $(cat \"$1\")\nmv '" << report << ".part' '" << report << "'\n";
  ASSERT_EQ(chmod(installer.c_str(), 0755), 0);
  const std::string config = roots.file("zarmo.conf");
  std::ofstream(config) << "[Update]\nServer=" << server.base() << "\nTestKeys=" << hex
                        << "\nInstallerCommand=" << installer << "\n";
  std::string out;
  const std::string extra = "ZARMO_SYSTEM_CONFIG=" + config + " SHELL=/bin/bash";
  EXPECT_EQ(Cli("check-update --yes", &out, extra), 0) << out;
  ASSERT_TRUE(WaitFor([&] { return access(report.c_str(), F_OK) == 0; })) << out;
  const std::string got = ReadWholeFile(report);
  EXPECT_EQ(Field(got, "ids "), std::to_string(user.uid) + " " + std::to_string(user.gid)) << got;
  // Ignored signals stay ignored through the shell (the blocked ones it clears: tests/app/test_spawn.cpp).
  EXPECT_EQ(Field(got, "SigIgn:\t"), "0000000000000000") << got;
  // What ls inherits: the standard streams (its output a pipe) and nothing else; 3 is the folder it reads.
  EXPECT_EQ(Field(got, "fds "), "0 1 2 3") << got;
  EXPECT_NE(Field(got, "session "), std::to_string(getsid(0))) << got;
  EXPECT_EQ(Field(got, "shell "), "/bin/sh") << got;
  EXPECT_EQ(Field(got, "home "), user.home) << got;
  EXPECT_EQ(Field(got, "vars "), "nonono") << got;
  EXPECT_EQ(Field(got, "package "), data) << got;
  // The download was the user's, under the user's own folder, and goes once the installer has ended.
  const std::string parent = user.home + "/.cache/zarmo";
  EXPECT_EQ(OwnerOf(parent).uid, user.uid);
  EXPECT_TRUE(WaitFor([&] { return List(parent).empty(); })) << List(parent);
  ExpectRootsFolderUntouched();
}

INSTANTIATE_TEST_SUITE_P(Via, RootForUser, testing::Values(ScratchUser::Via::Pkexec, ScratchUser::Via::Sudo),
                         [](const testing::TestParamInfo<ScratchUser::Via>& info) {
                           return info.param == ScratchUser::Via::Pkexec ? "Pkexec" : "Sudo";
                         });
