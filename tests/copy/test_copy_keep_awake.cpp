// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the copy job lets the computer sleep in the middle of a copy, keeps it awake after the job
// has ended (a failure or an abort included), or stops where logind is missing.
#include "FakeLogind.h"
#include "ScriptedPrompt.h"
#include "SourceDisk.h"
#include "VolumeTestUtil.h"
#include "job/Job.h"
#include "app/Progress.h"
#include "copy/CopyJob.h"
#include "disk/SectorIo.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// Makes a source with a 5000-byte planner file and one recording, REC1, of two video clusters; the
// size in the root entry has to match the bytes given to AddFile.
std::vector<uint8_t> SmallSource() {
  CSourceDisk disk;
  FixtureEntry rec = disk.AddRecording("REC1", 2, 1);
  disk.SetRoot({{"JOPA    DB3", kAttrArchive, disk.AddFile(Bytes(5000, 3)), 5000}, rec});
  return disk.Finish();
}

}  // namespace

TEST(CopyJobKeepAwake, InhibitorIsHeldWhileFilesAreCopiedAndReleasedHoweverTheJobEnds) {
  CPrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << bus.error();
  // Set before any job runs, so that the job's inhibitor request reaches the fake on the private
  // bus. The bus is declared first and so outlives both the override and the fake.
  CSystemBusOverride system(bus.address());
  CFakeLogind logind(bus.address());
  ASSERT_TRUE(logind.ok()) << logind.error();
  const std::vector<uint8_t> source = SmallSource();
  struct Case {
    const char* name;
    bool abortWhileCopying, diskFull;
    CopyJobResult expected;
  } cases[] = {{"success", false, false, CopyJobResult::Succeeded},
               {"abort", true, false, CopyJobResult::Aborted},
               {"disk full", false, true, CopyJobResult::Failed}};
  // The fake logind serves all three cases and its request list keeps growing, so the expected
  // size rises by one per job: 1, 2, 3.
  size_t requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunLogCapture log;
    ScriptedPrompt prompt;
    // Stays -1 if the copying status never shows, which then fails the check for 1 below.
    int heldWhileCopying = -1;
    CProgressModel progress;
    CJob job("Backup", prompt.Prompts(), &progress);
    progress.SetListener([&](const ProgressSnapshot& s) {
      // Only the first snapshot with this status is sampled, so the count is taken before the stop
      // is requested.
      if (s.statusText != "Copying files..." || heldWhileCopying >= 0) return;
      heldWhileCopying = logind.HeldCount();
      if (c.abortWhileCopying) job.RequestStop();
    });
    JobRun run = RunBackup(
        source, [](CXtvDrive& s) { ListRecording(s, "REC1", 2); },
        [&](CopyJobOptions&, CFaultSectorIo& faults, CXtvDrive& destination) {
          // The write fails inside the video area, after copying has begun, so the inhibitor is
          // already held when the job fails.
          if (c.diskFull) faults.AddBadWriteSector(destination.volume.lbaVideo + 10, -1, ENOSPC);
        },
        &job);
    EXPECT_EQ(run.result, c.expected) << run.error << log.Events();
    EXPECT_EQ(heldWhileCopying, 1);
    EXPECT_TRUE(logind.WaitAllReleased());
    EXPECT_EQ(logind.Requests().size(), ++requests);
  }
  EXPECT_EQ(logind.Requests().back().why, "Copying a recorder disk");
}

TEST(CopyJobKeepAwake, JobGoesOnWithoutLogind) {
  // No socket exists at this path, so connecting to the system bus fails; the job has to log that
  // and still finish the copy.
  CSystemBusOverride system("unix:path=/nonexistent/zarmo-test-bus");
  RunLogCapture log;
  ScriptedPrompt prompt;
  JobRun run = RunBackup(SmallSource(), [](CXtvDrive& s) { ListRecording(s, "REC1", 2); }, nullptr, &prompt.Job());
  EXPECT_EQ(run.result, CopyJobResult::Succeeded) << run.error << log.Events();
  EXPECT_TRUE(log.Has("Cannot keep the system awake during the job: "));
  EXPECT_TRUE(log.Has("Drive Backup Successful.\n"));
}
