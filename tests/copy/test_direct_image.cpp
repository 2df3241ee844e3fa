// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: image files moved with direct I/O end up with other bytes than buffered ones, or an
// image on a file system that refuses direct I/O cannot be backed up or written at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "CopyCheck.h"
#include "FixtureImage.h"
#include "ScriptedPrompt.h"
#include "TestFiles.h"
#include "VolumeTestUtil.h"
#include "session/JobControl.h"
#include "job/Job.h"
#include "copy/CopyJob.h"
#include "copy/CopySetup.h"
#include "planner/DriveVolume.h"
#include "planner/PlannerReader.h"

#ifndef ZARMO_BIN_DIR
#define ZARMO_BIN_DIR "build/bin"
#endif

namespace {

// A backup job from one image path to a new image path; the job's result, and its run log.
CopyJobResult Backup(const std::string& from, const std::string& to, RunLogCapture& log, std::string* text) {
  CJob job("Backup");
  CXtvDrive source, destination;
  if (!OpenForCheck(source, from)) return CopyJobResult::Failed;
  CDriveVolume volume(source);
  if (ReadPlannerRecordings(volume, static_cast<int>(source.planner.layout->PlatformType), nullptr) != 1)
    return CopyJobResult::Failed;
  if (!destination.CreateImageFile(to, true)) return CopyJobResult::Failed;
  CCopySetup setup(source, destination, to);
  setup.UpdateSizeControls();
  if (setup.StartState() != 1) return CopyJobResult::Failed;
  CopyJobOptions options;
  options.partitionWaitMs = 0;
  options.jobEnd = [&](CopyJobResult, CJobBuffers& buffers) {
    *text = log.Text();  // before the job end rotates the log
    OnCopyJobEnd(job, JobEndHooks(), buffers);
  };
  return RunCopyJob(job, source, destination, options);
}

// zarmo-faultfs over a backing image, refusing O_DIRECT: MOUNT/disk is the image.
struct NoDirectMount {
  std::string mount;
  bool mounted = false;
  NoDirectMount(const std::string& backing, const std::string& folder) : mount(folder) {
    mkdir(mount.c_str(), 0755);
    mounted = access("/dev/fuse", R_OK | W_OK) == 0 &&
              RunCommand(std::string(ZARMO_BIN_DIR) + "/zarmo-faultfs " + backing + " " + mount + " --no-direct") == 0;
  }
  ~NoDirectMount() {
    if (mounted) RunCommand("fusermount3 -u " + mount);
  }
};

TEST(DirectImage, BackupsBetweenAnExt4FolderAndAFileSystemWithoutDirectIo) {
  TempDir dir;
  struct statfs fs {};
  ASSERT_EQ(statfs(dir.path().c_str(), &fs), 0);
  if (fs.f_type != 0xEF53) GTEST_SKIP() << dir.path() << " is not on ext4";
  RunLogCapture log;
  ScriptedPrompt prompt;
  FixtureOptions options;
  options.sizeGb = 0.4;
  options.fragments = 3;
  FixtureDiskInfo info = WriteFixtureImage(dir.file("source.xtv"), options);
  ASSERT_GE(info.recordings.size(), 3u);
  {
    int error = 0;
    auto io = CFileSectorIo::Open(dir.file("source.xtv"), FileOpenOptions(), &error);
    ASSERT_TRUE(io);
    EXPECT_TRUE(io->ImageDirect());
    EXPECT_EQ(io->DirectAlignment() % 512, 0u);
  }
  // ext4 to ext4, direct both ways.
  std::string text;
  ASSERT_EQ(Backup(dir.file("source.xtv"), dir.file("backup.xtv"), log, &text), CopyJobResult::Succeeded);
  EXPECT_EQ(text.find("does not take direct I/O"), std::string::npos);
  EXPECT_EQ(text.find("buffered I/O from here on"), std::string::npos);
  {
    CXtvDrive source, copy;
    ASSERT_TRUE(OpenForCheck(source, dir.file("source.xtv")));
    ASSERT_TRUE(OpenForCheck(copy, dir.file("backup.xtv")));
    ExpectCopyOf(source, copy, info, {});
    // The new image is as long as its virtual disk and holds only what was written.
    struct stat st {};
    ASSERT_EQ(stat(dir.file("backup.xtv").c_str(), &st), 0);
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), uint64_t(copy.volume.diskSize) * 512);
    struct stat written {};
    ASSERT_EQ(stat(dir.file("source.xtv").c_str(), &written), 0);
    EXPECT_LE(st.st_blocks, written.st_blocks);
  }

  // Into an image on a file system that refuses direct I/O, and back out of it.
  ASSERT_EQ(truncate(dir.file("fuse-backing.xtv").c_str(), 0) == 0 || errno == ENOENT, true);
  ASSERT_EQ(RunCommand("truncate -s 512 " + dir.file("fuse-backing.xtv")), 0);
  NoDirectMount fuse(dir.file("fuse-backing.xtv"), dir.file("mnt"));
  if (!fuse.mounted) GTEST_SKIP() << "zarmo-faultfs could not be mounted";
  const std::string onFuse = fuse.mount + "/disk";
  ASSERT_EQ(Backup(dir.file("source.xtv"), onFuse, log, &text), CopyJobResult::Succeeded);
  EXPECT_NE(text.find(onFuse + " does not take direct I/O"), std::string::npos);
  ASSERT_EQ(Backup(onFuse, dir.file("backup2.xtv"), log, &text), CopyJobResult::Succeeded);
  EXPECT_NE(text.find(onFuse + " does not take direct I/O"), std::string::npos);
  CXtvDrive source, viaFuse, copy;
  ASSERT_TRUE(OpenForCheck(source, dir.file("source.xtv")));
  ASSERT_TRUE(OpenForCheck(viaFuse, onFuse));
  ASSERT_TRUE(OpenForCheck(copy, dir.file("backup2.xtv")));
  ExpectCopyOf(source, viaFuse, info, {});
  ExpectCopyOf(source, copy, info, {});
}

}  // namespace
