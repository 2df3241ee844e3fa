// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: an ordinary user cannot back up or restore a disk without root, gets a backup that is not
// theirs or not whole, or the command line opens the device itself (needing rights it should not
// have); a refused or missing password writes something, or is not said plainly.
#include "ServiceStack.h"

#include "CopyCheck.h"
#include "FixtureImage.h"
#include "PseudoTerminal.h"
#include "xtvfs/VolumeFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include <sys/stat.h>

namespace {

const std::string kCli = BinPath("zarmo-cli");
// strace's file opens and program starts of every process, into the file named next. The leak
// checker of a sanitizer build cannot run under ptrace: it is left out there.
const std::string kStrace = "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=open,openat,openat2,execve -o ";

// A user-owned image of the fixture disk in the home: a backup to restore, which needs no permission.
void WriteUserImage(const ScratchHome& home, const std::string& name) {
  CXtvDrive image;
  std::string error;
  FixtureDiskInfo info;
  ASSERT_TRUE(image.CreateImageFile(home.file(name)));
  ASSERT_TRUE(WriteFixtureDisk(image, FixtureOptions(), &error, &info)) << error;
  home.GiveAway();
}

// zarmo-cli as the scratch user, without a terminal, under strace when trace is given: the file
// opens of every process it starts go there.
int UserCli(const ScratchHome& home, const std::string& args, std::string* out, const std::string& trace = "") {
  const std::string strace = trace.empty() ? "" : kStrace + trace + " ";
  return RunCommand(strace + AsScratchUser(kCli + " " + args, home.path()) + " </dev/null", out);
}

// The run log in a folder (rotated ones included) that holds every text; "" when none does.
std::string LogWith(const std::string& folder, const std::vector<std::string>& texts) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path().extension() == ".log") {
      const std::string log = ReadWholeFile(entry.path());
      if (std::all_of(texts.begin(), texts.end(), [&](const std::string& t) { return log.find(t) != std::string::npos; }))
        return log;
    }
  return "";
}

// The lines of a trace that open the device node itself (not its partitions, not sysfs).
std::string OpensOf(const std::string& trace, const std::string& device) {
  std::ifstream in(trace);
  std::string line, found;
  while (std::getline(in, line))
    if (line.find("open") != std::string::npos && line.find("\"" + device + "\"") != std::string::npos)
      found += line + "\n";
  return found;
}

TEST(UDisksCli, AnOrdinaryUserBacksUpRestoresAndConvertsThroughTheService) {
  if (!InServiceStack()) GTEST_SKIP() << kOutsideStack;
  if (RunCommand("command -v strace >/dev/null") != 0) GTEST_SKIP() << "needs strace";
  ServiceLoop source(2600ull << 20), destination(3000000000ull);
  ASSERT_TRUE(source.ok()) << source.reason();
  ASSERT_TRUE(destination.ok()) << destination.reason();
  FixtureOptions options;
  options.fragments = 2;
  FixtureDiskInfo info;
  uint64_t lbaVideo = 0;
  ASSERT_NO_FATAL_FAILURE(WriteFixtureDevice(source.devicePath(), options, &info, &lbaVideo));
  ASSERT_GE(info.recordings.size(), 2u);
  const std::string omitted = info.recordings[1].directory;
  ScratchHome home;
  TempDir traces(TempPlace::SystemTmp);
  std::string out;

  // The trace sees a device opened: root's own backup opens the node directly.
  ASSERT_EQ(RunCommand(kStrace + traces.file("root") + " " + kCli +
                           " --quiet info " + source.devicePath() + " </dev/null",
                       &out),
            0)
      << out;
  EXPECT_NE(OpensOf(traces.file("root"), source.devicePath()), "");

  PolkitRule yes("YES");
  ASSERT_EQ(WaitForProbeAnswer(source.devicePath(), "Opened"), "Opened");
  const uint64_t sourceHash = HashFile(source.backingPath());
  ASSERT_EQ(UserCli(home,
                    "copy " + source.devicePath() + " " + home.file("backup.xtv") + " --omit " + omitted + " --yes",
                    &out, traces.file("backup")),
            0)
      << out;
  EXPECT_NE(out.find("Drive Backup Successful."), std::string::npos) << out;
  EXPECT_EQ(OpensOf(traces.file("backup"), source.devicePath()), "");
  EXPECT_NE(ReadWholeFile(traces.file("backup")).find("execve(\"" + kCli + "\""), std::string::npos)
      << "the trace did not follow zarmo-cli";
  EXPECT_EQ(HashFile(source.backingPath()), sourceHash);
  struct stat st {};
  ASSERT_EQ(stat(home.file("backup.xtv").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kScratchUid);
  {
    CXtvDrive disk, copy;
    ASSERT_TRUE(OpenForCheck(disk, source.devicePath()));
    ASSERT_TRUE(OpenForCheck(copy, home.file("backup.xtv")));
    ExpectCopyOf(disk, copy, info, {omitted});
  }

  ASSERT_EQ(UserCli(home, "copy " + home.file("backup.xtv") + " " + destination.devicePath() + " --yes --no-convert",
                    &out, traces.file("restore")),
            0)
      << out;
  EXPECT_NE(out.find("Drive Restore Successful."), std::string::npos) << out;
  EXPECT_EQ(OpensOf(traces.file("restore"), destination.devicePath()), "");
  {
    CXtvDrive backup, copy;
    ASSERT_TRUE(OpenForCheck(backup, home.file("backup.xtv")));
    ASSERT_TRUE(OpenForCheck(copy, destination.devicePath()));
    ExpectCopyOf(backup, copy, info, {});
    EXPECT_EQ(copy.volume.partitionEnd,
              63 + (copy.volume.diskSize - 63) / kCylinderSectors * kCylinderSectors);
  }
  // The restored disk converted to the other byte order by the user, as the restore offers it: the
  // conversion reopens the disk for writing through the service as well.
  ASSERT_EQ(UserCli(home, "convert " + destination.devicePath() + " --yes", &out, traces.file("convert")), 0) << out;
  EXPECT_EQ(OpensOf(traces.file("convert"), destination.devicePath()), "");
  ASSERT_EQ(UserCli(home, "list --json " + destination.devicePath(), &out), 0) << out;
  EXPECT_NE(out.find("\"byte_order\":\"little\""), std::string::npos) << out;

  // The run log is the user's too, and says the disks came from the service.
  // The restore's log: the one that made the partition on the disk.
  const std::string log =
      LogWith(home.file(".local/state/zarmo"), {"Create drive partition", "CreateFile OPEN_EXISTING called " +
                                                                             destination.devicePath()});
  // The job's destination is held alone and written around the page cache, as root's own open does.
  EXPECT_NE(log.find("Opening " + destination.devicePath() + " (rw, exclusive, direct) through the disk service"),
            std::string::npos)
      << log.substr(0, 2000);
  // The kernel is asked, through the service, to read the new table (this kernel shows no partitions of
  // a loop device; a real disk's appear once the job lets the disk go).
  EXPECT_NE(log.find("The disk service re-read the partition table of " + destination.devicePath()), std::string::npos);
  EXPECT_NE(log.find("Partition 1 is shown once the disk is let go"), std::string::npos);
}

// A refused password and a password nobody could ask for: one message naming the disk, exit 1,
// and not a byte written.
TEST(UDisksCli, WithoutThePasswordNothingIsWritten) {
  if (!InServiceStack()) GTEST_SKIP() << kOutsideStack;
  ServiceLoop destination(3000000000ull);
  ASSERT_TRUE(destination.ok()) << destination.reason();
  ScratchHome home;
  std::string out;
  ASSERT_NO_FATAL_FAILURE(WriteUserImage(home, "backup.xtv"));
  const uint64_t untouched = HashFile(destination.backingPath());
  const std::string device = destination.devicePath();
  struct Case {
    const char* what;
    const char* rule;  // nullptr: the policy's own answer
    std::string message;
  };
  for (const Case& c :
       {Case{"nobody to ask", nullptr,
             "zarmo-cli: Not allowed to open " + device +
                 ": it needs your password, and there is nobody to ask for it here\nReading a disk needs your "
                 "permission"},
        Case{"refused", "NO", "zarmo-cli: Not allowed to open " + device + ": the password was not given\n"}}) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<PolkitRule> rule = c.rule ? std::make_unique<PolkitRule>(c.rule) : nullptr;
    ASSERT_EQ(WaitForProbeAnswer(device, c.rule ? "Refused" : "NeedsPassword"), c.rule ? "Refused" : "NeedsPassword");
    EXPECT_EQ(UserCli(home, "copy " + home.file("backup.xtv") + " " + device + " --yes --no-convert", &out), 1) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(out.find("Drive Restore"), std::string::npos) << out;
    EXPECT_EQ(HashFile(destination.backingPath()), untouched);
  }
  // The disk list says the same without a word of what the disk is, and how to give the permission.
  EXPECT_EQ(UserCli(home, "drives", &out), 0) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("Drive [0-9]+: " + device + ", loop device of [^\n]+\n +cannot be "
                                                "read without permission\n")))
      << out;
  EXPECT_NE(out.find("Reading a disk needs your permission: on a terminal zarmo-cli asks for your password (through "
                     "polkit, for the disk service UDisks2), or run it as root (sudo zarmo-cli ...). Image files need "
                     "none.\n"),
            std::string::npos)
      << out;
}

// On a terminal the password is asked for there (pkttyagent, started for the command's own process)
// and a cancel at the prompt is a refusal like any other; the agent goes with the command.
TEST(UDisksCli, OnATerminalThePasswordIsAskedForThereAndACancelWritesNothing) {
  if (!InServiceStack()) GTEST_SKIP() << kOutsideStack;
  if (RunCommand("command -v pkttyagent >/dev/null") != 0) GTEST_SKIP() << "needs pkttyagent";
  ServiceLoop destination(3000000000ull);
  ASSERT_TRUE(destination.ok()) << destination.reason();
  ScratchHome home;
  ASSERT_NO_FATAL_FAILURE(WriteUserImage(home, "backup.xtv"));
  const uint64_t untouched = HashFile(destination.backingPath());
  const std::string device = destination.devicePath();
  ASSERT_EQ(WaitForProbeAnswer(device, "NeedsPassword"), "NeedsPassword");
  const std::vector<std::string> argv =
      ScratchUserArgv({kCli, "copy", home.file("backup.xtv"), device, "--yes", "--no-convert"}, home.path());
  TerminalStep cancel{"Password:", "\x04"};
  cancel.onceEchoOff = true;
  TerminalRun run = RunOnTerminal(argv, {}, {cancel});
  EXPECT_EQ(run.status, 1) << run.screen;
  EXPECT_NE(run.screen.find("AUTHENTICATING FOR org.freedesktop.udisks2.open-device"), std::string::npos)
      << run.screen;
  EXPECT_NE(run.screen.find("zarmo-cli: Not allowed to open " + device + ": the password was not given\r\n"),
            std::string::npos)
      << run.screen;
  EXPECT_EQ(run.screen.find("Drive Restore"), std::string::npos) << run.screen;
  EXPECT_EQ(HashFile(destination.backingPath()), untouched);
  std::string agents;
  RunCommand("pgrep -u " + std::to_string(kScratchUid) + " -x pkttyagent", &agents);
  EXPECT_EQ(agents, "") << "the password prompt outlived the command";
}

}  // namespace
