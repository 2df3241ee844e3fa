// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a copy journal is misread (a torn last record taken, a damaged one believed, records out
// of order accepted), or an unfinished copy of another source, with other options or onto a
// destination written since is taken for this copy's.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <sstream>
#include <string>

#include "CopyCheck.h"
#include "FixtureImage.h"
#include "LogCapture.h"
#include "TestFiles.h"
#include "app/Progress.h"
#include "copy/CopyJob.h"
#include "copy/CopyResume.h"
#include "copy/CopySetup.h"
#include "planner/DriveVolume.h"
#include "planner/PlannerReader.h"
#include "xtvfs/VolumeFormat.h"
#include "xtvfs/JobBuffers.h"

namespace {

// A record as the journal holds it: its text, " #" and the XXH3 of the text.
std::string Rec(const std::string& text) {
  char sum[24];
  // The sum is sixteen zero-padded hex digits, so a record ends in a fixed tail of 19 characters:
  // space, #, the digits and the line end. The cases below cut and replace by counting back from
  // that end.
  snprintf(sum, sizeof sum, "%016" PRIx64, XXH3_64bits(text.data(), text.size()));
  return text + " #" + sum + "\n";
}

// The total of 4000000 bytes is less than the 4685824 that the file and video chains below add up
// to, so a journal with both chains goes past its own total.
const std::string kStarted = Rec("started 1700000000 total 4000000");
const std::string kSource = Rec("source sectors-819200 00000000000000aa");
// The word omit is followed by a count and then that many directory names. Spaces separate the
// names, so a space inside one is written %20 and has to come back as "My Dir".
const std::string kOptions = Rec("options layout 0 start 63 end 800000 disk 800000 omit 2 10001111 My%20Dir");
const std::string kDestination =
    Rec("destination image-fe00-12-34 sector0 00000000000000bb layout 95 115 1587 1180 26 3008");
// Five opening records, so the first chain after them is the sixth line of the journal. The damage
// texts expected below count lines from 1 on that basis.
const std::string kHead = Rec("zarmo-copy-journal 1") + kStarted + kSource + kOptions + kDestination;
// After the kind come the first source cluster, the length, and the first and last destination
// cluster; clusters are hex, the length is decimal. Two file clusters of 64 sectors of 512 bytes
// make the 65536 bytes, and the list at the end has one hash for each cluster.
const std::string kFile = Rec("chain f 00000004 2 00000004 00000005 0000000000000011 65536 0 1700000010 "
                              "0000000000000001,0000000000000002");
// Three clusters of 3008 sectors of 512 bytes give the 4620288 bytes. The 5 after them is the
// unreadable count, followed by the time of the record.
const std::string kVideo = Rec("chain v 00000002 3 00000002 00000004 0000000000000022 4620288 5 1700000100 "
                               "000000000000000a,000000000000000b,000000000000000c");
const std::string kFinal = Rec("final 00000000000000cc");

TEST(CopyJournalText, RecordsAreReadOnlyWhenEachOneChecks) {
  struct Case {
    const char* name;
    std::string text;
    // 1 is a journal that can be used, 0 one whose opening records never became complete, so there
    // is nothing to resume, and -1 one that is damaged and must not be believed.
    int result;          // ParseCopyJournal's
    size_t chains;       // read when 1
    const char* damage;  // said when -1
  };
  std::string flipped = kHead + kFile + kVideo;
  // Flipping the low bit turns 00000002 into 00001002, which is still a well-formed number, so the
  // checksum is what gives it away. The record is the last one but has its line end, so it counts
  // as damaged and not as torn.
  flipped[kHead.size() + kFile.size() + 12] ^= 1;  // a digit of the video record's source cluster
  std::string unsummed = kHead + kFile;
  // Starts at the # and covers it and the sixteen digits, leaving the line end in place. Without
  // the line end the record would pass for a torn one and the result would be 1 instead of -1.
  unsummed.replace(unsummed.size() - 18, 17, " #xyz");
  // Text that merely stops early gives 0 or 1, depending on whether the opening records were
  // complete. A finished line that is wrong gives -1, even when its checksum is right: Rec sums
  // the unknown record, the repeated one and the chain with one hash for three clusters correctly,
  // so they must be refused for their content or place.
  const Case cases[] = {
      {"whole", kHead + kFile + kVideo + kFinal, 1, 2, ""},
      {"a torn last record is left out", kHead + kFile + kVideo.substr(0, kVideo.size() - 9), 1, 1, ""},
      {"a record without its line end is torn", kHead + kFile + kVideo.substr(0, kVideo.size() - 1), 1, 1, ""},
      {"opening records only", kHead, 1, 0, ""},
      {"opening records cut short: nothing recorded", Rec("zarmo-copy-journal 1") + kStarted + kSource, 0, 0, ""},
      {"opening records torn", kHead.substr(0, kHead.size() - 5), 0, 0, ""},
      {"nothing", "", 0, 0, ""},
      {"one changed byte", flipped, -1, 0, "line 7 does not check"},
      {"no checksum", unsummed, -1, 0, "line 6 does not check"},
      {"another header", Rec("zarmo-copy-journal 2") + kStarted + kSource + kOptions + kDestination, -1, 0,
       "line 1 does not check"},
      {"a chain before the opening records end", Rec("zarmo-copy-journal 1") + kStarted + kSource + kFile, -1, 0,
       "line 4 does not check"},
      {"an opening record twice", kHead + kSource, -1, 0, "line 6 does not check"},
      {"an unknown record", kHead + Rec("chains v 2"), -1, 0, "line 6 does not check"},
      {"a chain whose hashes do not cover it",
       kHead + Rec("chain v 00000002 3 00000002 00000004 0000000000000022 4620288 0 1700000100 000000000000000a"), -1,
       0, "line 6 does not check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CopyJournal journal;
    // Starts empty and must stay so for results 0 and 1; a torn tail is not reported as damage.
    std::string damage;
    EXPECT_EQ(ParseCopyJournal(c.text, &journal, &damage), c.result);
    EXPECT_EQ(damage, c.damage);
    if (c.result == 1) {
      EXPECT_EQ(journal.chains.size(), c.chains);
    }
  }
}

TEST(CopyJournalText, AWholeJournalGivesItsFactsChainsAndProgress) {
  CopyJournal j;
  std::string damage;
  ASSERT_EQ(ParseCopyJournal(kHead + kFile + kVideo + kFinal, &j, &damage), 1) << damage;
  EXPECT_EQ(j.started, 1700000000);
  // The time of the video chain, the latest one in the journal; the final record after it carries
  // no time.
  EXPECT_EQ(j.lastRecord, 1700000100);
  EXPECT_EQ(j.bytesTotal, 4000000u);
  EXPECT_EQ(j.facts.sourceIdentity, "sectors-819200");
  EXPECT_EQ(j.facts.sourceHash, 0xaau);
  EXPECT_EQ(j.facts.layoutRow, 0);
  EXPECT_EQ(j.facts.leftOut, (std::set<std::string>{"10001111", "My Dir"}));
  EXPECT_EQ(j.facts.partitionEnd, 800000u);
  EXPECT_EQ(j.facts.destinationIdentity, "image-fe00-12-34");
  // Two hashes of the destination's sector 0 are kept: the one from the opening records and the
  // one from the final record. The refusal test below shows that either may match on a resume.
  EXPECT_EQ(j.sector0, 0xbbu);
  EXPECT_EQ(j.finalSector0, 0xccu);
  EXPECT_EQ(j.layout.lbaVideo, 1587u);
  EXPECT_EQ(j.layout.videoClusterSectors, 3008u);
  // Chains are keyed by kind and first source cluster, true for video. File and video clusters are
  // numbered separately, so the number alone would not tell two chains apart.
  const CopyJournalChain& video = j.chains.at({true, 2});
  EXPECT_EQ(video.length, 3u);
  EXPECT_EQ(video.destinationLast, 4u);
  EXPECT_EQ(video.unreadable, 5u);
  EXPECT_EQ(video.hashes, (ClusterHashes{0xa, 0xb, 0xc}));
  EXPECT_EQ(j.chains.at({false, 4}).bytes, 65536u);
  EXPECT_EQ(j.BytesDone(), 65536u + 4620288u);
  // 4685824 of 4000000 bytes would come to 117 percent without the limit.
  EXPECT_EQ(j.PercentDone(), 100);  // more than the total the journal began with: at most 100
}

TEST(CopyResumeRefusal, EachFactThatDiffersIsNamed) {
  CopyJournal j;
  std::string damage;
  // Parsed without a final record, so this journal knows no finished table. The loop adds one to
  // its own copies, and the check after the loop depends on j itself staying as parsed.
  ASSERT_EQ(ParseCopyJournal(kHead + kFile, &j, &damage), 1) << damage;
  struct Case {
    const char* name;
    void (*change)(CopyFacts&);
    // What is found on the destination now: 0xbb is the table from the opening records, 0xcc the
    // finished one, and 0 stands for a table that could not be read.
    uint64_t sector0;
    const char* why;  // "" when it may resume
  };
  const Case cases[] = {
      {"the same", [](CopyFacts&) {}, 0xbb, ""},
      {"finalised before the kill", [](CopyFacts&) {}, 0xcc, ""},
      {"another disk", [](CopyFacts& f) { f.sourceIdentity = "sectors-819201"; }, 0xbb,
       "the source is not the disk that copy read, or it has changed since"},
      {"the source changed", [](CopyFacts& f) { f.sourceHash = 0xab; }, 0xbb,
       "the source is not the disk that copy read, or it has changed since"},
      {"another platform", [](CopyFacts& f) { f.layoutRow = 3; }, 0xbb, "that copy used another platform layout"},
      {"other recordings left out", [](CopyFacts& f) { f.leftOut.erase("My Dir"); }, 0xbb,
       "that copy left out other recordings"},
      {"another size", [](CopyFacts& f) { f.partitionEnd = 900000; }, 0xbb,
       "that copy made a partition of another size"},
      {"another destination", [](CopyFacts& f) { f.destinationIdentity = "image-fe00-12-35"; }, 0xbb,
       "the destination is not the one that copy wrote"},
      {"a partition table written since", [](CopyFacts&) {}, 0xbd,
       "the destination's partition table is not the one that copy wrote: something else has written it since"},
      {"a partition table that cannot be read", [](CopyFacts&) {}, 0,
       "the destination's partition table is not the one that copy wrote: something else has written it since"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that exactly one fact differs and the reason given can be
    // tied to it.
    CopyFacts facts = j.facts;
    c.change(facts);
    CopyJournal journal = j;
    journal.finalSector0 = 0xcc;
    EXPECT_EQ(ResumeRefusal(journal, facts, c.sector0), c.why);
  }
  // Before the end, the finished table is nobody's.
  EXPECT_NE(ResumeRefusal(j, j.facts, 0xcc), "");
}

// A destination that notes each write and flush with the number of lines the journal holds then.
class CJournalWatch : public ISectorIo {
 public:
  // One finished call on the destination. The caller leaves lines at 0 and Note fills it in.
  struct Event {
    bool flush;
    uint64_t first, end;  // the sectors written
    size_t lines;
  };
  CJournalWatch(std::unique_ptr<ISectorIo> inner, std::string journal)
      : m_inner(std::move(inner)), m_journal(std::move(journal)) {}
  ssize_t ReadAt(void* buffer, size_t bytes, uint64_t offset, int* error) override {
    return m_inner->ReadAt(buffer, bytes, offset, error);
  }
  ssize_t WriteAt(const void* buffer, size_t bytes, uint64_t offset, int* error) override {
    const ssize_t n = m_inner->WriteAt(buffer, bytes, offset, error);
    // The range is half open and its end is rounded up, so a partly written sector counts: 100
    // bytes at offset 512 give first 1 and end 2. The journal is counted after the inner write
    // returns, so a record missing from the count was not there during the write either.
    Note({false, offset / kSectorSize, (offset + bytes + kSectorSize - 1) / kSectorSize, 0});
    return n;
  }
  bool Flush(int* error) override {
    const bool ok = m_inner->Flush(error);
    Note({true, 0, 0, 0});
    return ok;
  }
  uint64_t SizeBytes() override { return m_inner->SizeBytes(); }
  bool IsBlockDevice() const override { return false; }
  int Fd() const override { return m_inner->Fd(); }
  bool Extend(uint64_t bytes, int* error) override { return m_inner->Extend(bytes, error); }
  std::vector<Event> Events() {
    // Returns a copy made under the lock, so the caller can walk it while further calls are still
    // being noted.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }

 private:
  void Note(Event e) {
    const std::string text = ReadWholeFile(m_journal);
    e.lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(e);
  }
  std::unique_ptr<ISectorIo> m_inner;
  std::string m_journal;
  std::mutex m_mutex;
  std::vector<Event> m_events;
};

// Each chain is recorded only once its data is on the destination: every write into it comes
// before a flush, and the flush before its record; the journal a stopped copy keeps holds them.
TEST(CopyResumeJournal, AChainIsRecordedOnlyAfterItsDataIsFlushed) {
  TempDir dir;
  LogCapture log;
  FixtureOptions fixture;
  fixture.sizeGb = 0.4;
  fixture.recordings = 6;
  fixture.clustersPerRecording = 3;
  const std::string sourcePath = dir.file("source.xtv"), destPath = dir.file("backup.xtv");
  const std::string journalPath = ImageCopyJournalPath(destPath);
  WriteFixtureImage(sourcePath, fixture);
  CXtvDrive source, destination;
  ASSERT_TRUE(OpenForCheck(source, sourcePath));
  CDriveVolume volume(source);
  ASSERT_EQ(ReadPlannerRecordings(volume, static_cast<int>(source.planner.layout->PlatformType), nullptr), 1);
  ASSERT_TRUE(destination.CreateImageFile(destPath));
  destination.Close();
  int error = 0;
  std::unique_ptr<CFileSectorIo> file = CFileSectorIo::Open(destPath, FileOpenOptions(), &error);
  ASSERT_TRUE(file) << error;
  auto watch = std::make_unique<CJournalWatch>(std::move(file), journalPath);
  // Ownership moves to the destination two lines down, so this plain pointer is the way back to
  // the events and is valid only as long as the destination keeps its I/O.
  CJournalWatch* events = watch.get();
  destination.AttachIo(std::move(watch), destPath, -1);
  CCopySetup setup(source, destination, destPath);
  setup.UpdateSizeControls();
  ASSERT_EQ(setup.StartState(), 1) << setup.StatusText();

  // Stopped as the fifth recording starts: the journal is kept, with four recordings in it.
  CProgressModel progress;
  CJob job("Backup", nullptr, &progress);
  int started = 0;
  std::string last;
  progress.SetListener([&](const ProgressSnapshot& s) {
    // Progress is reported repeatedly with the same text, so a recording is counted only when the
    // text changes. The increment comes last in the condition and runs only for a new text with
    // this prefix.
    if (s.statusText.rfind("Copying recording... ", 0) == 0 && s.statusText != last && ++started == 5)
      job.RequestStop();
    last = s.statusText;
  });
  CCopyResume resume(journalPath, CopyFactsOf(source, destination, {}));
  CopyJobOptions options;
  options.partitionWaitMs = 0;
  options.resume = &resume;
  options.jobEnd = [](CopyJobResult, CJobBuffers& buffers) { buffers.Release(); };
  ASSERT_EQ(RunCopyJob(job, source, destination, options), CopyJobResult::Aborted);
  EXPECT_TRUE(resume.Kept());

  const std::string text = ReadWholeFile(journalPath);
  CopyJournal journal;
  std::string damage;
  ASSERT_EQ(ParseCopyJournal(text, &journal, &damage), 1) << damage;
  const std::vector<CJournalWatch::Event> seen = events->Events();
  std::istringstream lines(text);
  size_t line = 0, checked = 0, videos = 0;
  for (std::string record; std::getline(lines, record);) {
    // Counts the opening records too, so that the number compares directly with the line ends
    // counted by the watch: an event with fewer lines than this came before the record was
    // complete.
    ++line;
    std::istringstream in(record);
    std::string word, kind, first, length, destinationFirst, destinationLast;
    in >> word >> kind >> first >> length >> destinationFirst >> destinationLast;
    if (word != "chain") continue;
    SCOPED_TRACE(record.substr(0, 40));
    const uint32_t from = static_cast<uint32_t>(strtoul(destinationFirst.c_str(), nullptr, 16));
    const uint32_t to = static_cast<uint32_t>(strtoul(destinationLast.c_str(), nullptr, 16));
    // The overlap check below treats first to last cluster as one run of sectors, which holds only
    // if the chain has no gaps.
    ASSERT_EQ(to - from + 1, static_cast<uint32_t>(atol(length.c_str()))) << "a copy onto a new image is contiguous";
    const bool video = kind == "v";
    videos += video;
    const uint64_t sectors = video ? journal.layout.videoClusterSectors : 64;
    const uint64_t base = video ? journal.layout.lbaVideo : journal.layout.lbaData;
    // Cluster numbers start at 2, and end is the sector after the last one. Video clusters 2 to 4
    // with a base of 1587 and 3008 sectors each run from 1587 up to, but not including, 10611.
    const uint64_t begin = base + (from - 2) * sectors, end = base + (to - 1) * sectors;
    // The last write into the chain, then a flush, both while the journal had not its record yet.
    size_t lastWrite = seen.size();
    for (size_t i = 0; i < seen.size(); ++i)
      if (!seen[i].flush && seen[i].first < end && seen[i].end > begin) {
        EXPECT_LT(seen[i].lines, line);
        lastWrite = i;
      }
    ASSERT_LT(lastWrite, seen.size()) << "no write of the chain seen";
    bool flushed = false;
    // Searches only after the last write, since an earlier flush says nothing about data written
    // later. The flush must also have been noted before the record appeared.
    for (size_t i = lastWrite + 1; i < seen.size() && !flushed; ++i) flushed = seen[i].flush && seen[i].lines < line;
    EXPECT_TRUE(flushed);
    ++checked;
  }
  EXPECT_EQ(videos, 4u);
  // The four finished recordings and at least one file chain, so both kinds of address calculation
  // have been exercised.
  EXPECT_GE(checked, 5u);
}

// bytes bytes of the file at path from offset on ("" when they cannot be read).
std::string BytesAt(const std::string& path, uint64_t offset, size_t bytes) {
  std::string data(bytes, '\0');
  FILE* f = fopen(path.c_str(), "rb");
  // The conditions stop at the first failure, so a file that did not open is never used, and a
  // short read counts as a failure.
  const bool ok = f && fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0 && fread(data.data(), 1, bytes, f) == bytes;
  if (f) fclose(f);
  return ok ? data : "";
}

// The source's identity follows whatever a resume would otherwise take wrongly from the first run:
// its boot record, a table, a file of the root grown or rewritten within its clusters (which
// leaves both tables as they were); an identical image has the same.
TEST(CopyResumeIdentity, TheSourceHashFollowsItsBootRecordTablesAndRootEntries) {
  TempDir dir;
  LogCapture log;
  FixtureOptions fixture;
  fixture.sizeGb = 0.4;
  fixture.recordings = 2;
  fixture.clustersPerRecording = 1;
  const std::string pristine = dir.file("pristine.xtv");
  WriteFixtureImage(pristine, fixture);
  auto hashOf = [](const std::string& path) -> uint64_t {
    CXtvDrive source, destination;
    // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used in
    // a function that returns one.
    EXPECT_TRUE(OpenForCheck(source, path));
    CDriveVolume volume(source);
    EXPECT_EQ(ReadPlannerRecordings(volume, static_cast<int>(source.planner.layout->PlatformType), nullptr), 1);
    return CopyFactsOf(source, destination, {}).sourceHash;
  };
  // Where the fixture's regions and its first plain file's root entry lie.
  uint64_t bootAt = 0, ffatAt = 0, fileEntryAt = 0;
  uint32_t lastFileCluster = 0;
  {
    CXtvDrive drive;
    ASSERT_TRUE(OpenForCheck(drive, pristine));
    bootAt = uint64_t(drive.volume.partitionStart) * kSectorSize;
    ffatAt = uint64_t(drive.volume.lbaFfat) * kSectorSize;
    lastFileCluster = drive.volume.ffatClusters - 1;
    // Sectors are widened to 64 bits before they become bytes, as a 32-bit product would wrap at 4
    // GiB. The root's cluster is turned into a sector like any other file cluster, counting from
    // 2.
    const uint64_t rootAt = (drive.volume.lbaData + uint64_t(drive.RootCluster() - 2) * 64) * kSectorSize;
    const std::string root = BytesAt(pristine, rootAt, kFileClusterBytes);
    // Walks the 32-byte FAT directory entries up to the first zero byte, which ends the directory,
    // and stops at the first match. 0xE5 marks a deleted entry, and 0x18 in the attributes rules
    // out directories, volume labels and long-name entries. The cases below change bytes 22 and 28
    // of the entry found, its write time and the low byte of its size.
    for (size_t at = 0; at < root.size() && root[at] != 0 && fileEntryAt == 0; at += 32)
      if (static_cast<uint8_t>(root[at]) != 0xE5 && (root[at + 11] & 0x18) == 0) fileEntryAt = rootAt + at;
    ASSERT_NE(fileEntryAt, 0u) << "no file in the root";
  }
  const uint64_t pristineHash = hashOf(pristine);
  struct Case {
    const char* name;
    uint64_t offset;
    std::vector<uint8_t> bytes;  // none: left as it is
    bool same;
  };
  const Case cases[] = {
      {"an identical image", 0, {}, true},
      {"another volume serial", bootAt + Bpb::VolumeSerial, {1, 2, 3, 4}, false},
      {"a file cluster marked bad", ffatAt + uint64_t(lastFileCluster) * 4, {0xF7, 0xFF, 0xFF, 0x0F}, false},
      {"a root file grown within its last cluster", fileEntryAt + 28, {0x01}, false},
      {"a root file rewritten at another time", fileEntryAt + 22, {0x21, 0x43}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("changed.xtv");
    // Each case starts from the pristine image again and overwrites the previous copy, so changes
    // do not add up.
    ASSERT_EQ(RunCommand("cp --sparse=always " + pristine + " " + path), 0);
    if (!c.bytes.empty()) {
      const std::string was = BytesAt(path, c.offset, c.bytes.size());
      ASSERT_NE(was, std::string(c.bytes.begin(), c.bytes.end())) << "the case changes nothing";
      ASSERT_TRUE(WriteFileBytes(path, c.offset, c.bytes.data(), c.bytes.size()));
    }
    EXPECT_EQ(hashOf(path) == pristineHash, c.same);
  }
}

}  // namespace
