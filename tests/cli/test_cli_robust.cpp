// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a copy that does not start, fails or is aborted destroys the existing DEST image or unlinks a
// device node; a full destination or a failing sector nobody can answer for hangs or is reported twice.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "CopyCheck.h"
#include "FaultDisk.h"
#include "FixtureImage.h"
#include "TestFiles.h"
#include "VolumeReader.h"
#include "planner/DriveVolume.h"
#include "planner/PlannerReader.h"

namespace {

const std::string kCli = std::string(ZARMO_BIN_DIR) + "/zarmo-cli";
const std::string kOldImage = "an older image that must survive";

// Runs the CLI without a terminal, bounded in time so a hang fails the test instead of stalling it.
int Cli(const TempDir& logs, const std::string& args, std::string* out) {
  int status = RunCommand("ZARMO_LOG_DIR=" + logs.path() + " timeout -s KILL 240 " + kCli + " " + args +
                              " </dev/null 2>&1",
                          out);
  EXPECT_NE(status, 137) << "killed by the time bound: " << args;
  return status;
}

std::string Logs(const TempDir& logs) {
  std::string out;
  RunCommand("cat " + logs.path() + "/*.log 2>/dev/null", &out);
  return out;
}

// The folder's names other than the ones expected: a partial image left behind shows here.
std::string Leftovers(const TempDir& dir, const std::vector<std::string>& expected) {
  std::string listing, left;
  RunCommand("ls -A " + dir.path(), &listing);
  size_t at = 0;
  while (at < listing.size()) {
    size_t end = listing.find('\n', at);
    std::string name = listing.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!name.empty() && std::find(expected.begin(), expected.end(), name) == expected.end()) left += name + " ";
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return left;
}

TEST(CliRobust, AnExistingImageOutlivesEveryCopyThatDoesNotSucceed) {
  TempDir dir, logs;
  FixtureOptions options;
  options.recordings = 2;
  FixtureDiskInfo info = WriteFixtureImage(dir.file("s.xtv"), options);
  const std::string source = dir.file("s.xtv"), old = dir.file("old.xtv");
  const uint64_t sourceHash = HashFile(source);
  std::string out;
  struct Case {
    const char* args;
    int status;
    const char* text;
  } cases[] = {
      {" --overwrite", 3, "Copy not started."},             // no terminal: the confirmation is not given
      {" --overwrite --yes --size 5", 2, "--size applies"},  // a usage error after the destination was chosen
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteFileBytes(old, 0, kOldImage.data(), kOldImage.size()));
    EXPECT_EQ(Cli(logs, "copy " + source + " " + old + c.args, &out), c.status) << c.args << out;
    EXPECT_NE(out.find(c.text), std::string::npos) << c.args << out;
    EXPECT_EQ(ReadWholeFile(old), kOldImage) << c.args;
    EXPECT_EQ(Leftovers(dir, {"s.xtv", "old.xtv"}), "") << c.args;
  }
  // A succeeding copy replaces it, and nothing else is left in the folder.
  ASSERT_EQ(Cli(logs, "copy " + source + " " + old + " --overwrite --yes", &out), 0) << out;
  EXPECT_EQ(Leftovers(dir, {"s.xtv", "old.xtv"}), "");
  CXtvDrive sourceDrive, copy;
  ASSERT_TRUE(OpenForCheck(sourceDrive, source));
  ASSERT_TRUE(OpenForCheck(copy, old));
  ExpectCopyOf(sourceDrive, copy, info, {});
  EXPECT_EQ(HashFile(source), sourceHash);
}

TEST(CliRobust, OverwriteNeverReplacesWhatIsNotARegularFile) {
  TempDir dir, logs;
  FixtureOptions options;
  options.recordings = 1;
  WriteFixtureImage(dir.file("s.xtv"), options);
  ASSERT_TRUE(WriteFileBytes(dir.file("target.xtv"), 0, kOldImage.data(), kOldImage.size()));
  ASSERT_EQ(symlink(dir.file("target.xtv").c_str(), dir.file("link.xtv").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.file("fifo.xtv").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.file("folder.xtv").c_str(), 0700), 0);
  // A device node (the null device's numbers): unlinking it is what the fault did as root.
  const bool node = mknod(dir.file("node.xtv").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
  std::vector<std::string> names = {"link.xtv", "fifo.xtv", "folder.xtv"};
  if (node) names.push_back("node.xtv");
  std::string out;
  for (const std::string& name : names) {
    EXPECT_EQ(Cli(logs, "copy " + dir.file("s.xtv") + " " + dir.file(name) + " --overwrite --yes", &out),
              1)
        << name << out;
    EXPECT_NE(out.find("is not a regular file"), std::string::npos) << name << out;
    struct stat st {};
    EXPECT_EQ(lstat(dir.file(name).c_str(), &st), 0) << name;
  }
  EXPECT_EQ(ReadWholeFile(dir.file("target.xtv")), kOldImage);
  names.insert(names.end(), {"s.xtv", "target.xtv"});
  EXPECT_EQ(Leftovers(dir, names), "");
}

// The fixture disk on a loop device whose root directory cluster has an unreadable sector after
// the first one (the probe reads the first; the scan and the copy read the whole cluster).
TEST(CliRobust, UnattendedAFailingSectorIsRetriedThreeTimesThenTheJobEndsNamingIt) {
  FaultDisk disk(3000000000ull, {});
  if (!disk.ok()) GTEST_SKIP() << disk.skipReason();
  TempDir dir, logs;
  FixtureOptions options;
  options.recordings = 2;
  {
    CXtvDrive drive;
    std::string error;
    ASSERT_TRUE(drive.OpenDevicePath(disk.devicePath(), -1));
    ASSERT_TRUE(WriteFixtureDisk(drive, options, &error, nullptr)) << error;
  }
  CXtvDrive probe;
  ASSERT_TRUE(OpenForCheck(probe, disk.devicePath()));
  const uint32_t bad = probe.volume.lbaData + (probe.RootCluster() - 2) * 64 + 9;
  probe.Close();
  disk.setBadSectors({bad});
  char lba[16];
  snprintf(lba, sizeof lba, "%08lx", static_cast<unsigned long>(bad));
  const std::string dev = disk.devicePath();
  const std::string commands[] = {"list " + dev, "info " + dev, "convert " + dev + " --yes",
                                  "copy " + dev + " " + dir.file("b.xtv") + " --yes"};
  for (const std::string& command : commands) {
    RunCommand("rm -f " + logs.path() + "/*.log");
    std::string out;
    EXPECT_EQ(Cli(logs, command, &out), 1) << command << out;
    EXPECT_NE(out.find(std::string("at LBA ") + lba), std::string::npos) << command << out;
    EXPECT_NE(out.find("--bad-sectors skip"), std::string::npos) << command << out;
    const std::string log = Logs(logs);
    EXPECT_NE(log.find("retry 3 of 3"), std::string::npos) << command << log;
    EXPECT_EQ(log.find("retry 4 of"), std::string::npos) << command;
    EXPECT_EQ(Leftovers(dir, {}), "") << command;
  }
  // Asked to skip, the scan goes past the sector without the retries.
  RunCommand("rm -f " + logs.path() + "/*.log");
  std::string out;
  Cli(logs, "list " + dev + " --bad-sectors skip", &out);
  EXPECT_EQ(out.find("still failing"), std::string::npos) << out;
  EXPECT_EQ(Logs(logs).find("retry 1 of"), std::string::npos);
}

// With --bad-sectors skip the copy goes on past unreadable sectors; the result must still say
// which recordings did not arrive whole.
TEST(CliRobust, SkippedSectorsAreNamedInTheSummary) {
  FaultDisk disk(3000000000ull, {});
  if (!disk.ok()) GTEST_SKIP() << disk.skipReason();
  TempDir dir, logs;
  FixtureOptions options;
  options.recordings = 2;
  FixtureDiskInfo info;
  {
    CXtvDrive drive;
    std::string error;
    ASSERT_TRUE(drive.OpenDevicePath(disk.devicePath(), -1));
    ASSERT_TRUE(WriteFixtureDisk(drive, options, &error, &info)) << error;
  }
  ASSERT_EQ(info.recordings.size(), 2u);
  CXtvDrive probe;
  ASSERT_TRUE(OpenForCheck(probe, disk.devicePath()));
  // Two video sectors of the first recording.
  const uint32_t video =
      probe.volume.lbaVideo + (info.recordings[0].videoClusters[1] - 2) * probe.planner.layout->VideoClusterSectors + 7;
  probe.Close();
  disk.setBadSectors({video, video + 1});
  std::string out;
  ASSERT_EQ(Cli(logs, "copy " + disk.devicePath() + " " + dir.file("backup.xtv") + " --yes --bad-sectors skip", &out), 0)
      << out;
  EXPECT_NE(out.find("Copied with 2 unreadable sectors as zeros: " + info.recordings[0].directory), std::string::npos)
      << out;
  EXPECT_EQ(out.find("unreadable sectors as zeros: " + info.recordings[1].directory), std::string::npos) << out;
  // The backup was read back: it lists both recordings.
  std::string listing;
  EXPECT_EQ(Cli(logs, "list " + dir.file("backup.xtv"), &listing), 0) << listing;
  for (const auto& recording : info.recordings)
    EXPECT_NE(listing.find(recording.directory), std::string::npos) << listing;
}

// A job that writes an image holds it alone; readers share it. The lock here stands for another
// running zarmo-cli: a second job on the image is refused, naming this process.
TEST(CliRobust, AnImageIsHeldAloneByAJobThatWritesItAndSharedByReaders) {
  TempDir dir, logs;
  FixtureOptions options;
  options.recordings = 1;
  const std::string image = dir.file("disk.xtv");
  WriteFixtureImage(image, options);
  const uint64_t before = HashFile(image);
  const std::string holder = "(process " + std::to_string(getpid()) + ")";
  std::string out;
  struct Case {
    int lock;
    const char* command;
    bool refused;
  } cases[] = {
      {LOCK_EX, "convert IMG --yes", true}, {LOCK_EX, "list IMG", true},     {LOCK_EX, "info IMG", true},
      {LOCK_EX, "copy IMG OUT --yes", true}, {LOCK_SH, "convert IMG --yes", true}, {LOCK_SH, "list IMG", false},
      {LOCK_SH, "copy IMG OUT --yes", false},
  };
  for (const Case& c : cases) {
    std::string command = c.command;
    command.replace(command.find("IMG"), 3, image);
    if (command.find("OUT") != std::string::npos) command.replace(command.find("OUT"), 3, dir.file("out.xtv"));
    RunCommand("rm -f " + dir.file("out.xtv"));
    int fd = open(image.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, c.lock | LOCK_NB), 0);
    const int status = Cli(logs, command, &out);
    close(fd);
    SCOPED_TRACE(command + (c.lock == LOCK_EX ? " under a writer" : " under a reader"));
    if (c.refused) {
      EXPECT_EQ(status, 1) << out;
      EXPECT_NE(out.find("is in use by"), std::string::npos) << out;
      EXPECT_NE(out.find(holder), std::string::npos) << out;
    } else {
      EXPECT_EQ(status, 0) << out;
    }
    EXPECT_EQ(HashFile(image), before);
  }
}

// b.xtv, the backup of s.xtv, lists every recording of the fixture and holds each as the source does.
void ExpectWholeBackup(const TempDir& dir, const FixtureDiskInfo& info) {
  CXtvDrive source, copy;
  ASSERT_TRUE(OpenForCheck(source, dir.file("s.xtv")));
  ASSERT_TRUE(OpenForCheck(copy, dir.file("b.xtv")));
  CDriveVolume volume(copy);
  ASSERT_EQ(ReadPlannerRecordings(volume, 0, nullptr), 1);
  EXPECT_EQ(copy.planner.recordings.Size(), info.recordings.size());
  ExpectCopyOf(source, copy, info, {});
}

// Five entries of one recording's directory cross-linked to another recording's directory: each
// directory is copied once (the links left out, logged), so the destination sized from the
// source's use holds every recording, and the verification and the new disk's listing agree.
TEST(CliRobust, CrossLinkedDirectoriesAreCopiedOnceAndEveryRecordingArrives) {
  TempDir dir, logs;
  FixtureOptions options;
  options.sizeGb = 0.4;
  options.crossLinked = true;
  FixtureDiskInfo info = WriteFixtureImage(dir.file("s.xtv"), options);
  ASSERT_NE(info.recordings[1].crossLinkedTo, 0u);
  std::string out;
  ASSERT_EQ(Cli(logs, "copy " + dir.file("s.xtv") + " " + dir.file("b.xtv") + " --yes --no-convert --verify", &out), 0)
      << out;
  EXPECT_NE(out.find("Drive Backup Successful."), std::string::npos) << out;
  EXPECT_NE(out.find("Recordings: 6 copied, 0 left out"), std::string::npos) << out;
  EXPECT_EQ(out.find("Not copied"), std::string::npos) << out;
  const std::string log = Logs(logs);
  size_t links = 0;
  for (size_t at = 0; (at = log.find("is cross-linked with another directory entry - left out", at)) != std::string::npos;
       ++at)
    ++links;
  EXPECT_EQ(links, 5u);
  ExpectWholeBackup(dir, info);
}

// Five extra file entries in one recording's directory, each naming a cluster of another recording
// (its directory, its extent file, its stream's first video cluster) or a cluster the table calls free:
// the backup sized for the source holds every recording and every file it writes (each cluster once),
// verifies, and lists as the source does.
TEST(CliRobust, FileEntriesCrossLinkedToAnotherRecordingLoseNoRecording) {
  struct Case {
    const char* what;
    std::function<uint32_t(const FixtureRecording&, CXtvDrive&)> target;
  };
  auto extentOf = [](const FixtureRecording& other, CXtvDrive& drive) {
    CVolumeReader reader(drive);
    XtvDirEntry e;
    return reader.Find(other.directoryCluster, other.directory + "EXT", &e) ? e.firstCluster : 0u;
  };
  auto freeCluster = [](const FixtureRecording&, CXtvDrive& drive) {
    for (uint32_t c = drive.volume.ffatClusters + 1; c > 2; --c)
      if ((drive.volume.ffatImage[c] & CXtvDrive::kLinkMask) == 0) return c;
    return 0u;
  };
  for (const Case& c : {Case{"another recording's directory", [](const FixtureRecording& o, CXtvDrive&) { return o.directoryCluster; }},
                        Case{"another recording's extent file", extentOf},
                        Case{"another recording's first video cluster",
                             [](const FixtureRecording& o, CXtvDrive&) { return o.videoClusters[0]; }},
                        Case{"a free cluster", freeCluster}}) {
    SCOPED_TRACE(c.what);
    TempDir dir, logs;
    FixtureOptions options;
    options.sizeGb = 0.4;
    FixtureDiskInfo info = WriteFixtureImage(dir.file("s.xtv"), options);
    ASSERT_GE(info.recordings.size(), 3u);
    const FixtureRecording& damaged = info.recordings[1];
    {
      CXtvDrive drive;
      ASSERT_TRUE(OpenForCheck(drive, dir.file("s.xtv")));
      const uint32_t target = c.target(info.recordings[0], drive);
      ASSERT_NE(target, 0u);
      std::vector<uint8_t> clusters = CVolumeReader(drive).ReadClusters(damaged.directoryCluster);
      size_t at = 0;
      while (at < clusters.size() && clusters[at] != 0) at += kDirEntrySize;
      ASSERT_LE(at + 6 * kDirEntrySize, clusters.size());
      for (int i = 1; i <= 5; ++i, at += kDirEntrySize) {
        uint8_t* e = clusters.data() + at;
        const std::string name = damaged.directory + "LK" + std::to_string(i);
        memcpy(e, name.data(), 11);
        e[11] = kAttrArchive;
        SetDirEntryFirstCluster(e, target);
        SetDirEntrySize(e, 3 * kFileClusterBytes);
      }
      ASSERT_NE(drive.W_FFatChain(damaged.directoryCluster, clusters.data(),
                                  static_cast<uint32_t>(clusters.size() / kFileClusterBytes)),
                0u);
    }
    std::string out;
    EXPECT_EQ(Cli(logs, "copy " + dir.file("s.xtv") + " " + dir.file("b.xtv") + " --yes --no-convert --verify", &out), 0)
        << out;
    EXPECT_NE(out.find("Recordings: " + std::to_string(info.recordings.size()) + " copied, 0 left out"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Verification passed"), std::string::npos) << out;
    ExpectWholeBackup(dir, info);
  }
}

// A marked recording that cannot be copied (its chain ends halfway and its extents leave the video
// area): the job is not "Successful", it names the recording and exits 1, and the image with the
// other recordings is kept under its name.
TEST(CliRobust, ACopyMissingARecordingTheUserKeptIsIncompleteNamesItAndKeepsTheRest) {
  TempDir dir, logs;
  FixtureOptions options;
  options.sizeGb = 0.4;
  options.extentOutside = true;  // recording 2
  FixtureDiskInfo info = WriteFixtureImage(dir.file("s.xtv"), options);
  const FixtureRecording& lost = info.recordings[2];
  std::string out;
  EXPECT_EQ(Cli(logs, "copy " + dir.file("s.xtv") + " " + dir.file("b.xtv") + " --yes --no-convert --verify", &out), 1)
      << out;
  EXPECT_EQ(out.find("Successful"), std::string::npos) << out;
  EXPECT_NE(out.find("Drive Backup Incomplete: 1 of the recordings to copy was not copied."), std::string::npos) << out;
  EXPECT_NE(out.find("Not copied: " + lost.directory + " " + lost.planner.title), std::string::npos) << out;
  EXPECT_NE(out.find("Recordings: 5 copied, 1 left out"), std::string::npos) << out;
  EXPECT_EQ(Leftovers(dir, {"s.xtv", "b.xtv"}), "");
  CXtvDrive copy;
  ASSERT_TRUE(OpenForCheck(copy, dir.file("b.xtv")));
  CDriveVolume volume(copy);
  ASSERT_EQ(ReadPlannerRecordings(volume, 0, nullptr), 1);
  EXPECT_EQ(copy.planner.recordings.Size(), info.recordings.size() - 1);
  EXPECT_EQ(copy.planner.recordings.Find(lost.directory), nullptr);
}

}  // namespace
