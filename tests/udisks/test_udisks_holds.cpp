// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: an ordinary user's job on a disk (opened through the disk service) and root's job on the same
// disk do not see each other's holds and run together (a conversion under a backup); or the user's job
// on a disk that no job has held since the machine started is refused because udev is looking at it.
// The first job is stopped (SIGSTOP) in the middle of its copy while the second starts.
#include "ServiceStack.h"

#include "BackgroundJob.h"
#include "FixtureImage.h"
#include "disk/DiskHold.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string kCli = BinPath("zarmo-cli");

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The lock file of the disk goes, as after a start of the machine: nobody has held the disk yet.
void ForgetLockFile(const std::string& device) {
  struct stat st {};
  ASSERT_EQ(stat(device.c_str(), &st), 0);
  const std::string lock = BlockDeviceLockFile(st.st_rdev);
  ASSERT_FALSE(lock.empty());
  ASSERT_TRUE(unlink(lock.c_str()) == 0 || errno == ENOENT) << lock;
}

}  // namespace

TEST(UDisksHolds, TheUsersJobsAndRootsOnOneDiskNeverBothRun) {
  if (!InServiceStack()) GTEST_SKIP() << kOutsideStack;
  ServiceLoop disk(2600ull << 20);
  ASSERT_TRUE(disk.ok()) << disk.reason();
  FixtureDiskInfo info;
  uint64_t lbaVideo = 0;
  ASSERT_NO_FATAL_FAILURE(WriteFixtureDevice(disk.devicePath(), FixtureOptions(), &info, &lbaVideo));
  const std::string device = disk.devicePath();
  ScratchHome home;
  TempDir roots(TempPlace::SystemTmp);
  PolkitRule yes("YES");
  ASSERT_EQ(WaitForProbeAnswer(device, "Opened"), "Opened");
  // Each runner takes a shell line and the folder of its run log.
  auto asUser = [&](const std::string& logs) {
    return [&, logs](const std::string& line, std::string* out) {
      return RunCommand(AsScratchUser("env ZARMO_LOG_DIR=" + logs + " sh -c " + ShellQuote(line), home.path()) +
                            " </dev/null 2>&1",
                        out);
    };
  };
  auto asRoot = [](const std::string& logs) {
    return [logs](const std::string& line, std::string* out) {
      return RunCommand("ZARMO_LOG_DIR=" + logs + " sh -c " + ShellQuote(line) + " </dev/null 2>&1", out);
    };
  };
  auto logFolder = [&](bool user, const std::string& name) {
    const std::string folder = (user ? home.path() : roots.path()) + "/" + name;
    EXPECT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
    if (user) GiveToScratchUser(folder);
    return folder;
  };

  // The user converts the disk, which no job has held yet: the hold is the user's alone, however
  // often udev probes the disk meanwhile.
  std::string out;
  ForgetLockFile(device);
  EXPECT_EQ(asUser(logFolder(true, "alone"))(kCli + " convert " + device + " --yes", &out), 0) << out;

  // One backs the disk up while the other would convert it: the conversion is refused, naming the
  // backup's process, and the backup completes.
  for (bool userFirst : {true, false}) {
    SCOPED_TRACE(userFirst ? "the user's backup, root's conversion" : "root's backup, the user's conversion");
    ForgetLockFile(device);
    const std::string firstLogs = logFolder(userFirst, userFirst ? "user-backup" : "root-backup");
    const std::string backup = (userFirst ? home.path() : roots.path()) + "/backup.xtv";
    const std::string pidFile = (userFirst ? home.path() : roots.path()) + "/first.pid";
    BackgroundJob first(userFirst ? BackgroundJob::Runner(asUser(firstLogs)) : BackgroundJob::Runner(asRoot(firstLogs)),
                        kCli + " copy " + device + " " + backup + " --yes", pidFile);
    ASSERT_TRUE(first.StopAt(firstLogs + "/Zarmo.log", "Copying recording")) << first.Output();
    const std::string secondLogs = logFolder(!userFirst, userFirst ? "root-convert" : "user-convert");
    const std::string convert = kCli + " convert " + device + " --yes";
    EXPECT_EQ(userFirst ? asRoot(secondLogs)(convert, &out) : asUser(secondLogs)(convert, &out), 1) << out;
    EXPECT_NE(out.find(device + " is in use by zarmo-cli (process " + std::to_string(first.Pid()) + ")"),
              std::string::npos)
        << out;
    EXPECT_EQ(first.Wait(), 0) << first.Output();
    EXPECT_NE(first.Output().find("Drive Backup Successful."), std::string::npos) << first.Output();
  }
}
