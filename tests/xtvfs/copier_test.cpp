// SPDX-License-Identifier: GPL-3.0-or-later
// The block copier: buffers of whole clusters handed between the reading and the writing thread
// in order, the i-th source cluster on the i-th destination cluster, and no thread left running
// or chain followed forever on an abort, a broken chain or chains of different length.
#include "xtvfs/BlockCopier.h"
#include "xtvfs/chain_fixture.h"

#include "ScriptedPrompt.h"
#include "job/Job.h"
#include "app/Progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>
#include <set>

using namespace chaintest;

namespace {

// Drives CBlockCopier from one memory volume to another and checks the outcome from outside:
// return value, recorded transfers, destination bytes, progress and log. A test links a VFAT chain
// in both volumes, builds a copier from a buffer size and a cluster size in sectors, and calls
// C_VFatChain, which returns the first destination cluster on success and 0 on failure. Hooks,
// prompts, progress and log capture must be in place before that call, because the transfers run
// inside it. Usable video clusters are numbered from 2 up to one below the VFAT entry count.
Geometry Video(uint32_t V, uint32_t vfatClusters) {
  Geometry g;
  g.V = V;
  g.ffatClusters = 64;
  g.fileAreaClusters = 4;
  g.vfatClusters = vfatClusters;
  return g;
}

// Records the current-item bar of a job the source works for after every change that moved it.
struct ProgressSteps {
  // The binding makes the job the one the source drive works for, so a copy from that drive
  // reports its progress to this model.
  explicit ProgressSteps(CXtvDrive& source) : binding(source, job) {
    model.SetListener([this](const ProgressSnapshot& s) {
      // Leading zeros and repeated values are dropped. The notifications 0, 0, 8, 8, 16 leave 8
      // and 16, so setting the ranges adds no step.
      if (positions.empty() ? s.pos[0] != 0 : s.pos[0] != positions.back()) positions.push_back(s.pos[0]);
    });
    model.SetRange(ProgressBar::Current, 0, 1000);
    model.SetRange(ProgressBar::Overall, 0, 1000);
  }
  CProgressModel model;
  CJob job{"Copy", nullptr, &model};
  // Members are built in declaration order: the job takes the model's address and the binding
  // takes the job, so this order must stay. Destruction runs the other way and releases the
  // binding while the job still exists.
  CJobBinding binding;
  std::vector<uint32_t> positions;  // written on the copying thread only
};

class Copier : public ::testing::Test {
 protected:
  // Every destination cluster of the chain holds the source cluster of the same rank; every
  // other video cluster of the destination is untouched (zero).
  static void ExpectCopied(const ChainVolume& s, const std::vector<uint32_t>& a, const ChainVolume& t,
                           const std::vector<uint32_t>& d, size_t count) {
    // The count can be smaller than the chains, which lets a test check a copy that stopped
    // partway. It must not exceed the length of either chain.
    for (size_t i = 0; i < count; ++i)
      ASSERT_EQ(memcmp(t.VideoCluster(d[i]), s.VideoCluster(a[i]), s.VideoBytes()), 0) << "rank " << i;
    std::set<uint32_t> written(d.begin(), d.begin() + static_cast<long>(count));
    std::vector<uint8_t> zero(t.VideoBytes(), 0);
    // Goes through the clusters the volume really has, so a stray write to one outside the
    // expected part of the chain is caught too.
    for (uint32_t c = 2; c < t.geometry.vfatClusters; ++c)
      if (!written.count(c)) {
        ASSERT_EQ(memcmp(t.VideoCluster(c), zero.data(), zero.size()), 0) << "cluster " << c;
      }
  }

  // Transfers of one direction as (first sector, sectors).
  static std::vector<std::pair<uint64_t, uint32_t>> Transfers(const ChainVolume& v, bool write) {
    // Keeps the recorded order, which tests compare with the order of the chain.
    std::vector<std::pair<uint64_t, uint32_t>> list;
    for (const auto& t : v.io->Transfers())
      if (t.write == write) list.push_back({t.lba, t.sectors});
    return list;
  }

  // Checks both ends of the region. The end of a transfer may equal videoEnd, which is the first
  // sector past the last cluster.
  static void ExpectWritesInsideVideoRegion(const ChainVolume& t) {
    for (auto [lba, sectors] : Transfers(t, true)) {
      EXPECT_GE(lba, t.drive.volume.lbaVideo);
      EXPECT_LE(lba + sectors, t.drive.volume.videoEnd);
    }
  }
};

}  // namespace

TEST_F(Copier, TwentyClustersAreReadAsEightEightAndFour) {
  // With 24 entries the clusters run to 23. The chain ends at 21, so 22 and 23 remain to prove
  // that nothing was written past it.
  ChainVolume s(Video(3008, 24), true);
  ChainVolume t(Video(3008, 24));
  std::vector<uint32_t> a = Runs({{2, 21}});
  Link(s.drive.volume.vfatImage, a);
  Link(t.drive.volume.vfatImage, a);
  CBlockCopier copier(0x5E00, 3008);
  // 0x5E00 / 3008 = 8. The 20 clusters make two full buffers and one of 4, read from clusters 2,
  // 10 and 18.
  ASSERT_EQ(copier.ClustersPerBuffer(), 8u);
  ProgressSteps progress(s.drive);
  LogCapture log;

  EXPECT_EQ(copier.C_VFatChain(s.drive, 2, t.drive, 2), 2u);
  auto reads = Transfers(s, false);
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0], std::make_pair(s.VideoLba(2), 8u * 3008));
  EXPECT_EQ(reads[1], std::make_pair(s.VideoLba(10), 8u * 3008));
  EXPECT_EQ(reads[2], std::make_pair(s.VideoLba(18), 4u * 3008));
  // Progress is counted in clusters and moves once per buffer: 8, then 16, then 20. The overall
  // bar ends at the same 20.
  EXPECT_EQ(progress.positions, (std::vector<uint32_t>{8, 16, 20}));
  EXPECT_EQ(progress.model.Snapshot().pos[1], 20u);
  ExpectCopied(s, a, t, a, a.size());
  EXPECT_TRUE(log.Contains("  C_VFatChain sour=2 dest=2\n"));
}

TEST_F(Copier, DestinationOfTwoRunsReceivesTheClustersInOrder) {
  std::vector<uint32_t> d = Runs({{10, 13}, {40, 55}});
  // One source is a single run, the other has pieces of 3, 8 and 9 clusters. The same writes are
  // expected for both, because buffer boundaries and destination runs decide how writes are split,
  // not the layout of the source.
  for (const std::vector<uint32_t>& a : {Runs({{2, 21}}), Runs({{30, 32}, {2, 9}, {40, 48}})}) {
    ChainVolume s(Video(3008, 50), true, a.front());
    ChainVolume t(Video(3008, 58));
    Link(s.drive.volume.vfatImage, a);
    Link(t.drive.volume.vfatImage, d);
    CBlockCopier copier(0x5E00, 3008);
    EXPECT_EQ(copier.C_VFatChain(s.drive, a.front(), t.drive, 10), 10u);
    // Buffer 1: 4 clusters at 10, 4 at 40; buffer 2: 8 at 44; buffer 3: 4 at 52.
    auto writes = Transfers(t, true);
    std::vector<std::pair<uint64_t, uint32_t>> expected = {
        {t.VideoLba(10), 4 * 3008}, {t.VideoLba(40), 4 * 3008}, {t.VideoLba(44), 8 * 3008}, {t.VideoLba(52), 4 * 3008}};
    EXPECT_EQ(writes, expected);
    ExpectCopied(s, a, t, d, d.size());
  }
}

TEST_F(Copier, RunsThatDoNotCoincideCopyExactly) {
  // The copier below holds five clusters per buffer. In the case crossing the boundaries, the 16
  // destination clusters fall into buffers as 50, 51, 2, 3, 4, then 5, 6, 7, 40, 41, then 42 to
  // 46, then 47. The source breaks at other ranks, so reads and writes are split differently
  // within the same buffer.
  struct Case {
    const char* name;
    std::vector<uint32_t> a, d;
  } cases[] = {
      {"consecutive onto pieces", Runs({{2, 21}}), Runs({{30, 32}, {3, 9}, {40, 49}})},
      {"single clusters backwards onto one run", {50, 48, 46, 44, 42, 40, 38, 36, 34, 32, 30}, Runs({{5, 15}})},
      {"runs crossing every buffer boundary", Runs({{4, 6}, {20, 27}, {9, 9}, {33, 36}}),
       Runs({{50, 51}, {2, 7}, {40, 47}})},
      {"one cluster", {17}, {33}},
      {"exactly one buffer", Runs({{10, 14}}), Runs({{20, 24}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.a.size(), c.d.size());
    ChainVolume s(Video(64, 60), true, static_cast<uint32_t>(c.a.size()));
    ChainVolume t(Video(64, 60));
    Link(s.drive.volume.vfatImage, c.a);
    Link(t.drive.volume.vfatImage, c.d);
    CBlockCopier copier(5 * 64, 64);
    EXPECT_EQ(copier.C_VFatChain(s.drive, c.a.front(), t.drive, c.d.front()), c.d.front());
    ExpectCopied(s, c.a, t, c.d, c.d.size());
    // One transfer per run piece: never a cluster at a time where runs allow more.
    EXPECT_LE(Transfers(t, true).size(), c.d.size());
  }
}

TEST_F(Copier, AnAbortDuringTheFirstBufferEndsBothThreads) {
  for (bool duringWrite : {false, true}) {
    SCOPED_TRACE(duringWrite ? "abort while the writer writes buffer 1" : "abort while the reader reads buffer 1");
    ChainVolume s(Video(64, 40), true);
    ChainVolume t(Video(64, 40));
    std::vector<uint32_t> a = Runs({{2, 21}});
    Link(s.drive.volume.vfatImage, a);
    Link(t.drive.volume.vfatImage, a);
    std::promise<void> aborted;
    std::shared_future<void> abortSeen = aborted.get_future().share();
    std::once_flag once;
    auto requestAbort = [&] {
      // The hooks run for each transfer, but a promise can be set once and throws on a second
      // attempt.
      std::call_once(once, [&] {
        // The job is looked up when the hook fires. By then ProgressSteps has bound its own job to
        // the source, so the stop reaches the job this copy works for.
        s.drive.Job().RequestStop();
        aborted.set_value();
      });
    };
    if (duringWrite) {
      t.hook->SetHook([&](bool write, uint64_t) {
        if (write) requestAbort();
      });
      // The second buffer is read only once the abort is requested, so the reader meets it there.
      s.hook->SetHook([&, second = s.VideoLba(10)](bool, uint64_t lba) {
        // The wait is limited so that a copier that never starts writing makes the test fail
        // instead of hanging it.
        if (lba >= second) abortSeen.wait_for(std::chrono::seconds(30));
      });
    } else {
      // The stop is requested before the first read takes place, so buffer 1 must not reach the
      // writer and no progress may be reported.
      s.hook->SetHook([&](bool, uint64_t) { requestAbort(); });
    }
    CBlockCopier copier(8 * 64, 64);
    ProgressSteps progress(s.drive);
    EXPECT_EQ(copier.C_VFatChain(s.drive, 2, t.drive, 2), 0u);
    auto writes = Transfers(t, true);
    if (duringWrite) {
      // The writer finished the buffer in hand and took no other.
      ASSERT_EQ(writes.size(), 1u);
      EXPECT_EQ(writes[0], std::make_pair(t.VideoLba(2), 8u * 64));
      ExpectCopied(s, a, t, a, 8);
    } else {
      EXPECT_TRUE(writes.empty());
      EXPECT_TRUE(progress.positions.empty());
    }
    // The source is one run, so a buffer is one read. The reader may already be busy with buffer 2
    // when the stop arrives, but it must not begin a third.
    EXPECT_LE(Transfers(s, false).size(), 2u);
  }
}

TEST_F(Copier, ABrokenSourceChainEndsAndFails) {
  // Entry 60 is the first number past a table of 60. 0x30000004 loses its top four bits and
  // becomes a link to cluster 4, a loop that leaves out the head of the chain.
  struct Case {
    const char* name;
    uint32_t lastLink;  // of cluster 9 in the source chain 2..9
  } cases[] = {{"loops back", 2},
               {"loops back, top bits set", 0x30000004},
               {"0 link", 0},
               {"leaves the table", 60},
               {"links to entry 1", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChainVolume s(Video(64, 60), true);
    // A destination longer than any sound source chain: only the reader's own bound ends a loop.
    ChainVolume t(Video(64, 200));
    std::vector<uint32_t> a = Runs({{2, 9}});
    Link(s.drive.volume.vfatImage, a);
    // Has to come after Link, which writes the end mark into entry 9.
    s.drive.volume.vfatImage[9] = c.lastLink;
    std::vector<uint32_t> d = Runs({{10, 189}});
    Link(t.drive.volume.vfatImage, d);
    CBlockCopier copier(3 * 64, 64);
    LogCapture log;
    EXPECT_EQ(copier.C_VFatChain(s.drive, 2, t.drive, 10), 0u);
    EXPECT_TRUE(log.Contains("Failed to find end of VFAT chain on source file (")) << log.Text();
    ExpectWritesInsideVideoRegion(t);
    uint64_t sectorsRead = 0;
    for (auto [lba, sectors] : Transfers(s, false)) sectorsRead += sectors;
    // The destination has room for 180 clusters, so it cannot be what stops a loop. The limit is
    // 60 clusters of 64 sectors, 3840 in total.
    EXPECT_LE(sectorsRead, 60u * 64) << "no more clusters than the source's VFAT holds";
  }
}

TEST_F(Copier, ChainsOfDifferentLengthFail) {
  // Buffers hold five clusters. With 20 onto 12, the third buffer finds just two places. With 10
  // onto 9, the shortage appears at the very last cluster, when the source has already been read
  // to its end. With 12 onto 20, the destination has used 30 to 41 and its next cluster is 42, the
  // 0000002a in the log line.
  struct Case {
    const char* name;
    std::vector<uint32_t> a, d;
    const char* line;
  } cases[] = {
      // The writer runs out of destination clusters with clusters still in hand.
      {"destination shorter", Runs({{2, 21}}), Runs({{30, 41}}), "Failed to find end of VFAT chain on source file ("},
      {"destination shorter in the last buffer", Runs({{2, 11}}), Runs({{30, 38}}),
       "Failed to find end of VFAT chain on source file ("},
      {"destination longer", Runs({{2, 13}}), Runs({{30, 49}}),
       "Failed to find end of VFAT chain on destination file (0000002a)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChainVolume s(Video(64, 60), true);
    ChainVolume t(Video(64, 60));
    Link(s.drive.volume.vfatImage, c.a);
    Link(t.drive.volume.vfatImage, c.d);
    CBlockCopier copier(5 * 64, 64);
    LogCapture log;
    EXPECT_EQ(copier.C_VFatChain(s.drive, c.a.front(), t.drive, c.d.front()), 0u);
    EXPECT_TRUE(log.Contains(c.line)) << log.Text();
    ExpectWritesInsideVideoRegion(t);
  }
}

TEST_F(Copier, ABrokenDestinationChainIsNotWrittenPast) {
  // The sound part holds six clusters, one more than a buffer. The bad link is therefore met
  // inside the second buffer, after one of its clusters has been placed.
  for (uint32_t badLink : {0u, 1u, 60u}) {
    ChainVolume s(Video(64, 60), true);
    ChainVolume t(Video(64, 60));
    Link(s.drive.volume.vfatImage, Runs({{2, 21}}));
    Link(t.drive.volume.vfatImage, Runs({{30, 35}}));
    t.drive.volume.vfatImage[35] = badLink;
    CBlockCopier copier(5 * 64, 64);
    EXPECT_EQ(copier.C_VFatChain(s.drive, 2, t.drive, 30), 0u) << badLink;
    ExpectWritesInsideVideoRegion(t);
    // The failure does not undo earlier work: source clusters 2 to 7 stay on 30 to 35, and the
    // remaining clusters must still be zero.
    ExpectCopied(s, Runs({{2, 7}}), t, Runs({{30, 35}}), 6);
  }
}

// Both threads meet a failing sector at once; the prompts take turns and "No" skips the sector.
TEST_F(Copier, FailingSectorsOnBothSidesAreSkippedOnAnswer) {
  ChainVolume s(Video(64, 60), true);
  ChainVolume t(Video(64, 60));
  std::vector<uint32_t> a = Runs({{2, 21}}), d = Runs({{22, 41}});
  Link(s.drive.volume.vfatImage, a);
  Link(t.drive.volume.vfatImage, d);
  // The bad read is sector 5 of the source cluster of rank 10, the bad write the last sector of
  // the destination cluster of rank 2. They belong to different ranks, so their effects cannot
  // overlap.
  uint64_t badRead = s.VideoLba(12) + 5, badWrite = t.VideoLba(24) + 63;
  s.io->AddBadReadSector(badRead);
  t.io->AddBadWriteSector(badWrite);
  ScriptedPrompt prompt;
  prompt.Bind(s.drive);
  prompt.Bind(t.drive);
  // One answer for each of the two prompts. Both are the same because the order in which the
  // threads ask is not fixed.
  prompt.Answer(IdNo);
  prompt.Answer(IdNo);
  CBlockCopier copier(5 * 64, 64);
  EXPECT_EQ(copier.C_VFatChain(s.drive, 2, t.drive, 22), 22u);
  // A multiset compares the captions without regard to which thread asked first, yet still notices
  // a prompt shown twice.
  std::multiset<std::string> captions;
  for (const auto& box : prompt.Boxes()) captions.insert(box.caption);
  EXPECT_EQ(captions, (std::multiset<std::string>{"Video Cluster Read Error", "Video Cluster Write Error"}));
  const uint8_t* disk = t.mem->Data().data();
  uint64_t skippedRead = t.VideoLba(32) + 5;  // rank 10 carries source cluster 12
  std::vector<uint8_t> zero(512, 0);
  for (uint32_t i = 0; i < a.size(); ++i) {
    for (uint32_t sector = 0; sector < 64; ++sector) {
      uint64_t lba = t.VideoLba(d[i]) + sector;
      // Two sectors are expected to be zero: the one whose read was skipped, which must not carry
      // leftover buffer content, and the one whose write was skipped. Their neighbours in the same
      // clusters must be exact, so a skip costs one sector and not the whole transfer.
      const uint8_t* expected =
          (lba == skippedRead || lba == badWrite) ? zero.data() : s.VideoCluster(a[i]) + sector * 512;
      ASSERT_EQ(memcmp(disk + lba * 512, expected, 512), 0) << "rank " << i << " sector " << sector;
    }
  }
}

TEST_F(Copier, RefusesDrivesOfAnotherClusterSize) {
  ChainVolume s(Video(64, 20), true);
  ChainVolume t(Video(64, 20));
  Link(s.drive.volume.vfatImage, Runs({{2, 9}}));
  Link(t.drive.volume.vfatImage, Runs({{2, 9}}));
  // The copier is built for clusters of 128 sectors while both drives use 64, so the call has to
  // fail before a transfer is made.
  CBlockCopier other(5 * 128, 128);
  EXPECT_EQ(other.C_VFatChain(s.drive, 2, t.drive, 2), 0u);
  // A buffer of 100 sectors cannot hold one cluster of 128, which leaves the copier invalid.
  // Calling it anyway must return 0 and leave both disks untouched.
  CBlockCopier tooLarge(100, 128);
  EXPECT_FALSE(tooLarge.IsValid());
  EXPECT_EQ(tooLarge.C_VFatChain(s.drive, 2, t.drive, 2), 0u);
  EXPECT_TRUE(s.io->Transfers().empty());
  EXPECT_TRUE(t.io->Transfers().empty());
}
