// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a copy journal is misread (a torn last record taken, a damaged one believed, records out
// of order accepted), or an unfinished copy of another source, with other options or onto a
// destination written since is taken for this copy's.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "copy/CopyResume.h"

namespace {

// A record as the journal holds it: its text, " #" and the XXH3 of the text.
std::string Rec(const std::string& text) {
  char sum[24];
  snprintf(sum, sizeof sum, "%016" PRIx64, XXH3_64bits(text.data(), text.size()));
  return text + " #" + sum + "\n";
}

const std::string kStarted = Rec("started 1700000000 total 4000000");
const std::string kSource = Rec("source sectors-819200 00000000000000aa");
const std::string kOptions = Rec("options layout 0 start 63 end 800000 disk 800000 omit 2 10001111 My%20Dir");
const std::string kDestination =
    Rec("destination image-fe00-12-34 sector0 00000000000000bb layout 95 115 1587 1180 26 3008");
const std::string kHead = Rec("zarmo-copy-journal 1") + kStarted + kSource + kOptions + kDestination;
const std::string kFile = Rec("chain f 00000004 2 00000004 00000005 0000000000000011 65536 0 1700000010 "
                              "0000000000000001,0000000000000002");
const std::string kVideo = Rec("chain v 00000002 3 00000002 00000004 0000000000000022 4620288 5 1700000100 "
                               "000000000000000a,000000000000000b,000000000000000c");
const std::string kFinal = Rec("final 00000000000000cc");

TEST(CopyJournalText, RecordsAreReadOnlyWhenEachOneChecks) {
  struct Case {
    const char* name;
    std::string text;
    int result;          // ParseCopyJournal's
    size_t chains;       // read when 1
    const char* damage;  // said when -1
  };
  std::string flipped = kHead + kFile + kVideo;
  flipped[kHead.size() + kFile.size() + 12] ^= 1;  // a digit of the video record's source cluster
  std::string unsummed = kHead + kFile;
  unsummed.replace(unsummed.size() - 18, 17, " #xyz");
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
    std::string damage;
    EXPECT_EQ(ParseCopyJournal(c.text, &journal, &damage), c.result);
    EXPECT_EQ(damage, c.damage);
    if (c.result == 1) EXPECT_EQ(journal.chains.size(), c.chains);
  }
}

TEST(CopyJournalText, AWholeJournalGivesItsFactsChainsAndProgress) {
  CopyJournal j;
  std::string damage;
  ASSERT_EQ(ParseCopyJournal(kHead + kFile + kVideo + kFinal, &j, &damage), 1) << damage;
  EXPECT_EQ(j.started, 1700000000);
  EXPECT_EQ(j.lastRecord, 1700000100);
  EXPECT_EQ(j.bytesTotal, 4000000u);
  EXPECT_EQ(j.facts.sourceIdentity, "sectors-819200");
  EXPECT_EQ(j.facts.sourceHash, 0xaau);
  EXPECT_EQ(j.facts.layoutRow, 0);
  EXPECT_EQ(j.facts.leftOut, (std::set<std::string>{"10001111", "My Dir"}));
  EXPECT_EQ(j.facts.partitionEnd, 800000u);
  EXPECT_EQ(j.facts.destinationIdentity, "image-fe00-12-34");
  EXPECT_EQ(j.sector0, 0xbbu);
  EXPECT_EQ(j.finalSector0, 0xccu);
  EXPECT_EQ(j.layout.lbaVideo, 1587u);
  EXPECT_EQ(j.layout.videoClusterSectors, 3008u);
  const CopyJournalChain& video = j.chains.at({true, 2});
  EXPECT_EQ(video.length, 3u);
  EXPECT_EQ(video.destinationLast, 4u);
  EXPECT_EQ(video.unreadable, 5u);
  EXPECT_EQ(video.hashes, (ClusterHashes{0xa, 0xb, 0xc}));
  EXPECT_EQ(j.chains.at({false, 4}).bytes, 65536u);
  EXPECT_EQ(j.BytesDone(), 65536u + 4620288u);
  EXPECT_EQ(j.PercentDone(), 100);  // more than the total the journal began with: at most 100
}

TEST(CopyResumeRefusal, EachFactThatDiffersIsNamed) {
  CopyJournal j;
  std::string damage;
  ASSERT_EQ(ParseCopyJournal(kHead + kFile, &j, &damage), 1) << damage;
  struct Case {
    const char* name;
    void (*change)(CopyFacts&);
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
    CopyFacts facts = j.facts;
    c.change(facts);
    CopyJournal journal = j;
    journal.finalSector0 = 0xcc;
    EXPECT_EQ(ResumeRefusal(journal, facts, c.sector0), c.why);
  }
  // Before the end, the finished table is nobody's.
  EXPECT_NE(ResumeRefusal(j, j.facts, 0xcc), "");
}

}  // namespace
