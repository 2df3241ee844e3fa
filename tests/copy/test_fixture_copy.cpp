// Risk: a backup of a real-looking recorder disk (either byte order, either planner format,
// fragmented video, the faults boxes leave behind) differs from its source anywhere.
#include "CopyCheck.h"
#include "ScriptedPrompt.h"
#include "SourceDisk.h"
#include "TestFiles.h"
#include "VolumeTestUtil.h"

#include "app/JobControl.h"
#include "app/JobState.h"
#include "copy/CopyJob.h"
#include "copy/CopySetup.h"
#include "planner/DriveVolume.h"
#include "planner/PlannerReader.h"

#include <gtest/gtest.h>

namespace {

struct BackupOutcome {
  CopyJobResult result = CopyJobResult::Failed;
  bool sourceErrors = false;
  std::string error;
};

// Backs the image up to a new image through the window's sizing and the job.
BackupOutcome Backup(const std::string& sourcePath, const std::string& destinationPath, const DirectorySet& omit,
                     RunLogCapture& log, std::string* logText = nullptr) {
  BackupOutcome out;
  CXtvDrive source, destination;
  if (!OpenForCheck(source, sourcePath)) return out;
  CDriveVolume volume(source);
  if (ReadPlannerRecordings(volume, static_cast<int>(source.layout->PlatformType), nullptr) != 1) return out;
  for (const std::string& d : omit)
    if (RecordingEntry* e = source.recordings.Find(d)) e->copyMark = false;
  if (!destination.CreateImageFile(destinationPath)) return out;
  CCopySetup setup(source, destination, destinationPath);
  setup.UpdateSizeControls();
  if (setup.StartState() != 1) {
    out.error = setup.StatusText();
    return out;
  }
  CopyJobOptions options;
  options.partitionWaitMs = 0;
  options.jobEnd = [&](CopyJobResult) {
    out.sourceErrors = SourceErrorsDetected;
    if (logText) *logText = log.Text();  // before the job end rotates the log
    OnCopyJobEnd(JobEndHooks());
  };
  out.result = RunCopyJob(source, destination, options, &out.error);
  return out;
}

FixtureDiskInfo WriteImage(const std::string& path, const FixtureOptions& options) {
  FixtureDiskInfo info;
  CXtvDrive drive;
  std::string error;
  EXPECT_TRUE(drive.CreateImageFile(path));
  EXPECT_TRUE(WriteFixtureDisk(drive, options, &error, &info)) << error;
  return info;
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
      FixtureDiskInfo info = WriteImage(dir.file("source.xtv"), options);
      ASSERT_GE(info.recordings.size(), 3u);
      const uint64_t before = HashFile(dir.file("source.xtv"));
      const DirectorySet omit = {info.recordings[1].directory};
      BackupOutcome out = Backup(dir.file("source.xtv"), dir.file("backup.xtv"), omit, log);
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
  FixtureDiskInfo info = WriteImage(dir.file("source.xtv"), options);
  const uint64_t before = HashFile(dir.file("source.xtv"));
  std::string text;
  BackupOutcome out = Backup(dir.file("source.xtv"), dir.file("backup.xtv"), {}, log, &text);
  ASSERT_EQ(out.result, CopyJobResult::Succeeded) << out.error;
  EXPECT_TRUE(out.sourceErrors);
  EXPECT_EQ(HashFile(dir.file("source.xtv")), before);
  CXtvDrive source, copy;
  ASSERT_TRUE(OpenForCheck(source, dir.file("source.xtv")));
  ASSERT_TRUE(OpenForCheck(copy, dir.file("backup.xtv")));
  ExpectCopyOf(source, copy, info, {});
  for (const char* line : {".STR file was recovered\n", "Current directory entry invalid - corrected\n",
                           "  Ignore spurious Windows directory RECYCLER.\n", "  Ignore spurious Windows file PAGEFILE.SYS\n",
                           "  Truncating file OTVERT.MAP...\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  bool sawRepairPrompt = false;
  for (const ScriptedPrompt::Shown& box : prompt.Boxes())
    if (box.caption == "FAT Corruption") sawRepairPrompt = true;
  EXPECT_TRUE(sawRepairPrompt);
}

}  // namespace
