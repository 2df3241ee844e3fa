// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: "Verify after copy" passes a destination that differs from its source (or fails a good
// one), does not name what differs, or needs a second read of the source.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "CopyCheck.h"
#include "FixtureImage.h"
#include "FixtureStream.h"
#include "ScriptedPrompt.h"
#include "TestFiles.h"
#include "VolumeTestUtil.h"
#include "session/JobControl.h"
#include "job/Job.h"
#include "copy/CopyJob.h"
#include "copy/CopySetup.h"
#include "copy/CopyVerify.h"
#include "planner/DriveVolume.h"
#include "planner/PlannerReader.h"
#include "xtvfs/ChainReader.h"
#include "xtvfs/DirEntry.h"

namespace {

// Backs up generated recorder images with verification switched on, and checks both verdicts: an
// intact copy passes, and a damaged one fails with text naming what differs. Most tests go through
// one helper that opens the source, reads its planner, sizes a new image, runs the job and gathers
// what it reported. Damage is done in the hook the job calls between its commit and the read-back,
// either by writing to the image file through a second handle or by changing the destination
// drive's own table. One test sets the job up by hand instead, because it has to put a recording
// I/O layer under the source. The last tests also have the new planner read back and compared with
// what was copied.
struct Outcome {
  CopyJobResult result = CopyJobResult::Failed;
  std::string error, verified, log;  // log: the run log before the job end rotates it
  std::vector<std::string> summary;  // the job's lines for the front end's summary
  std::vector<int> copyStates;       // each source recording's copy state after the job
};

// Backs the image up with verification; damage runs between the commit and the read-back.
Outcome VerifiedBackup(ScriptedPrompt& prompt, const std::string& sourcePath, const std::string& destinationPath,
                       RunLogCapture& log, const std::function<void(CXtvDrive&)>& damage = nullptr,
                       bool readPlannerBack = false) {
  // The result starts as Failed, so an early return below reads as a failed job. Only the refused
  // start also fills in error; the other early returns leave it empty.
  Outcome out;
  CJob job("Backup", prompt.Prompts());
  CXtvDrive source, destination;
  if (!OpenForCheck(source, sourcePath)) return out;
  CDriveVolume volume(source);
  if (ReadPlannerRecordings(volume, static_cast<int>(source.planner.layout->PlatformType), nullptr) != 1) return out;
  if (!destination.CreateImageFile(destinationPath)) return out;
  CCopySetup setup(source, destination, destinationPath);
  // Sizing comes before StartState is asked. Any answer but 1 ends the helper with the setup's
  // status text as the error.
  setup.UpdateSizeControls();
  if (setup.StartState() != 1) {
    out.error = setup.StatusText();
    return out;
  }
  CopyJobOptions options;
  options.partitionWaitMs = 0;
  options.verify = true;
  options.verifyPlanner = readPlannerBack;
  // The callbacks and pointers handed to the job refer to out, job and log directly, so these must
  // stay in scope until RunCopyJob returns.
  options.verified = [&](const std::string& s) { out.verified = s; };
  // With the default nullptr this is an empty std::function, and nothing is damaged.
  options.beforeVerify = damage;
  options.summary = &out.summary;
  options.jobEnd = [&](CopyJobResult, CJobBuffers& buffers) {
    out.log = log.Text();
    OnCopyJobEnd(job, JobEndHooks(), buffers);
  };
  out.result = RunCopyJob(job, source, destination, options, &out.error);
  // Read after the job, because the job itself changes these states. They are stored as int so
  // that a test can count one value with std::count.
  for (size_t i = 0; i < source.planner.recordings.Size(); ++i) out.copyStates.push_back(int(source.planner.recordings[i].copyState));
  return out;
}

// Gives the byte offset in the image of a file's first cluster; an empty directory name means the
// root. An offset of 0 counts as not found: the test is marked failed, but the 0 is still
// returned, since ASSERT macros cannot be used in a function that returns a value.
uint64_t FirstClusterOffset(CXtvDrive& drive, const std::string& directory, const std::string& fileName) {
  uint64_t offset = ImageOffsetOf(drive, directory, fileName);
  EXPECT_NE(offset, 0u) << directory << "/" << fileName;
  return offset;
}

// Flips one byte of the image file through a handle of its own, under the job's.
void FlipByte(const std::string& path, uint64_t offset) {
  int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  uint8_t b = 0;
  ASSERT_EQ(pread(fd, &b, 1, static_cast<off_t>(offset)), 1);
  // XOR with a nonzero value changes the byte whatever it held: 0x00 becomes 0x5A, and 0x5A
  // becomes 0x00. Writing a fixed value could match the old byte and damage nothing.
  b ^= 0x5A;
  ASSERT_EQ(pwrite(fd, &b, 1, static_cast<off_t>(offset)), 1);
  close(fd);
}

TEST(CopyVerify, VerifiedBackupsOfTheEndToEndDisksPass) {
  struct Case {
    const char* name;
    FixtureOptions options;
  };
  std::vector<Case> cases(3);
  cases[0].name = "big-endian V2, fragmented";
  // This case sets only the fragments, so its byte order and planner format are the defaults of
  // FixtureOptions.
  cases[0].options.fragments = 3;
  cases[1].name = "little-endian V3";
  cases[1].options.bigEndian = false;
  cases[1].options.plannerFormat = fixture::DbFormat::V3;
  cases[2].name = "every fault";
  FixtureOptions& f = cases[2].options;
  f.missingDirectory = f.zeroIdentifier = f.skipRecord = f.duplicateRecord = f.deletedStream = true;
  f.extentMismatch = f.longNames = f.strayWindows = f.oversizedOtvert = f.badDotEntry = true;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    RunLogCapture log;
    ScriptedPrompt prompt;  // defaults: Yes to the chain repair
    c.options.sizeGb = 0.4;
    FixtureDiskInfo info = WriteFixtureImage(dir.file("source.xtv"), c.options);
    Outcome out = VerifiedBackup(prompt, dir.file("source.xtv"), dir.file("backup.xtv"), log);
    ASSERT_EQ(out.result, CopyJobResult::Succeeded) << out.error;
    // Searching backwards from position 0 can only match at position 0, so rfind(text, 0) == 0
    // tests for a prefix.
    EXPECT_EQ(out.verified.rfind("Verification passed: ", 0), 0u) << out.verified;
    EXPECT_NE(out.log.find("Verifying copy..."), std::string::npos);
    // The helper's drives are gone by now, so both images are opened afresh and the copy is judged
    // by its file, independently of the job's own verdict.
    CXtvDrive source, copy;
    ASSERT_TRUE(OpenForCheck(source, dir.file("source.xtv")));
    ASSERT_TRUE(OpenForCheck(copy, dir.file("backup.xtv")));
    // The empty set means that no recording was left out of the backup.
    ExpectCopyOf(source, copy, info, {});
  }
}

TEST(CopyVerify, DestinationDamagedAfterTheCommitFailsTheJobNamingWhatDiffers) {
  TempDir dir;
  RunLogCapture log;
  ScriptedPrompt prompt;
  FixtureOptions options;
  options.sizeGb = 0.4;
  options.fragments = 2;
  FixtureDiskInfo info = WriteFixtureImage(dir.file("source.xtv"), options);
  // These are references into info.recordings, and the case table below copies their names and
  // titles.
  const FixtureRecording &a = info.recordings[2], &b = info.recordings[4];
  struct Case {
    const char* name;
    // An empty directory stands for the root, and the file name "/" selects the root directory's
    // own cluster instead of a file.
    std::vector<std::pair<std::string, std::string>> damaged;  // directory, file
    const char* summary;
    std::vector<std::string> named;
  } cases[] = {
      {"one stream",
       {{a.directory, a.directory + ".STR"}},
       "Verification failed: 1 recording differs",
       {"/" + a.directory + "/" + a.directory + ".STR", a.planner.title}},
      {"two streams",
       {{a.directory, a.directory + ".STR"}, {b.directory, b.directory + ".STR"}},
       "Verification failed: 2 recordings differ",
       {a.planner.title, b.planner.title}},
      {"a file", {{"", "SETUP.DAT"}}, "Verification failed: 1 file differs", {"/SETUP.DAT"}},
      {"an extent file the copy wrote",
       {{a.directory, a.directory + ".EXT"}},
       "Verification failed: 1 file differs",
       {"/" + a.directory + "/" + a.directory + ".EXT"}},
      {"the root directory, past its last entry", {{"", "/"}}, "Verification failed: 1 directory differs", {"/: "}},
  };
  // The source image is written once and shared by the cases; each case backs it up to a file of
  // its own.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case number is the distance of c from the start of the array, giving backup-0 to
    // backup-4. This works only while c is a reference into cases, not a copy.
    const std::string backup = dir.file(std::string("backup-") + std::to_string(&c - cases) + ".xtv");
    Outcome out = VerifiedBackup(prompt, dir.file("source.xtv"), backup, log, [&](CXtvDrive& destination) {
      for (const auto& [directory, file] : c.damaged) {
        // A directory cluster is 64 sectors of 512 bytes, 32768 bytes in all, and numbering starts
        // at 2. Byte 32000 is therefore the start of entry 1000 of the 1024 in the root's first
        // cluster, far behind the entries in use.
        if (file == "/")
          FlipByte(backup, (destination.volume.lbaData + uint64_t(destination.RootCluster() - 2) * 64) * 512 + 32000);
        else
          FlipByte(backup,
                   FirstClusterOffset(destination, directory, file) + (file == a.directory + ".EXT" ? 3 : 1000));
      }
    });
    EXPECT_EQ(out.result, CopyJobResult::Failed);
    EXPECT_EQ(out.error.rfind(c.summary, 0), 0u) << out.error;
    for (const std::string& n : c.named) EXPECT_NE(out.error.find(n), std::string::npos) << n << " in " << out.error;
    EXPECT_NE(out.error.find("1 of "), std::string::npos) << out.error;  // one cluster, with its number
    EXPECT_NE(out.log.find("  Differing clusters:"), std::string::npos);
    // Only the verified callback fills this string, so it stays empty when the job never reports a
    // pass.
    EXPECT_TRUE(out.verified.empty());
  }
}

// A destination stream whose chain ends early while its entry keeps the full size: the
// verification compares every cluster the source held, and names the recording and both lengths.
TEST(CopyVerify, ADestinationChainThatEndsEarlyFailsNamingTheRecordingAndBothLengths) {
  TempDir dir;
  RunLogCapture log;
  ScriptedPrompt prompt;
  FixtureOptions options;
  options.sizeGb = 0.4;
  FixtureDiskInfo info = WriteFixtureImage(dir.file("source.xtv"), options);
  const FixtureRecording& a = info.recordings[5];  // twelve clusters
  // With twelve clusters, six are kept. The check for at least four below makes sure that the
  // shortened chain still has more than one cluster.
  const size_t whole = a.videoClusters.size(), kept = whole / 2;
  ASSERT_GE(whole, 4u);
  auto cut = [&](CXtvDrive& destination) {
    const uint64_t offset = FirstClusterOffset(destination, a.directory, a.directory + ".STR");
    // Turns the byte offset back into a video cluster number: sectors past lbaVideo, divided by
    // the cluster size, plus 2 because numbering starts at 2. An offset exactly at lbaVideo gives
    // cluster 2.
    uint32_t c = static_cast<uint32_t>((offset / 512 - destination.volume.lbaVideo) /
                                       destination.planner.layout->VideoClusterSectors) + 2;
    // c is already the first cluster, so the loop starts at 1. To keep six clusters it follows
    // five links and stops on the sixth, which then becomes the end of the chain.
    for (size_t i = 1; i < kept; ++i) c = destination.VideoLink(c);
    // This changes the table held by the job's own destination drive, not the image file. The
    // directory entry is untouched and still gives the full size.
    destination.volume.vfatImage[c] = CXtvDrive::kChainEnd;
  };
  Outcome out = VerifiedBackup(prompt, dir.file("source.xtv"), dir.file("backup.xtv"), log, cut);
  EXPECT_EQ(out.result, CopyJobResult::Failed);
  EXPECT_EQ(out.error.rfind("Verification failed: 1 recording differs", 0), 0u) << out.error;
  EXPECT_NE(out.error.find("/" + a.directory + "/" + a.directory + ".STR, recording "), std::string::npos) << out.error;
  EXPECT_NE(out.error.find(a.planner.title), std::string::npos) << out.error;
  // For a recording of twelve clusters this looks for "6 clusters against 12 on the source".
  EXPECT_NE(out.error.find(std::to_string(kept) + " clusters against " + std::to_string(whole) + " on the source"),
            std::string::npos)
      << out.error;
}

TEST(CopyVerify, TheSourceVideoIsReadOnce) {
  TempDir dir;
  RunLogCapture log;
  ScriptedPrompt prompt;
  FixtureOptions options;
  options.sizeGb = 0.4;
  options.fragments = 2;
  FixtureDiskInfo info = WriteFixtureImage(dir.file("source.xtv"), options);
  // The source under a layer that records every transfer.
  CXtvDrive source, destination;
  FileOpenOptions readOnly;
  readOnly.access = AccessRead;
  int e = 0;
  auto recorder = std::make_unique<CFaultSectorIo>(CFileSectorIo::Open(dir.file("source.xtv"), readOnly, &e));
  // The raw pointer is taken before ownership moves into source. It stays usable because source
  // lives until the end of the test.
  CFaultSectorIo* transfers = recorder.get();
  source.AttachIo(std::move(recorder), dir.file("source.xtv"), -1);
  ASSERT_EQ(source.ProbeDrive(false), 1);
  CDriveVolume volume(source);
  ASSERT_EQ(ReadPlannerRecordings(volume, 0, nullptr), 1);
  ASSERT_TRUE(destination.CreateImageFile(dir.file("backup.xtv")));
  CCopySetup setup(source, destination, dir.file("backup.xtv"));
  setup.UpdateSizeControls();
  ASSERT_EQ(setup.StartState(), 1);
  // Drops the transfers made by probing, reading the planner and sizing, so that the sum below
  // covers the job alone.
  transfers->ClearTransfers();
  CopyJobOptions opts;
  opts.partitionWaitMs = 0;
  opts.verify = true;
  opts.jobEnd = [&](CopyJobResult, CJobBuffers& buffers) { OnCopyJobEnd(prompt.Job(), JobEndHooks(), buffers); };
  std::string error;
  ASSERT_EQ(RunCopyJob(prompt.Job(), source, destination, opts, &error), CopyJobResult::Succeeded) << error;
  // Adds up the sectors of read transfers that start at or after the video area. A second pass
  // over the video for verification would double the sum, and a skipped cluster would lower it, so
  // the test asks for equality.
  uint64_t videoRead = 0, expected = 0;
  for (const CFaultSectorIo::Transfer& t : transfers->Transfers())
    if (!t.write && t.lba >= source.volume.lbaVideo) videoRead += t.sectors;
  for (const FixtureRecording& r : info.recordings)
    expected += r.videoClusters.size() * source.planner.layout->VideoClusterSectors;
  EXPECT_EQ(videoRead, expected);
}

}  // namespace

// The read-back of the new planner: a destination whose planner no longer reads fails the copy.
TEST(CopyVerify, ADestinationPlannerThatDoesNotReadBackFailsTheCopy) {
  TempDir dir;
  RunLogCapture log;
  ScriptedPrompt prompt;
  FixtureOptions options;
  options.sizeGb = 0.4;
  WriteFixtureImage(dir.file("source.xtv"), options);
  const std::string backup = dir.file("backup.xtv");
  // The undamaged run comes first: it shows that the planner read-back passes on this source, so
  // the failure further down is due to the damage.
  Outcome good = VerifiedBackup(prompt, dir.file("source.xtv"), backup, log, nullptr, true);
  ASSERT_EQ(good.result, CopyJobResult::Succeeded) << good.error;
  // The count depends on the recordings the default fixture puts in its planner, so a change to
  // those defaults changes this text too.
  EXPECT_NE(good.log.find("The new volume's planner lists 6 recordings"), std::string::npos);

  const std::string damaged = dir.file("damaged.xtv");
  Outcome bad = VerifiedBackup(prompt, dir.file("source.xtv"), damaged, log, [&](CXtvDrive& destination) {
    // The planner's header sector, zeroed under the job's handle.
    const uint64_t offset = FirstClusterOffset(destination, "", "JOPA.");
    // An ASSERT inside the lambda leaves only the lambda. The job would then carry on with an
    // undamaged destination, although the test is already marked as failed.
    ASSERT_NE(offset, 0u);
    std::vector<uint8_t> zeros(512, 0);
    ASSERT_TRUE(WriteFileBytes(destination.path, offset, zeros.data(), zeros.size()));
  }, true);
  EXPECT_EQ(bad.result, CopyJobResult::Failed);
  EXPECT_NE(bad.error.find("planner cannot be read back"), std::string::npos) << bad.error;
}

namespace {

// The image offset of a live entry named shortName (MakeShortName) in the directory at cluster.
uint64_t EntryOffset(CXtvDrive& drive, uint32_t cluster, const std::string& shortName) {
  std::vector<DirListEntry> entries;
  EXPECT_TRUE(ReadDirectoryEntries(drive, cluster, &entries, nullptr));
  for (const DirListEntry& e : entries) {
    if (MakeShortName(e.raw) != shortName) continue;
    // The address below is worked out from the directory's first cluster alone, which holds 32768
    // / 32 = 1024 entries. A later entry would lie elsewhere in the chain, and the offset would
    // point at unrelated bytes.
    EXPECT_LT(e.index, 32768u / 32) << "the entry lies past the directory's first cluster";
    // For cluster 5 and index 3 this is sector lbaData + 3 * 64, times 512, plus 96 bytes.
    return (drive.volume.lbaData + uint64_t(cluster - 2) * 64) * 512 + uint64_t(e.index) * 32;
  }
  ADD_FAILURE() << shortName << " not found";
  return 0;
}

// Gives the first cluster of the entry with this short name. Unlike EntryOffset it returns 0
// without marking the test failed when there is no match, so the caller has to check.
uint32_t EntryCluster(CXtvDrive& drive, uint32_t cluster, const std::string& shortName) {
  std::vector<DirListEntry> entries;
  EXPECT_TRUE(ReadDirectoryEntries(drive, cluster, &entries, nullptr));
  for (const DirListEntry& e : entries)
    if (MakeShortName(e.raw) == shortName) return DirEntryFirstCluster(e.raw);
  return 0;
}

// Deletes an entry as the box does (0xE5 in its first byte), through a handle of its own.
void DeleteEntry(CXtvDrive& drive, const std::string& path, uint32_t cluster, const std::string& shortName) {
  // The entry is looked up through the drive, but the write goes to the image file at path, so
  // both must refer to the same image.
  const uint64_t offset = EntryOffset(drive, cluster, shortName);
  ASSERT_NE(offset, 0u);
  // Only the first of the entry's 32 bytes changes; its first cluster and size stay, as does the
  // chain in the table.
  const uint8_t deleted = 0xE5;
  ASSERT_TRUE(WriteFileBytes(path, offset, &deleted, 1));
}

// Points the planner record of the recording in directory at a directory that does not exist.
void RenamePlannerRecordDirectory(CXtvDrive& drive, const std::string& path, const std::string& directory) {
  std::vector<DirListEntry> root;
  ASSERT_TRUE(ReadDirectoryEntries(drive, drive.RootCluster(), &root, nullptr));
  // Points into root, so that vector must not change while jopa is in use.
  const DirListEntry* jopa = nullptr;
  for (const DirListEntry& e : root)
    if (MakeShortName(e.raw) == "JOPA.") jopa = &e;
  ASSERT_NE(jopa, nullptr);
  CChainReader reader;
  ASSERT_TRUE(reader.Open(drive, DirEntryFirstCluster(jopa->raw), false, EntryDataSize(jopa->raw),
                          ChainReadMode::Strict, nullptr));
  std::vector<uint8_t> bytes(reader.Size());
  ASSERT_EQ(reader.ReadAt(bytes.data(), bytes.size(), 0, bytes.size()), int64_t(bytes.size()));
  auto at = std::search(bytes.begin(), bytes.end(), directory.begin(), directory.end());
  ASSERT_NE(at, bytes.end()) << directory << " is not in the planner";
  // A second match would leave it open which of the two is the record's directory field, so the
  // name has to be unique before a byte is changed.
  ASSERT_EQ(std::search(at + 1, bytes.end(), directory.begin(), directory.end()), bytes.end())
      << directory << " stands twice in the planner";
  // The position in the file is mapped to the image through the chain, as the planner's clusters
  // need not be adjacent. Position 40000, for example, is byte 7232 of the second cluster. Writing
  // a single byte can never cross a cluster boundary.
  const uint64_t pos = uint64_t(at - bytes.begin());
  const uint32_t cluster = reader.Clusters().at(pos / 32768);
  const uint8_t other = 'Z';  // no recording directory starts with a Z
  ASSERT_TRUE(WriteFileBytes(path, (drive.volume.lbaData + uint64_t(cluster - 2) * 64) * 512 + pos % 32768, &other, 1));
}

}  // namespace

// The read-back of the new planner: it reads, but a recording the job marked and copied is no
// longer listed (its directory's entry, its extent file's entry or its planner record damaged on the
// destination). The copy fails naming that recording, and the summary counts it as not copied.
TEST(CopyVerify, ACopiedRecordingTheNewPlannerNoLongerListsFailsTheCopyNamingIt) {
  TempDir dir;
  RunLogCapture log;
  ScriptedPrompt prompt;
  FixtureOptions options;
  options.sizeGb = 0.4;
  FixtureDiskInfo info = WriteFixtureImage(dir.file("source.xtv"), options);
  const FixtureRecording& a = info.recordings[2];
  // The undamaged counterpart: its directory must not turn up in the error.
  const FixtureRecording& b = info.recordings[4];
  ASSERT_TRUE(a.inPlanner);
  struct Case {
    const char* name;
    // Takes the drive for finding things and the image path for writing, as the helpers above do.
    std::function<void(CXtvDrive&, const std::string&)> damage;
  } cases[] = {
      {"its directory's entry deleted",
       [&](CXtvDrive& d, const std::string& path) { DeleteEntry(d, path, d.RootCluster(), a.directory + "."); }},
      // (A stream's entry marked deleted still holds the recording, as the box leaves it.)
      {"its extent file's entry deleted",
       [&](CXtvDrive& d, const std::string& path) {
         // Two steps: the root entry gives the recording directory's cluster, and the extent
         // file's entry is then deleted inside that directory.
         const uint32_t recording = EntryCluster(d, d.RootCluster(), a.directory + ".");
         ASSERT_NE(recording, 0u);
         DeleteEntry(d, path, recording, a.directory + ".EXT");
       }},
      {"its planner record naming another directory",
       [&](CXtvDrive& d, const std::string& path) { RenamePlannerRecordDirectory(d, path, a.directory); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string backup = dir.file(std::string("backup-") + std::to_string(&c - cases) + ".xtv");
    // Binds this case's backup path, as the job's hook passes only the drive. The final true asks
    // for the planner read-back that this test is about.
    Outcome out = VerifiedBackup(
        prompt, dir.file("source.xtv"), backup, log, [&](CXtvDrive& destination) { c.damage(destination, backup); },
        true);
    EXPECT_EQ(out.result, CopyJobResult::Failed);
    EXPECT_NE(out.error.find("planner does not list the copied recording " + a.directory + " (" + a.planner.title + ")"),
              std::string::npos)
        << out.error;
    EXPECT_EQ(out.error.find(b.directory), std::string::npos) << out.error;
    ASSERT_EQ(out.summary.size(), 1u);
    EXPECT_EQ(out.summary[0], "Not listed by the new planner: " + a.directory + " " + a.planner.title);
    // Exactly one recording may end as not copied. A higher count would mean that the lost entry
    // also affected recordings that are still listed.
    EXPECT_EQ(std::count(out.copyStates.begin(), out.copyStates.end(), int(CopyNotCopied)), 1);
    EXPECT_TRUE(out.verified.empty());
  }
}
