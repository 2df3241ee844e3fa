// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a recording's broken VFAT chain copied as if sound, a repair that links the wrong clusters
// or entries outside the table, marks left in the table, or the prompt answers not honoured.
#include <gtest/gtest.h>

#include <numeric>

#include "LogCapture.h"
#include "MemoryVolume.h"
#include "PlannerImage.h"
#include "ScriptedPrompt.h"
#include "app/Clock.h"
#include "job/Job.h"
#include "planner/ExtentFile.h"
#include "planner/PlannerFormat.h"
#include "planner/VideoChainRepair.h"

using fixture::MakeExtentFile;

namespace {

// Runs CompareVideoChain and ParseExtentFile against an in-memory volume whose VFAT table the
// tests link by hand, then checks the result, the log, the boxes shown and the table. Compare()
// turns pairs of file sector and LBA into an extent file and leaves both lengths in the fixture's
// fields. When chain and extents disagree, the answer comes from the job bound to the drive, so a
// test binds its job and queues or latches an answer before comparing. S is the number of sectors
// in one video cluster, so ten clusters make 30080.
constexpr uint32_t S = 3008;

class VideoChain : public ::testing::Test {
 protected:
  void SetUp() override {
    volume.Drive().planner.dataByteOrder = ByteOrderLittle;
    UseJob(prompt);
  }
  // One test installs a clock that reads a local variable by reference; it has to go before later
  // code asks for the time through a dead reference.
  void TearDown() override { SetClockForTesting(nullptr); }

  // The drive works for p's job from now on: a job of its own, with no answers latched yet.
  void UseJob(ScriptedPrompt& p) {
    CXtvDrive& drive = volume.Drive();
    // The old job is released before p takes its place, so latched answers and the source error
    // flag start afresh with p's job.
    drive.UnbindJob(drive.Job());
    p.Bind(drive);
  }
  // Looked up through the drive on each call, so an answer set here lands on the job bound last;
  // set it after UseJob, not before.
  CPromptPort& Port() { return volume.Drive().Job().Prompts(); }

  std::vector<uint32_t> Range(uint32_t first, uint32_t count) {
    std::vector<uint32_t> v(count);
    std::iota(v.begin(), v.end(), first);
    return v;
  }
  // Compares the chain from videoCluster with the records; returns the result.
  bool Compare(const std::vector<std::pair<uint32_t, uint32_t>>& records, uint32_t* videoCluster = nullptr) {
    // n records describe n - 1 pieces, because the last record only closes the piece before it:
    // {0, Lba(2)}, {5 * S, Lba(2) + 5 * S} is one piece of 5 * S sectors.
    std::vector<uint8_t> bytes = MakeExtentFile(records, false);
    uint32_t cluster = videoCluster ? *videoCluster : 2;
    bool ok = CompareVideoChain(bytes.data(), static_cast<uint32_t>(records.size()), extentLength, volume.Drive(),
                                cluster, chainLength);
    if (videoCluster) *videoCluster = cluster;
    return ok;
  }
  uint32_t Lba(uint32_t cluster) { return volume.VideoLba(cluster); }

  // Declared before the volume so that it is destroyed after it: the drive inside the volume is
  // bound to this prompt's job.
  ScriptedPrompt prompt;
  CMemoryVolume volume;
  uint32_t extentLength = 0, chainLength = 0;
};

TEST_F(VideoChain, TenClustersAgreeWithLengthsFrom27073To30080) {
  volume.LinkVideoChain(Range(2, 10));
  // The extent length is rounded up to whole clusters before it is held against the chain: 27072
  // is exactly 9 * 3008 and needs nine, 27073 needs ten, 30080 fills ten and 30081 needs an
  // eleventh.
  struct Case {
    uint32_t length;
    bool agree;
  } cases[] = {{27072, false}, {27073, true}, {30080, true}, {30081, false}};
  for (const Case& c : cases) {
    ScriptedPrompt job;  // a job of its own: no source errors yet
    UseJob(job);
    // Latched up front because no answer is scripted, and the two disagreeing lengths would
    // otherwise bring up the box.
    Port().SetAnswer(PromptId::FatCorruption, IdNoToAll);
    LogCapture log;
    EXPECT_EQ(Compare({{0, Lba(2)}, {c.length, Lba(2) + c.length}}), c.agree) << c.length;
    EXPECT_EQ(chainLength, 30080u);
    EXPECT_EQ(extentLength, c.length);
    EXPECT_EQ(log.Has("The FAT and EXT chains agree!\n\n"), c.agree);
    EXPECT_EQ(log.Has("The FAT and EXT chains do not agree on the file cluster length!\n\n"), !c.agree);
    EXPECT_EQ(job.Job().SourceErrors(), !c.agree);
    EXPECT_EQ(job.Count(), 0u);  // "No to all" stood for the job: nothing was asked
  }
}

TEST_F(VideoChain, LogsRunsBesidePieces) {
  // Two runs (2-3 and 7-8) and two pieces describing the same sectors.
  volume.LinkVideoChain({2, 3, 7, 8});
  LogCapture log;
  // The second piece stops 10 sectors short of its last cluster. The chain counts 4 * S = 12032
  // sectors and the extents 12022, which still takes four clusters, so the two agree although the
  // logged totals differ.
  EXPECT_TRUE(Compare({{0, Lba(2)}, {2 * S, Lba(7)}, {4 * S - 10, Lba(7) + 2 * S - 10}}));
  char line1[80], line2[80], totals[80];
  snprintf(line1, sizeof line1, "  FAT=%08x-%08x = EXT=%08x-%08x\n", Lba(2), 2 * S, Lba(2), 2 * S);
  snprintf(line2, sizeof line2, "  FAT=%08x-%08x = EXT=%08x-%08x\n", Lba(7), 2 * S, Lba(7), 2 * S - 10);
  snprintf(totals, sizeof totals, "               %08x                %08x\n", 4 * S, 4 * S - 10);
  std::string text = log.Text();
  EXPECT_NE(text.find(std::string("\nComparing FAT and EXT chains:\n") + line1 + line2), std::string::npos) << text;
  EXPECT_NE(text.find(totals), std::string::npos) << text;
  EXPECT_FALSE(log.Has("Video base offset"));
}

TEST_F(VideoChain, CrossLinkedChainIsLoggedWithBit31AndMarksCleared) {
  volume.LinkVideoChain({2, 3, 4});
  volume.Drive().volume.vfatImage[4] = 3;  // 4 links back into the chain
  // Taken after the bad link is planted, so the final comparison proves two things: the walk
  // removed its own marks, and declining left the bad link as it was.
  std::vector<uint32_t> before = volume.Drive().volume.vfatImage;
  Port().SetAnswer(PromptId::FatCorruption, IdNoToAll);
  LogCapture log;
  EXPECT_FALSE(Compare({{0, Lba(2)}, {10 * S, Lba(2) + 10 * S}}));
  // The walk goes 2, 3, 4 and back to 3. By then entry 3 carries the visited mark, so its link to
  // 4 reads as 80000004, and that is the value logged.
  EXPECT_TRUE(log.Has("Video cluster cross link or corruption detected 80000004\n")) << log.Text();
  EXPECT_EQ(chainLength, 3 * S + S);  // runs 2-4 and 3 (revisited once before the mark is seen)
  EXPECT_EQ(volume.Drive().volume.vfatImage, before);
}

TEST_F(VideoChain, LinkPastTheTableEndsTheChain) {
  volume.LinkVideoChain({2, 3});
  // Valid indexes run from 0 to 63, so 64 is the first one outside. It must be reported as
  // 00000040 and not followed, which leaves only clusters 2 and 3 in the chain length.
  volume.Drive().volume.vfatImage[3] = 64;  // V = 64 entries
  std::vector<uint32_t> before = volume.Drive().volume.vfatImage;
  LogCapture log;
  Port().SetAnswer(PromptId::FatCorruption, IdNoToAll);
  EXPECT_FALSE(Compare({{0, Lba(2)}, {5 * S, Lba(2) + 5 * S}}));
  EXPECT_TRUE(log.Has("Video cluster cross link or corruption detected 00000040\n"));
  EXPECT_EQ(chainLength, 2 * S);
  EXPECT_EQ(volume.Drive().volume.vfatImage, before);
}

TEST_F(VideoChain, YesRebuildsTheChainFromTheExtents) {
  // The chain lost its link after cluster 3; the extents say 2..6 then 10..12.
  volume.LinkVideoChain({2, 3});
  prompt.Answer(IdYes);
  LogCapture log;
  uint32_t videoCluster = 2;
  // The pieces cover 5 * S and 3 * S - 1 sectors. The second rounds up to three clusters, so the
  // rebuilt chain has eight where the broken one had two.
  EXPECT_TRUE(Compare({{0, Lba(2)}, {5 * S, Lba(10)}, {8 * S - 1, Lba(10) + 3 * S - 1}}, &videoCluster));
  EXPECT_EQ(videoCluster, 2u);
  std::vector<uint32_t>& vfat = volume.Drive().volume.vfatImage;
  std::vector<uint32_t> chain;
  // The limit of 20 keeps a repair that produced a loop from hanging the test; it then fails on
  // the comparison below.
  for (uint32_t c = 2; c != kChainEnd && chain.size() < 20; c = vfat[c]) chain.push_back(c);
  EXPECT_EQ(chain, (std::vector<uint32_t>{2, 3, 4, 5, 6, 10, 11, 12}));
  EXPECT_TRUE(log.Has("\nFixing up VFAT from EXT data\n"));
  char start[96];
  snprintf(start, sizeof start, "  START=%08x END=%08x LBA=%08x CLUST=%08x LEN=%08x\n", 5 * S, 8 * S - 1, Lba(10), 10,
           3);
  EXPECT_TRUE(log.Has(start)) << log.Text();
  ASSERT_EQ(prompt.Count(), 1u);
  ScriptedPrompt::Shown box = prompt.Boxes()[0];
  EXPECT_EQ(box.caption, "FAT Corruption");
  EXPECT_EQ(box.style, 0x0C000034u);
  EXPECT_EQ(box.defaultButton, IdYes);
  EXPECT_EQ(box.text,
            "FAT corruption or cluster cross-linking detected.  As a result this recording may be unplayable in whole "
            "or part.\n\nAttempt recovery of this recordings lost clusters to destination?");
  // A plain Yes answers this recording only.
  EXPECT_EQ(Port().StandingAnswer(PromptId::FatCorruption), 0);
  // A successful repair still counts as a source error, since the recording was found damaged.
  EXPECT_TRUE(prompt.Job().SourceErrors());
}

TEST_F(VideoChain, PromptShowsFourButtonsAndItsTimeIsPaused) {
  int64_t now = 1000;
  SetClockForTesting([&] { return now; });
  ScriptedPrompt job;  // made on the fake clock
  UseJob(job);
  volume.LinkVideoChain({2});
  job.OnShow([&](const CMessageBoxDialog& box) {
    std::vector<int> ids;
    for (const MessageButton& b : box.Buttons()) ids.push_back(b.id);
    EXPECT_EQ(ids, (std::vector<int>{IdYes, IdYesToAll, IdNo, IdNoToAll}));
    EXPECT_EQ(box.Icon(), MessageIcon::Exclamation);
    // The clock moves only while the box is open, so the paused time must come out as exactly
    // these 42 seconds.
    now += 42;
  });
  job.Answer(IdNo);
  uint32_t v = 2;
  EXPECT_FALSE(Compare({{0, Lba(2)}, {3 * S, Lba(2) + 3 * S}}, &v));
  EXPECT_EQ(job.Count(), 1u);
  EXPECT_EQ(job.Job().PausedSeconds(), 42);
}

TEST_F(VideoChain, YesToAllAndNoToAllAnswerTheRestOfTheJob) {
  // One linked cluster against extents of three, so each call sets up a disagreement. The piece is
  // contiguous, and a repair links first, first + 1 and first + 2.
  auto disagreeing = [&](uint32_t first) {
    volume.LinkVideoChain({first});
    return std::vector<std::pair<uint32_t, uint32_t>>{{0, Lba(first)}, {3 * S, Lba(first) + 3 * S}};
  };
  {
    prompt.Answer(IdYesToAll);
    uint32_t v = 2;
    EXPECT_TRUE(Compare(disagreeing(2), &v));
    v = 20;
    EXPECT_TRUE(Compare(disagreeing(20), &v));
    EXPECT_EQ(prompt.Count(), 1u);
    EXPECT_EQ(volume.Drive().volume.vfatImage[21], 22u);  // the second one was repaired too
  }
  {
    // Hides the fixture's prompt on purpose: the Yes to all given above belongs to the earlier job
    // and must not carry over.
    ScriptedPrompt prompt;  // the next job asks again
    UseJob(prompt);
    prompt.Answer(IdNoToAll);
    uint32_t v = 30;
    EXPECT_FALSE(Compare(disagreeing(30), &v));
    // Built before the snapshot because the lambda also relinks the table; the other way round,
    // the comparison with before would fail.
    auto records = disagreeing(40);
    std::vector<uint32_t> before = volume.Drive().volume.vfatImage;
    v = 40;
    EXPECT_FALSE(Compare(records, &v));
    EXPECT_EQ(prompt.Count(), 1u);
    EXPECT_EQ(volume.Drive().volume.vfatImage, before);
  }
  {
    ScriptedPrompt prompt;
    UseJob(prompt);
    prompt.Answer(IdNo);
    prompt.Answer(IdNo);
    uint32_t v = 50;
    EXPECT_FALSE(Compare(disagreeing(50), &v));
    EXPECT_FALSE(Compare(disagreeing(50), &v));
    EXPECT_EQ(prompt.Count(), 2u);  // a plain No asks again next time
  }
}

TEST_F(VideoChain, RepairRefusesPiecesOutsideTheVideoClusters) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> records;
  } cases[] = {
      {"below the video start", {{0, Lba(2)}, {2 * S, 0x100}, {5 * S, 0x100 + 3 * S}}},
      {"past the last entry", {{0, Lba(2)}, {2 * S, Lba(62)}, {5 * S, Lba(62) + 3 * S}}},
  };
  // In both cases the first piece is sound and the second is not: 0x100 lies below the first video
  // cluster, and three clusters from 62 would need entry 64 of a table that ends at 63.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    volume.LinkVideoChain({2});
    std::vector<uint32_t> before = volume.Drive().volume.vfatImage;
    Port().SetAnswer(PromptId::FatCorruption, IdYesToAll);
    LogCapture log;
    uint32_t v = 2;
    EXPECT_FALSE(Compare(c.records, &v));
    EXPECT_TRUE(log.Has("lies outside the video clusters - VFAT not fixed\n")) << log.Text();
    // Clusters 2 and 3 of the sound first piece must not be linked either: a refused repair
    // changes nothing at all.
    EXPECT_EQ(volume.Drive().volume.vfatImage, before);
    EXPECT_EQ(v, 2u);
  }
}

TEST_F(VideoChain, ParseWithRepairReturnsTheExtentLength) {
  volume.LinkVideoChain({5});
  uint32_t cluster = volume.AddFile(MakeExtentFile({{0, Lba(5)}, {4 * S - 7, Lba(5) + 4 * S - 7}}, false));
  // base starts at 1 so that the 0 expected later shows it was really written.
  uint32_t videoCluster = 5, base = 1;
  prompt.Answer(IdYes);
  // The result is the exact extent length, 4 * 3008 - 7 = 12025 sectors, and not the 12032 of the
  // four repaired clusters.
  EXPECT_EQ(ParseExtentFile(true, cluster, volume, 16, videoCluster, 1, base), 4 * S - 7);
  EXPECT_EQ(base, 0u);
  EXPECT_EQ(volume.GetVFatChainLen(5), 4u);
  // Declined: no length.
  volume.LinkVideoChain({20});
  uint32_t other = volume.AddFile(MakeExtentFile({{0, Lba(20)}, {4 * S, Lba(20) + 4 * S}}, false));
  videoCluster = 20;
  prompt.Answer(IdNo);
  // Zero is how a caller learns that the chain was left unrepaired, even though the extents
  // themselves give a length.
  EXPECT_EQ(ParseExtentFile(true, other, volume, 16, videoCluster, 1, base), 0u);
}

}  // namespace
