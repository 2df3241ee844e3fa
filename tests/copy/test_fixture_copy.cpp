// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a backup of a real-looking recorder disk (either byte order, either planner format,
// fragmented video, the faults boxes leave behind) differs from its source anywhere.
#include <gtest/gtest.h>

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

}  // namespace
