// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a backup of a real-looking recorder disk (either byte order, either planner format,
// fragmented video, the faults boxes leave behind) differs from its source anywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "CopyCheck.h"
#include "FixtureImage.h"
#include "ScriptedPrompt.h"
#include "SourceDisk.h"
#include "TestFiles.h"
#include "VolumeTestUtil.h"
#include "session/JobControl.h"
#include "job/Job.h"
#include "copy/CopyJob.h"
#include "copy/CopySetup.h"
#include "planner/DriveVolume.h"
#include "planner/PlannerFormat.h"
#include "planner/PlannerReader.h"

namespace {

// The result starts as Failed, so a setup step that returns early counts as a failed backup. The
// error text stays empty unless the sizing or the job supplies one.
struct BackupOutcome {
  CopyJobResult result = CopyJobResult::Failed;
  bool sourceErrors = false;
  std::string error;
};

// Backs the image up to a new image through the window's sizing and the job.
// The backup is a job of its own whose questions go to prompt.
BackupOutcome Backup(ScriptedPrompt& prompt, const std::string& sourcePath, const std::string& destinationPath,
                     const DirectorySet& omit, RunLogCapture& log, std::string* logText = nullptr) {
  BackupOutcome out;
  CJob job("Backup", prompt.Prompts());
  CXtvDrive source, destination;
  if (!OpenForCheck(source, sourcePath)) return out;
  CDriveVolume volume(source);
  if (ReadPlannerRecordings(volume, static_cast<int>(source.planner.layout->PlatformType), nullptr) != 1) return out;
  RecordingSet leftOut;
  for (const std::string& d : omit)
    if (RecordingEntry* e = source.planner.recordings.Find(d)) leftOut.insert(e);
  if (!destination.CreateImageFile(destinationPath)) return out;
  CCopySetup setup(source, destination, destinationPath, leftOut);
  setup.UpdateSizeControls();
  if (setup.StartState() != 1) {
    out.error = setup.StatusText();
    return out;
  }
  CopyJobOptions options;
  options.leftOut = leftOut;
  options.partitionWaitMs = 0;
  options.jobEnd = [&](CopyJobResult, CJobBuffers& buffers) {
    out.sourceErrors = job.SourceErrors();
    if (logText) *logText = log.Text();  // before the job end rotates the log
    OnCopyJobEnd(job, JobEndHooks(), buffers);
  };
  out.result = RunCopyJob(job, source, destination, options, &out.error);
  return out;
}

TEST(FixtureCopy, BackupInBothByteOrdersAndPlannerFormatsWithARecordingOmitted) {
  for (bool big : {true, false}) {
    for (fixture::DbFormat format : {fixture::DbFormat::V2, fixture::DbFormat::V3}) {
      SCOPED_TRACE(std::string(big ? "big" : "little") + (format == fixture::DbFormat::V2 ? " V2" : " V3"));
      TempDir dir;
      RunLogCapture log;
      ScriptedPrompt prompt;
      FixtureOptions options;
      options.bigEndian = big;
      options.plannerFormat = format;
      options.sizeGb = 0.4;
      options.fragments = 3;
      FixtureDiskInfo info = WriteFixtureImage(dir.file("source.xtv"), options);
      ASSERT_GE(info.recordings.size(), 3u);
      const uint64_t before = HashFile(dir.file("source.xtv"));
      const DirectorySet omit = {info.recordings[1].directory};
      BackupOutcome out = Backup(prompt, dir.file("source.xtv"), dir.file("backup.xtv"), omit, log);
      ASSERT_EQ(out.result, CopyJobResult::Succeeded) << out.error;
      EXPECT_FALSE(out.sourceErrors);
      EXPECT_EQ(HashFile(dir.file("source.xtv")), before);
      CXtvDrive source, copy;
      ASSERT_TRUE(OpenForCheck(source, dir.file("source.xtv")));
      ASSERT_TRUE(OpenForCheck(copy, dir.file("backup.xtv")));
      ExpectCopyOf(source, copy, info, omit);
    }
  }
}

TEST(FixtureCopy, FaultDiskIsCopiedAsTheRulesSay) {
  TempDir dir;
  RunLogCapture log;
  ScriptedPrompt prompt;  // every prompt takes its default: Yes to the chain repair
  FixtureOptions options;
  options.sizeGb = 0.4;
  options.missingDirectory = options.zeroIdentifier = options.skipRecord = options.duplicateRecord = true;
  options.deletedStream = options.extentMismatch = options.longNames = options.strayWindows = true;
  options.oversizedOtvert = options.badDotEntry = true;
  FixtureDiskInfo info = WriteFixtureImage(dir.file("source.xtv"), options);
  const uint64_t before = HashFile(dir.file("source.xtv"));
  std::string text;
  BackupOutcome out = Backup(prompt, dir.file("source.xtv"), dir.file("backup.xtv"), {}, log, &text);
  ASSERT_EQ(out.result, CopyJobResult::Succeeded) << out.error;
  EXPECT_TRUE(out.sourceErrors);
  EXPECT_EQ(HashFile(dir.file("source.xtv")), before);
  CXtvDrive source, copy;
  ASSERT_TRUE(OpenForCheck(source, dir.file("source.xtv")));
  ASSERT_TRUE(OpenForCheck(copy, dir.file("backup.xtv")));
  ExpectCopyOf(source, copy, info, {});
  for (const char* line : {".STR file was recovered\n", "Current directory entry invalid - corrected\n",
                           "  Ignore spurious Windows directory RECYCLER.\n",
                           "  Ignore spurious Windows file PAGEFILE.SYS\n", "  Truncating file OTVERT.MAP...\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  bool sawRepairPrompt = false;
  for (const ScriptedPrompt::Shown& box : prompt.Boxes())
    if (box.caption == "FAT Corruption") sawRepairPrompt = true;
  EXPECT_TRUE(sawRepairPrompt);
}

// Two one-cluster recordings and more file clusters than the first image estimate's file area
// holds: the image grows for the files, and every file arrives, read back by mtools and by us.
TEST(FixtureCopy, BackupWithManyFilesGrowsTheImageForThem) {
  TempDir dir;
  RunLogCapture log;
  ScriptedPrompt prompt;
  CSourceDisk disk(380, &kXtvLayouts[0], dir.file("source.xtv"));
  std::vector<FixtureEntry> root;
  std::vector<std::vector<uint8_t>> contents;
  for (int i = 0; i < 40; ++i) {
    contents.push_back(Bytes(40 * 32768 - 1000 * i, static_cast<uint8_t>(i)));
    char name[12];
    snprintf(name, sizeof name, "FILE%04dBIN", i);
    root.push_back({name, kAttrArchive, disk.AddFile(contents.back()), static_cast<uint32_t>(contents.back().size())});
  }
  root.push_back(disk.AddRecording("REC1", 1, 1));
  root.push_back(disk.AddRecording("REC2", 1, 2));
  disk.SetRoot(root);
  disk.Finish();

  CXtvDrive source, destination;
  ASSERT_TRUE(OpenForCheck(source, dir.file("source.xtv")));
  source.planner.dataByteOrder = ByteOrderLittle;
  ListRecording(source, "REC1", 1);
  ListRecording(source, "REC2", 1);
  ASSERT_TRUE(destination.CreateImageFile(dir.file("backup.xtv")));
  CCopySetup setup(source, destination, dir.file("backup.xtv"));
  setup.UpdateSizeControls();
  ASSERT_EQ(setup.StartState(), 1) << setup.StatusText();
  EXPECT_GT(destination.volume.partitionEnd, 80656u);  // the estimate for the video alone
  CopyJobOptions options;
  options.partitionWaitMs = 0;
  options.jobEnd = [&](CopyJobResult, CJobBuffers& buffers) { OnCopyJobEnd(prompt.Job(), JobEndHooks(), buffers); };
  std::string error;
  ASSERT_EQ(RunCopyJob(prompt.Job(), source, destination, options, &error), CopyJobResult::Succeeded) << error;
  destination.Close();

  CXtvDrive copy;
  ASSERT_TRUE(OpenForCheck(copy, dir.file("backup.xtv")));
  CVolumeReader reader(copy);
  EXPECT_TRUE(reader.FileChainsBeforeVideo(copy.RootCluster()));
  for (int i = 0; i < 40; ++i) {
    XtvDirEntry e;
    ASSERT_TRUE(reader.Find(copy.RootCluster(), root[i].name11, &e)) << root[i].name11;
    EXPECT_EQ(reader.ReadFile(e), contents[i]) << root[i].name11;
  }
  for (int i : {0, 17, 39}) {
    char name[16], out[32];
    snprintf(name, sizeof name, "FILE%04d.BIN", i);
    snprintf(out, sizeof out, "file%d", i);
    std::string listing;
    ASSERT_EQ(RunCommand("MTOOLS_SKIP_CHECK=1 mcopy -n -i " + dir.file("backup.xtv") + "@@32256 ::" + name + " " +
                             dir.file(out),
                         &listing),
              0)
        << listing;
    EXPECT_EQ(ReadWholeFile(dir.file(out)), std::string(contents[i].begin(), contents[i].end())) << name;
  }
  XtvDirEntry rec, stream;
  ASSERT_TRUE(reader.Find(copy.RootCluster(), "REC2       ", &rec));
  ASSERT_TRUE(reader.Find(rec.firstCluster, "REC2    STR", &stream));
  EXPECT_TRUE(VideoMatches(copy, stream.firstCluster, 1, 2));
}

// The backup of a source built by `build` (root entries, the bytes each must read back as) onto an
// image sized as the window sizes it, verified: the result and the copy's reader.
struct FileBackup {
  CopyJobResult result = CopyJobResult::Failed;
  std::string error;
  std::vector<std::string> summary;
  uint32_t sourceClusters = 0, copyClusters = 0;  // file clusters in use on each
  std::string log;  // the job's run log
};
FileBackup BackUpFiles(const TempDir& dir, RunLogCapture& log,
                       const std::function<void(CSourceDisk&, std::vector<FixtureEntry>&)>& build,
                       const std::vector<std::pair<std::string, std::vector<uint8_t>>>& expected) {
  FileBackup out;
  ScriptedPrompt prompt;
  {
    CSourceDisk disk(380, &kXtvLayouts[0], dir.file("source.xtv"));
    std::vector<FixtureEntry> root;
    build(disk, root);
    root.push_back(disk.AddRecording("REC1", 1, 1));
    disk.SetRoot(root);
    disk.Finish();
  }
  CXtvDrive source, destination;
  EXPECT_TRUE(OpenForCheck(source, dir.file("source.xtv")));
  source.planner.dataByteOrder = ByteOrderLittle;
  ListRecording(source, "REC1", 1);
  EXPECT_TRUE(destination.CreateImageFile(dir.file("backup.xtv")));
  CCopySetup setup(source, destination, dir.file("backup.xtv"));
  setup.UpdateSizeControls();
  EXPECT_EQ(setup.StartState(), 1) << setup.StatusText();
  CopyJobOptions options;
  options.partitionWaitMs = 0;
  options.verify = true;
  options.summary = &out.summary;
  options.jobEnd = [&](CopyJobResult, CJobBuffers& buffers) {
    out.log = log.Text();  // before the job end rotates the log
    OnCopyJobEnd(prompt.Job(), JobEndHooks(), buffers);
  };
  out.result = RunCopyJob(prompt.Job(), source, destination, options, &out.error);
  destination.Close();
  out.sourceClusters = SourceFileClustersInUse(source);
  CXtvDrive copy;
  EXPECT_TRUE(OpenForCheck(copy, dir.file("backup.xtv")));
  out.copyClusters = SourceFileClustersInUse(copy);
  CVolumeReader reader(copy);
  for (const auto& [name11, bytes] : expected) {
    XtvDirEntry e;
    if (!reader.Find(copy.RootCluster(), name11, &e)) continue;  // the caller expects it or not
    EXPECT_EQ(reader.ReadFile(e), bytes) << name11;
  }
  return out;
}

// A box's damaged table: files whose chains meet part-way, in either order, an entry cross-linked
// to a file's first cluster and one into its middle. Each source cluster is written once, so the
// image sized from the source's clusters in use holds them all; every file reads back as on the
// source, and the verification passes.
TEST(FixtureCopy, ChainsThatMeetPartWayAreWrittenOnceIntoAnImageSizedForTheSource) {
  TempDir dir;
  RunLogCapture log;
  constexpr uint32_t kClusters = 40;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> expected;
  auto build = [&](CSourceDisk& disk, std::vector<FixtureEntry>& root) {
    std::vector<uint32_t>& table = disk.Drive().volume.ffatImage;
    for (int i = 0; i < 20; ++i) {
      const std::vector<uint8_t> a = Bytes(kClusters * kFileClusterBytes, static_cast<uint8_t>(i));
      const uint32_t first = disk.AddFile(a), own = disk.AddFile(Bytes(kFileClusterBytes, static_cast<uint8_t>(100 + i)));
      const uint32_t second = table[first] & CXtvDrive::kLinkMask;
      table[own] = second;  // B's one cluster of its own, then A's chain from its second cluster
      std::vector<uint8_t> b = Bytes(kFileClusterBytes, static_cast<uint8_t>(100 + i));
      b.insert(b.end(), a.begin() + kFileClusterBytes, a.end());
      char nameA[12], nameB[12];
      snprintf(nameA, sizeof nameA, "A%07dBIN", i);
      snprintf(nameB, sizeof nameB, "B%07dBIN", i);
      const FixtureEntry entryA{nameA, kAttrArchive, first, static_cast<uint32_t>(a.size())};
      const FixtureEntry entryB{nameB, kAttrArchive, own, static_cast<uint32_t>(b.size())};
      if (i == 3) {
        // Into A's middle, listed before A: A then links into this one's copy.
        uint32_t middle = first;
        for (int k = 0; k < 10; ++k) middle = table[middle] & CXtvDrive::kLinkMask;
        std::vector<uint8_t> tail(a.begin() + 10 * kFileClusterBytes, a.end());
        root.push_back({"MIDDLE  BIN", kAttrArchive, middle, static_cast<uint32_t>(tail.size())});
        expected.push_back({"MIDDLE  BIN", tail});
      }
      // The two orders: the whole chain first, or the one that joins it part-way.
      if (i % 2 == 0) {
        root.push_back(entryA);
        root.push_back(entryB);
      } else {
        root.push_back(entryB);
        root.push_back(entryA);
      }
      if (i == 5) {
        root.push_back({"SAMEAS5 BIN", kAttrArchive, first, static_cast<uint32_t>(a.size())});
        expected.push_back({"SAMEAS5 BIN", a});
      }
      expected.push_back({nameA, a});
      expected.push_back({nameB, b});
    }
  };
  const FileBackup out = BackUpFiles(dir, log, build, expected);
  ASSERT_EQ(out.result, CopyJobResult::Succeeded) << out.error;
  EXPECT_LE(out.copyClusters, out.sourceClusters);
  CXtvDrive copy;
  ASSERT_TRUE(OpenForCheck(copy, dir.file("backup.xtv")));
  CVolumeReader reader(copy);
  for (const auto& file : expected) {
    XtvDirEntry e;
    EXPECT_TRUE(reader.Find(copy.RootCluster(), file.first, &e)) << file.first << " was not copied";
  }
  EXPECT_NE(out.log.find("links into its copy"), std::string::npos) << out.log;
}

// Entries whose first cluster the table calls free are each copied as one cluster the source's use
// does not count: the image sized for that use runs out, and the backup that could not hold them
// all is not called successful: it names each file and recording left out, and keeps the rest.
TEST(FixtureCopy, FilesTheImageHasNoRoomForMakeTheBackupIncompleteNamingThem) {
  TempDir dir;
  RunLogCapture log;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> expected;
  auto build = [&](CSourceDisk& disk, std::vector<FixtureEntry>& root) {
    // Enough of its own for the file area to set the image size.
    const std::vector<uint8_t> kept = Bytes(300 * kFileClusterBytes, 7);
    root.push_back({"KEPT    BIN", kAttrArchive, disk.AddFile(kept), static_cast<uint32_t>(kept.size())});
    expected.push_back({"KEPT    BIN", kept});
    std::vector<uint32_t> clusters;
    for (int i = 0; i < 60; ++i) clusters.push_back(disk.AddFile(Bytes(kFileClusterBytes, static_cast<uint8_t>(i))));
    for (int i = 0; i < 60; ++i) {
      disk.Drive().volume.ffatImage[clusters[i]] = 0;  // free in the table, still named by the entry
      char name[12];
      snprintf(name, sizeof name, "F%07dBIN", i);
      root.push_back({name, kAttrArchive, clusters[i], 1000});
    }
    disk.Drive().ResetChainHints();
  };
  const FileBackup out = BackUpFiles(dir, log, build, expected);
  ASSERT_EQ(out.result, CopyJobResult::Incomplete) << out.error;
  EXPECT_NE(out.error.find("Drive Backup Incomplete: "), std::string::npos) << out.error;
  EXPECT_NE(out.error.find("of the box's files were not copied for want of room."), std::string::npos) << out.error;
  // The recording listed after them found no room for its directory either: logged, named, counted.
  EXPECT_NE(out.error.find("Drive Backup Incomplete: 1 of the recordings to copy was not copied; "), std::string::npos)
      << out.error;
  EXPECT_NE(std::find(out.summary.begin(), out.summary.end(), "Not copied: REC1 Title REC1"), out.summary.end());
  EXPECT_NE(out.log.find("Destination has no room for directory REC1"), std::string::npos);
  size_t named = 0;
  for (const std::string& line : out.summary)
    if (line.rfind("Not copied, no room on the destination: /F", 0) == 0) ++named;
  EXPECT_GT(named, 0u);
  CXtvDrive copy;
  ASSERT_TRUE(OpenForCheck(copy, dir.file("backup.xtv")));
  CVolumeReader reader(copy);
  size_t present = 0;
  for (int i = 0; i < 60; ++i) {
    char name[12];
    snprintf(name, sizeof name, "F%07dBIN", i);
    XtvDirEntry e;
    if (reader.Find(copy.RootCluster(), name, &e)) ++present;
  }
  EXPECT_EQ(present + named, 60u);
  XtvDirEntry kept;
  EXPECT_TRUE(reader.Find(copy.RootCluster(), "KEPT    BIN", &kept));
}

}  // namespace
