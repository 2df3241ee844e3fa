// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a copy loses or corrupts a recording or a file, copies what the user left out, writes
// the source, or leaves a destination that the box would take for a finished volume.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "PlannerImage.h"
#include "ScriptedPrompt.h"
#include "SourceDisk.h"
#include "TestFiles.h"
#include "VolumeTestUtil.h"
#include "job/Job.h"
#include "app/Progress.h"
#include "copy/CopyJob.h"
#include "copy/CopySetup.h"
#include "copy/DirectoryCopy.h"
#include "planner/PlannerFormat.h"
#include "xtvfs/JobBuffers.h"
#include "xtvfs/VolumeBuild.h"
#include "xtvfs/VolumeFormat.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Runs the copy job on small source volumes built in memory and judges it by the bytes it leaves
// at the destination, the order of its callbacks and its log. Most tests go through RunBackup,
// which takes one hook that lists recordings on the opened source and, where needed, a second that
// adjusts options or plants write faults. Aborts are raised from inside the job: a progress
// listener sees a status text or bar position and sets the global AbortRequested. The progress
// display is global too, so a probe must be in place before the job starts and must outlive it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// A source with the usual root files, three recordings and a nested directory.
struct StandardSource {
  std::vector<uint8_t> bytes;
  // Each buffer gets its own second argument to Bytes, so a file copied from the wrong clusters
  // does not compare equal. OTVERT is three times the 86016 bytes that the backup is expected to
  // keep.
  std::vector<uint8_t> planner = Bytes(70000, 3), settings = Bytes(100, 9), otvert = Bytes(3 * 86016, 5),
                       nested = Bytes(40000, 11);
  // Built from the leaves up: a directory entry needs the first cluster of what it names, so
  // INNER.BIN comes before its directory, that before DATA, and the root last. Finish then yields
  // the image.
  StandardSource() {
    CSourceDisk disk;
    // The arguments are name, number of video clusters and pattern seed. The backup test checks
    // REC1 with the same 2 and 1 through VideoMatches.
    FixtureEntry rec1 = disk.AddRecording("REC1", 2, 1);
    FixtureEntry rec2 = disk.AddRecording("REC2", 1, 2);
    FixtureEntry rec3 = disk.AddRecording("REC3", 1, 3);
    uint32_t inner = disk.AddDirectory({{"INNER   BIN", kAttrArchive, disk.AddFile(nested), 40000}});
    uint32_t data = disk.AddDirectory(
        {{"INNERDIR   ", kAttrDirectory, inner, 0}, {"PAGEFILESYS", kAttrArchive, disk.AddFile(Bytes(10, 1)), 10}});
    // The inner directory's ".." names its parent.
    uint32_t recycled = disk.AddDirectory({});
    // The root mixes entries that must arrive whole, one that must be cut (OTVERT), one whose
    // content must be rebuilt (ROOT_DIR.CP0) and ones that must vanish (the long name, RECYCLED,
    // PAGEFILE.SYS). A new rule about what is copied needs an entry here and a check in the backup
    // test.
    disk.SetRoot({{"JOPA    DB3", kAttrArchive, disk.AddFile(planner), 70000},
                  {"SETTINGSBIN", kAttrArchive, disk.AddFile(settings), 100},
                  {"OTVERT  MAP", kAttrArchive, disk.AddFile(otvert), 3 * 86016},
                  {"ROOT_DIRCP0", kAttrArchive, disk.AddFile(std::vector<uint8_t>(32768, 0)), 32768},
                  {"A\x00L\x00O\x00N\x00G\x00\x00", kAttrLongName, 0, 0},
                  {"RECYCLED   ", kAttrDirectory, recycled, 0},
                  {"PAGEFILESYS", kAttrArchive, disk.AddFile(Bytes(10, 2)), 10},
                  {"DATA       ", kAttrDirectory, data, 0},
                  rec1,
                  rec2,
                  rec3});
    bytes = disk.Finish();
  }
};

TEST(CopyJob, BackupCopiesMarkedRecordingsAndFilesAndLeavesTheSourceAlone) {
  RunLogCapture log;
  ScriptedPrompt prompt;
  StandardSource src;
  const std::vector<uint8_t> before = src.bytes;
  JobRun run = RunBackup(
      src.bytes,
      [](CXtvDrive& s) {
        ListRecording(s, "REC1", 2);
        ListRecording(s, "REC2", 1, false);
      },
      nullptr, &prompt.Job());
  ASSERT_EQ(run.result, CopyJobResult::Succeeded) << run.error << log.Events();
  EXPECT_EQ(src.bytes, before);

  CXtvDrive dst;
  ASSERT_TRUE(OpenVolume(dst, run.destinationBytes)) << log.Events();
  CVolumeReader reader(dst);
  const uint32_t root = dst.RootCluster();
  XtvDirEntry e;
  ASSERT_TRUE(reader.Find(root, "JOPA    DB3", &e));
  EXPECT_EQ(reader.ReadFile(e), src.planner);
  ASSERT_TRUE(reader.Find(root, "SETTINGSBIN", &e));
  EXPECT_EQ(reader.ReadFile(e), src.settings);
  ASSERT_TRUE(reader.Find(root, "OTVERT  MAP", &e));
  EXPECT_EQ(e.size, 86016u);
  EXPECT_EQ(reader.ReadFile(e), std::vector<uint8_t>(src.otvert.begin(), src.otvert.begin() + 86016));
  EXPECT_EQ(dst.GetFFatChainLen(e.firstCluster), 3u);
  EXPECT_FALSE(reader.Find(root, "PAGEFILESYS", &e));
  EXPECT_FALSE(reader.Find(root, "RECYCLED   ", &e));
  EXPECT_FALSE(reader.Find(root, "REC2       ", &e));
  for (const XtvDirEntry& any : reader.List(root)) EXPECT_NE(any.attributes, kAttrLongName);

  // The marked recording: its video cluster by cluster, and an extent file of 16 bytes at its new place.
  ASSERT_TRUE(reader.Find(root, "REC1       ", &e));
  const uint32_t rec1 = e.firstCluster;
  XtvDirEntry stream, extent;
  ASSERT_TRUE(reader.Find(rec1, "REC1    STR", &stream)) << log.Events();
  ASSERT_TRUE(reader.Find(rec1, "REC1    EXT", &extent));
  EXPECT_TRUE(VideoMatches(dst, stream.firstCluster, 2, 1));
  EXPECT_EQ(extent.size, 16u);
  std::vector<uint8_t> ext = reader.ReadFile(extent);
  ASSERT_EQ(ext.size(), 16u);
  const uint32_t lba = dst.volume.lbaVideo + (stream.firstCluster - 2) * dst.planner.layout->VideoClusterSectors;
  EXPECT_EQ(ext, fixture::MakeExtentFile({{0, lba}, {2 * 3008 - 100, lba + 2 * 3008 - 100}}, false));
  ASSERT_TRUE(reader.Find(rec1, "..         ", &e));
  EXPECT_EQ(e.firstCluster, 0u);

  // A directory without a list entry keeps its directory but not its video.
  ASSERT_TRUE(reader.Find(root, "REC3       ", &e));
  EXPECT_FALSE(reader.Find(e.firstCluster, "REC3    STR", &stream));
  EXPECT_FALSE(reader.Find(e.firstCluster, "REC3    EXT", &extent));

  // The nested tree, its "..", and the Windows file dropped at depth.
  ASSERT_TRUE(reader.Find(root, "DATA       ", &e));
  const uint32_t data = e.firstCluster;
  EXPECT_FALSE(reader.Find(data, "PAGEFILESYS", &e));
  ASSERT_TRUE(reader.Find(data, "INNERDIR   ", &e));
  const uint32_t inner = e.firstCluster;
  ASSERT_TRUE(reader.Find(inner, "..         ", &e));
  EXPECT_EQ(e.firstCluster, data);
  ASSERT_TRUE(reader.Find(inner, "INNER   BIN", &e));
  EXPECT_EQ(reader.ReadFile(e), src.nested);

  // ROOT_DIR.CP0 holds the new root, and the XFS0 record points at it.
  ASSERT_TRUE(reader.Find(root, "ROOT_DIRCP0", &e));
  EXPECT_EQ(reader.ReadFile(e), reader.ReadClusters(root));
  const size_t xfs0 = (size_t(dst.volume.partitionStart) + kXfs0Offset) * 512;
  EXPECT_EQ(memcmp(run.destinationBytes.data() + xfs0, "XFS0", 5), 0);
  EXPECT_EQ(memcmp(run.destinationBytes.data() + xfs0 + 512, "XFS0", 5), 0);
  EXPECT_EQ(WordAt(run.destinationBytes, xfs0 + kXfs0WordA), e.firstCluster);
  EXPECT_EQ(WordAt(run.destinationBytes, xfs0 + 512 + kXfs0WordB), e.firstCluster);
  EXPECT_TRUE(reader.FileChainsBeforeVideo(root));

  // Only the marked video is in use in the VFAT; the free runs are linked as ChainVFat links them.
  std::vector<uint32_t> expected(dst.volume.vfatImage.begin(), dst.volume.vfatImage.begin() + dst.volume.vfatClusters);
  for (uint32_t c = 2; c < dst.volume.vfatClusters; ++c)
    if (c != stream.firstCluster && c != stream.firstCluster + 1) expected[c] = 0;
  expected[0] = expected[1] = 0;
  ChainFreeVideoRuns(expected.data(), dst.volume.vfatClusters);
  EXPECT_EQ(std::vector<uint32_t>(dst.volume.vfatImage.begin(), dst.volume.vfatImage.begin() + dst.volume.vfatClusters), expected);

  EXPECT_NE(log.Text().find("Ommit recording... Channel: Title REC2"), std::string::npos);
  EXPECT_NE(log.Text().find("  Recording REC3.STR omitted as missing from planner...\n"), std::string::npos);
  EXPECT_NE(log.Text().find("  Ignore spurious Windows directory RECYCLED.\n"), std::string::npos);
  EXPECT_NE(log.Text().find("  Truncating file OTVERT.MAP...\n"), std::string::npos);
  EXPECT_NE(log.Text().find("Drive Backup Successful.\n"), std::string::npos);
}

// The recordings left out are the options' (the session makes them from its marks), never the
// source's marks read back: a recording still marked but named in the options is left out, and the
// summary does not count it as missing.
TEST(CopyJob, TheRecordingsLeftOutAreTheOptionsNotTheSourcesMarks) {
  RunLogCapture log;
  ScriptedPrompt prompt;
  StandardSource src;
  const RecordingEntry* rec2 = nullptr;
  std::vector<std::string> summary;
  JobRun run = RunBackup(
      src.bytes,
      [&](CXtvDrive& s) {
        ListRecording(s, "REC1", 2);
        rec2 = &ListRecording(s, "REC2", 1);  // marked
      },
      [&](CopyJobOptions& options, CFaultSectorIo&, CXtvDrive&) {
        ASSERT_TRUE(options.leftOut.empty());  // nothing was unmarked
        options.leftOut = {rec2};
        options.summary = &summary;
      },
      &prompt.Job());
  ASSERT_EQ(run.result, CopyJobResult::Succeeded) << run.error << log.Events();
  CXtvDrive dst;
  ASSERT_TRUE(OpenVolume(dst, run.destinationBytes));
  CVolumeReader reader(dst);
  XtvDirEntry e;
  EXPECT_TRUE(reader.Find(dst.RootCluster(), "REC1       ", &e));
  EXPECT_FALSE(reader.Find(dst.RootCluster(), "REC2       ", &e));
  ASSERT_EQ(run.copyStates.size(), 2u);
  EXPECT_EQ(run.copyStates[0], uint32_t(CopyDone));
  EXPECT_EQ(run.copyStates[1], uint32_t(CopyPending));  // never tried
  EXPECT_TRUE(summary.empty());
  EXPECT_TRUE(log.Has("1 of 2 recordings left out\n"));
}

// A job whose progress a listener sees change by change (it may stop the job), and whose
// questions go to ui.
class ProgressProbe {
 public:
  ProgressProbe(IPromptUi* ui, CProgressModel::Listener listener) : m_job("Copy", ui, &m_model) {
    m_model.SetListener(std::move(listener));
  }
  ProgressSnapshot Snapshot() const { return m_model.Snapshot(); }
  CJob& Job() { return m_job; }

 private:
  CProgressModel m_model;
  CJob m_job;
};

// Offset 0x1C2 is the type byte of the first entry in the MBR partition table (446 + 4). An image
// too short to hold it counts as type 0, that is, as having no partition.
uint8_t PartitionType(const std::vector<uint8_t>& image) { return image.size() > 0x1C2 ? image[0x1C2] : 0; }

TEST(CopyJob, AbortOrFailureAtAnyStepLeavesNoFinishedVolume) {
  StandardSource src;
  const std::vector<uint8_t> before = src.bytes;
  struct Case {
    const char* status;  // abort when the status line shows this; "" for the other triggers
    bool midVideo;
    bool diskFull;
  } cases[] = {{"Locking and dismounting source drive...", false, false},
               {"Create drive partiton...", false, false},
               {"Locking destination drive...", false, false},
               {"Building file structures...", false, false},
               {"Copying files...", false, false},
               {"Chaining VFAT...", false, false},
               {"Commit FAT disk structures...", false, false},
               {"", true, false},
               {"", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.status) + (c.midVideo ? "mid-video abort" : "") + (c.diskFull ? "disk full" : ""));
    RunLogCapture log;
    ScriptedPrompt prompt;
    ProgressProbe progress(prompt.Prompts(), [&](const ProgressSnapshot& s) {
      if ((c.status[0] && s.statusText == c.status) || (c.midVideo && s.pos[0] > 0)) progress.Job().RequestStop();
    });
    JobRun run = RunBackup(
        src.bytes, [](CXtvDrive& s) { ListRecording(s, "REC1", 2); },
        [&](CopyJobOptions&, CFaultSectorIo& faults, CXtvDrive& destination) {
          if (c.diskFull) faults.AddBadWriteSector(destination.volume.lbaVideo + 3008 + 10, -1, ENOSPC);
        },
        &progress.Job());
    // A full destination is a failure naming the disk, not the user's abort.
    EXPECT_EQ(run.result, c.diskFull ? CopyJobResult::Failed : CopyJobResult::Aborted) << run.error;
    if (c.diskFull) {
      EXPECT_EQ(run.error.rfind("Destination disk is full: ", 0), 0u) << run.error;
    }
    EXPECT_NE(PartitionType(run.destinationBytes), 0x0C);
    CXtvDrive dst;
    EXPECT_FALSE(OpenVolume(dst, run.destinationBytes));
    EXPECT_EQ(src.bytes, before);
    EXPECT_EQ(log.Text().find("Drive Backup Successful."), std::string::npos);
  }
}

TEST(CopyJob, OverallBarRunsToMarkedClustersPlusFive) {
  StandardSource src;
  for (bool marked : {true, false}) {
    RunLogCapture log;
    ScriptedPrompt prompt;
    ProgressProbe progress(prompt.Prompts(), [](const ProgressSnapshot&) {});
    JobRun run = RunBackup(
        src.bytes,
        [&](CXtvDrive& s) {
          ListRecording(s, "REC1", 2, marked);
          ListRecording(s, "REC2", 1, false);
        },
        nullptr, &progress.Job());
    ASSERT_EQ(run.result, CopyJobResult::Succeeded) << run.error;
    ProgressSnapshot s = progress.Snapshot();
    EXPECT_EQ(s.upper[1], marked ? 7u : 5u);
    EXPECT_EQ(s.pos[1], s.upper[1]);
    EXPECT_EQ(s.statusText, "Drive Backup Successful.");
  }
}

// Bytes the allocator has handed out and not had back: ASan's count under ASan, else glibc's
// arenas and mapped blocks.
int64_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = mallinfo2();
  // Signed, because the caller subtracts two readings and the later one may be the smaller.
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
#endif
}

// The job's disk buffer and block copier (some 36 MB) are gone when the job returns, on success,
// abort and failure alike, with a job-end routine that leaves them to the job as the command
// line's does; none of it stays held for the next job.
TEST(CopyJob, EveryWayOutOfTheJobFreesItsBuffers) {
  StandardSource src;
  struct Case {
    const char* name;
    const char* abortAt;
    bool diskFull;
    CopyJobResult result;
  } cases[] = {{"success", "", false, CopyJobResult::Succeeded},
               {"abort while copying files", "Copying files...", false, CopyJobResult::Aborted},
               {"full destination", "", true, CopyJobResult::Failed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunLogCapture log;
    ScriptedPrompt prompt;
    ProgressProbe progress(prompt.Prompts(), [&](const ProgressSnapshot& s) {
      if (c.abortAt[0] && s.statusText == c.abortAt) progress.Job().RequestStop();
    });
    bool held = false;
    const int64_t before = AllocatedBytes();
    JobRun run = RunBackup(
        src.bytes, [](CXtvDrive& s) { ListRecording(s, "REC1", 2); },
        [&](CopyJobOptions& options, CFaultSectorIo& faults, CXtvDrive& destination) {
          if (c.diskFull) faults.AddBadWriteSector(destination.volume.lbaVideo + 3008 + 10, -1, ENOSPC);
          options.jobEnd = [&](CopyJobResult, CJobBuffers& buffers) {
            held = buffers.DiskBuffer() != nullptr && buffers.BlockCopier() != nullptr;
          };
        },
        &progress.Job());
    EXPECT_EQ(run.result, c.result) << run.error;
    EXPECT_TRUE(held) << "the job end comes while the job still holds its buffers";
    const int64_t kept = AllocatedBytes() - before - static_cast<int64_t>(run.destinationBytes.capacity());
    EXPECT_LT(kept, static_cast<int64_t>(kDiskBufferBytes)) << kept << " bytes still held after the job";
  }
}

TEST(CopyJob, KindFollowsTheDrives) {
  struct Case {
    int sourceNumber, destinationNumber;
    const char* kind;
  } cases[] = {{1, 2, "Copy"}, {-1, 2, "Restore"}, {1, -1, "Backup"}, {-1, -1, "Backup"}};
  for (const Case& c : cases) {
    CXtvDrive source, destination;
    // A drive number of -1 stands for an image file. A destination of -1 gives "Backup" whatever
    // the source is; only with a disk as destination does the source decide between "Copy" and
    // "Restore".
    source.driveNumber = c.sourceNumber;
    destination.driveNumber = c.destinationNumber;
    EXPECT_EQ(CopyJobKind(source, destination), c.kind);
  }
}

// The conversion is offered for a restored disk, never after a backup, and only on success.
TEST(CopyJob, ConversionIsOfferedForTheNewDiskUnlessABackup) {
  StandardSource src;
  struct Case {
    bool destinationIsDisk, abort;
    const char* kind;
    bool offered;
  } cases[] = {{true, false, "Restore", true}, {false, false, "Backup", false}, {true, true, "Restore", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + (c.abort ? " aborted" : ""));
    LoopDevice loop(200ull << 20);
    if (c.destinationIsDisk && !loop.ok()) GTEST_SKIP() << loop.skipReason();
    RunLogCapture log;
    ScriptedPrompt prompt;
    CXtvDrive source, destination;
    ASSERT_TRUE(OpenVolume(source, src.bytes));
    ListRecording(source, "REC1", 2);
    if (c.destinationIsDisk) {
      ASSERT_TRUE(destination.OpenDevicePath(loop.devicePath(), 7));
      ASSERT_EQ(destination.ProbeDrive(false), 0);  // all zeros: no partition table yet
      destination.volume.diskSize = destination.DeviceSectors();
    } else {
      destination.AttachIo(std::make_unique<CMemorySectorIo>(512), "/tmp/x.xtv", -1);
    }
    CCopySetup setup(source, destination, "/tmp/x.xtv");
    setup.SetFreeSpaceQuery([](const std::string&, uint64_t& a, uint64_t& t, uint64_t& f, int&) {
      a = t = f = 1ull << 40;
      return true;
    });
    setup.UpdateSizeControls();
    ASSERT_EQ(setup.StartState(), 1) << setup.StatusText();
    std::vector<std::string> calls;
    CopyJobOptions options;
    options.partitionWaitMs = 0;
    options.thankYou = [&](const std::string& caption) { calls.push_back(caption); };
    options.offerConversion = [&](CXtvDrive& d) { calls.push_back(&d == &destination ? "convert" : "wrong drive"); };
    options.jobEnd = [&](CopyJobResult, CJobBuffers& buffers) {
      calls.push_back("end");
      buffers.Release();
    };
    ProgressProbe progress(prompt.Prompts(), [&](const ProgressSnapshot& s) {
      if (c.abort && s.statusText == "Chaining VFAT...") progress.Job().RequestStop();
    });
    std::string error;
    CopyJobResult result = RunCopyJob(progress.Job(), source, destination, options, &error);
    std::vector<std::string> expected;
    if (!c.abort) expected.push_back(std::string("Drive ") + c.kind + " Complete");
    if (c.offered) expected.push_back("convert");
    expected.push_back("end");
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(result, c.abort ? CopyJobResult::Aborted : CopyJobResult::Succeeded) << error;
  }
}

}  // namespace
