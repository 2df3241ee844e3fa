// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the command line's backup, restore and disk copy differ from the job's own results on
// real image files and block devices, write the source, or mishandle bad sectors and Ctrl+C.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "CopyCheck.h"
#include "FaultDisk.h"
#include "TestFiles.h"
#include "VolumeReader.h"
#include "VolumeTestUtil.h"
#include "copy/CopySetup.h"
#include "xtvfs/VolumeFormat.h"

namespace {

const std::string kCli = std::string(ZARMO_BIN_DIR) + "/zarmo-cli";

int Cli(const TempDir& logs, const std::string& args, std::string* out) {
  return RunCommand("ZARMO_LOG_DIR=" + logs.path() + " " + kCli + " " + args + " </dev/null 2>&1", out);
}

FixtureDiskInfo WriteFixture(const std::string& path, const FixtureOptions& options, bool device = false) {
  FixtureDiskInfo info;
  CXtvDrive drive;
  std::string error;
  EXPECT_TRUE(device ? drive.OpenDevicePath(path, -1) : drive.CreateImageFile(path));
  EXPECT_TRUE(WriteFixtureDisk(drive, options, &error, &info)) << error;
  return info;
}

// Every log the runs left in the folder, rotated ones included.
std::string AllLogs(const TempDir& logs) {
  std::string out, listing;
  RunCommand("ls " + logs.path(), &listing);
  size_t at = 0;
  while (at < listing.size()) {
    size_t end = listing.find('\n', at);
    std::string name = listing.substr(at, end - at);
    if (name.size() > 4 && name.substr(name.size() - 4) == ".log") out += ReadWholeFile(logs.file(name));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

TEST(CliCopy, BackupRestoreAndDiskCopyOnImagesAndLoopDevices) {
  LoopDevice restored(3000000000ull), copied(25000000000ull);
  if (!restored.ok() || !copied.ok()) GTEST_SKIP() << restored.skipReason();
  TempDir dir, logs;
  RunLogCapture log;
  FixtureOptions options;
  options.bigEndian = false;
  options.plannerFormat = fixture::DbFormat::V3;
  options.fragments = 2;
  FixtureDiskInfo info = WriteFixture(dir.file("source.xtv"), options);
  ASSERT_GE(info.recordings.size(), 4u);
  const std::string first = info.recordings[0].directory, second = info.recordings[3].directory;
  std::string out;

  // Backup, omitting one recording.
  uint64_t hash = HashFile(dir.file("source.xtv"));
  ASSERT_EQ(
      Cli(logs,
          "copy " + dir.file("source.xtv") + " " + dir.file("backup.xtv") + " --omit " + first + " --yes",
          &out),
      0)
      << out;
  EXPECT_NE(out.find("Drive Backup Successful."), std::string::npos);
  EXPECT_EQ(out.find("Convert"), std::string::npos);
  EXPECT_EQ(HashFile(dir.file("source.xtv")), hash);
  {
    CXtvDrive source, copy;
    ASSERT_TRUE(OpenForCheck(source, dir.file("source.xtv")));
    ASSERT_TRUE(OpenForCheck(copy, dir.file("backup.xtv")));
    ExpectCopyOf(source, copy, info, {first});
  }
  // An existing image is refused without --overwrite.
  EXPECT_EQ(Cli(logs, "copy " + dir.file("source.xtv") + " " + dir.file("backup.xtv") + " --yes", &out), 1);
  EXPECT_NE(out.find("--overwrite"), std::string::npos);

  // Restore onto a new (all-zero) disk: the initialisation question is answered by --yes.
  hash = HashFile(dir.file("backup.xtv"));
  ASSERT_EQ(
      Cli(logs, "copy " + dir.file("backup.xtv") + " " + restored.devicePath() + " --yes --no-convert",
          &out),
      0)
      << out;
  EXPECT_NE(out.find("Detected uninitalised drive"), std::string::npos);
  EXPECT_NE(out.find("Drive Restore Successful."), std::string::npos);
  EXPECT_EQ(HashFile(dir.file("backup.xtv")), hash);
  {
    CXtvDrive source, copy;
    ASSERT_TRUE(OpenForCheck(source, dir.file("backup.xtv")));
    ASSERT_TRUE(OpenForCheck(copy, restored.devicePath()));
    ExpectCopyOf(source, copy, info, {});
    EXPECT_EQ(copy.volume.partitionEnd, 63 + (copy.volume.diskSize - 63) / kCylinderSectors * kCylinderSectors);
  }
  // mtools reads the restored volume's files as we wrote them.
  for (const char* name : {"JOPA.DB3", "SETUP.DAT", "OTVERT.MAP"}) {
    std::string target = dir.file(std::string("m-") + name);
    ASSERT_EQ(
        RunCommand("MTOOLS_SKIP_CHECK=1 mcopy -n -i " + restored.devicePath() + "@@32256 ::" + name + " " + target,
                   &out),
        0)
        << out;
    CXtvDrive source;
    ASSERT_TRUE(OpenForCheck(source, dir.file("source.xtv")));
    CVolumeReader reader(source);
    std::string name11 = std::string(name).substr(0, std::string(name).find('.'));
    name11.resize(8, ' ');
    name11 += std::string(name).substr(std::string(name).find('.') + 1);
    name11.resize(11, ' ');
    XtvDirEntry e;
    ASSERT_TRUE(reader.Find(source.RootCluster(), name11, &e)) << name;
    std::vector<uint8_t> bytes = reader.ReadFile(e);
    EXPECT_EQ(ReadWholeFile(target), std::string(bytes.begin(), bytes.end())) << name;
  }

  // Disk to disk at a chosen size, omitting another recording.
  hash = HashFile(restored.devicePath());
  ASSERT_EQ(Cli(logs,
                "copy " + restored.devicePath() + " " + copied.devicePath() + " --size 21 --omit " + second +
                    " --yes --no-convert",
                &out),
            0)
      << out;
  EXPECT_NE(out.find("Drive Copy Successful."), std::string::npos);
  EXPECT_EQ(HashFile(restored.devicePath()), hash);
  {
    CXtvDrive source, copy;
    ASSERT_TRUE(OpenForCheck(source, restored.devicePath()));
    ASSERT_TRUE(OpenForCheck(copy, copied.devicePath()));
    ExpectCopyOf(source, copy, info, {second});
    EXPECT_EQ(copy.volume.partitionEnd, 63 + (22 * kSectorsPerGb - 63) / kCylinderSectors * kCylinderSectors);
  }
  // A disk that holds a partition is refused.
  EXPECT_EQ(Cli(logs, "copy " + dir.file("source.xtv") + " " + copied.devicePath() + " --yes", &out), 1);
  EXPECT_NE(out.find("is not an unpartitioned disk"), std::string::npos);
}

// A disk smaller than the source takes the recordings chosen with --only; one too small for
// them is refused before anything is written.
TEST(CliCopy, SmallerDestinations) {
  LoopDevice smaller(1000000000ull), tiny(40ull << 20);
  if (!smaller.ok() || !tiny.ok()) GTEST_SKIP() << smaller.skipReason();
  TempDir dir, logs;
  RunLogCapture log;
  FixtureDiskInfo info = WriteFixture(dir.file("source.xtv"), FixtureOptions());
  ASSERT_GE(info.recordings.size(), 3u);
  const std::string keep = info.recordings[2].directory;
  std::string out;
  ASSERT_EQ(Cli(logs, "copy " + dir.file("source.xtv") + " " + smaller.devicePath() + " --only " + keep +
                          " --yes --no-convert",
                &out),
            0)
      << out;
  DirectorySet omitted;
  for (const FixtureRecording& r : info.recordings)
    if (r.directory != keep) omitted.insert(r.directory);
  {
    CXtvDrive source, copy;
    ASSERT_TRUE(OpenForCheck(source, dir.file("source.xtv")));
    ASSERT_TRUE(OpenForCheck(copy, smaller.devicePath()));
    EXPECT_LT(copy.volume.partitionEnd, source.volume.partitionEnd);
    ExpectCopyOf(source, copy, info, omitted);
  }
  // The uninitialised disk is agreed to be initialised (--yes), but the copy is refused before
  // the job: not even the empty partition table is written.
  const uint64_t before = HashFile(tiny.devicePath());
  EXPECT_EQ(Cli(logs, "copy " + dir.file("source.xtv") + " " + tiny.devicePath() + " --yes", &out), 1);
  EXPECT_NE(out.find("Insufficient space on destination drive."), std::string::npos) << out;
  EXPECT_EQ(out.find("Create drive partiton"), std::string::npos) << out;
  EXPECT_EQ(HashFile(tiny.devicePath()), before);
}

TEST(CliCopy, ConvertRunsOnTheRestoredDiskOnly) {
  LoopDevice restored(3000000000ull);
  if (!restored.ok()) GTEST_SKIP() << restored.skipReason();
  TempDir dir, logs;
  FixtureDiskInfo info = WriteFixture(dir.file("source.xtv"), FixtureOptions());  // big-endian box data
  std::string out, before, after;
  // A backup is never converted, even when asked.
  ASSERT_EQ(Cli(logs, "copy " + dir.file("source.xtv") + " " + dir.file("backup.xtv") + " --yes --convert",
                &out),
            0)
      << out;
  ASSERT_EQ(Cli(logs, "list " + dir.file("backup.xtv") + " --json", &before), 0) << before;
  EXPECT_NE(before.find("\"byte_order\":\"big\""), std::string::npos) << before;
  // A restore with --convert --yes takes the preselected other order.
  ASSERT_EQ(Cli(logs, "copy " + dir.file("backup.xtv") + " " + restored.devicePath() + " --yes --convert",
                &out),
            0)
      << out;
  EXPECT_NE(out.find("You are about to convert"), std::string::npos) << out;
  ASSERT_EQ(Cli(logs, "list " + restored.devicePath() + " --json", &after), 0) << after;
  EXPECT_NE(after.find("\"byte_order\":\"little\""), std::string::npos) << after;
  // The same recordings, with the same values, in the other byte order.
  auto recordingsOf = [](const std::string& json) { return json.substr(json.find("\"recordings\"")); };
  EXPECT_EQ(recordingsOf(after), recordingsOf(before));
  EXPECT_EQ(info.recordings.size(), 6u);
}

TEST(CliCopy, BadSourceSectorsAreSkippedWhenAsked) {
  FaultDisk disk(3000000000ull, {});
  if (!disk.ok()) GTEST_SKIP() << disk.skipReason();
  TempDir dir, logs;
  RunLogCapture log;
  FixtureOptions options;
  options.recordings = 2;
  FixtureDiskInfo info = WriteFixture(disk.devicePath(), options, true);
  ASSERT_EQ(info.recordings.size(), 2u);
  CXtvDrive probe;
  ASSERT_TRUE(OpenForCheck(probe, disk.devicePath()));
  const uint32_t videoSector =
      probe.volume.lbaVideo + (info.recordings[0].videoClusters[1] - 2) * probe.planner.layout->VideoClusterSectors + 7;
  probe.Close();
  disk.setBadSectors({videoSector});
  std::string out;
  ASSERT_EQ(
      Cli(logs, "copy " + disk.devicePath() + " " + dir.file("backup.xtv") + " --yes --bad-sectors skip",
          &out),
      0)
      << out;
  EXPECT_NE(out.find("Drive Backup Successful."), std::string::npos);
  EXPECT_NE(AllLogs(logs).find("Answered \"Video Cluster Read Error\""), std::string::npos);
  // The summary counts the skipped sector and names the log that lists it.
  EXPECT_NE(out.find("Source sectors that could not be read: 1 (written as zeros); their list is in the run log " +
                     logs.path() + "/Zarmo "),
            std::string::npos)
      << out;
  char line[80];
  snprintf(line, sizeof line, "Sector %08x could not be read - zeros written instead\n", videoSector);
  EXPECT_NE(AllLogs(logs).find(line), std::string::npos);
  disk.setBadSectors({});
  CXtvDrive copy;
  ASSERT_TRUE(OpenForCheck(copy, dir.file("backup.xtv")));
  // The failing sector arrives as zeros; everything around it as it was.
  CVolumeReader reader(copy);
  XtvDirEntry rec, stream;
  ASSERT_TRUE(reader.Find(copy.RootCluster(), info.recordings[0].directory + "   ", &rec));
  ASSERT_TRUE(reader.Find(rec.firstCluster, info.recordings[0].directory + "STR", &stream));
  std::vector<uint32_t> chain = reader.VideoChain(stream.firstCluster);
  ASSERT_EQ(chain.size(), info.recordings[0].videoClusters.size());
  std::vector<uint8_t> cluster(3008 * 512);
  ASSERT_NE(copy.ReadVideoClusters(chain[1], 1, cluster.data()), 0u);
  EXPECT_EQ(std::vector<uint8_t>(cluster.begin() + 7 * 512, cluster.begin() + 8 * 512), std::vector<uint8_t>(512, 0));
  EXPECT_NE(cluster[6 * 512], 0);
}

}  // namespace
