// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Language.h"
#include "planner/VideoChainRepair.h"

#include "job/Job.h"
#include "app/RunLog.h"
#include "planner/PlannerFormat.h"
#include "planner/XtvVolume.h"
#include "xtvfs/XtvDrive.h"

#include <vector>

// Checks a recording's cluster chain in the in-memory VFAT against its extent records and, if the
// user agrees, rewrites the chain from them. CompareVideoChain first calls VideoChainAgrees, where
// CRunWalker follows the chain, CompareRuns logs both sides and the total lengths decide; after a
// mismatch and a yes, RepairChain writes what PlanChain worked out. VideoClustersFromExtents uses
// the same plan without touching the table. An extent record gives a stream position and a disk
// address, and the last record only closes the piece before it. The walker marks entries in the
// shared table, so ClearMarks must run before anything else reads it.
uint32_t ExtentPosition(const uint8_t* records, uint32_t i, ByteOrder order) {
  return FileToHost32(order, LoadLe32(records + uint64_t(i) * kExtentRecordSize));
}

// The address is the second 32-bit word of a record, after the position. The index is widened
// before multiplying so that the offset is not computed in 32 bits.
uint32_t ExtentAddress(const uint8_t* records, uint32_t i, ByteOrder order) {
  return FileToHost32(order, LoadLe32(records + uint64_t(i) * kExtentRecordSize + 4));
}

namespace {

constexpr uint32_t kMark = 0x80000000;
const char kCorruptionText[] =
    N_("FAT corruption or cluster cross-linking detected.  As a result this recording may be unplayable in whole or "
       "part.\n\nAttempt recovery of this recordings lost clusters to destination?");

// All three are in sectors: the address on the disk, the length, and the position in the stream.
struct Run {
  uint64_t address = 0, length = 0, position = 0;
};

// Walks a VFAT chain in runs of consecutive clusters, marking every entry it visits with bit 31
// so that a chain looping back ends at the first revisit. Remembers the entries it marked.
class CRunWalker {
 public:
  // The position starts at the first extent's position, so that runs and pieces are measured on
  // the same scale.
  CRunWalker(std::vector<uint32_t>& vfat, uint32_t entries, uint32_t start, uint32_t lbaVideo, uint32_t sectors,
             uint32_t base)
      : m_vfat(vfat), m_entries(entries), m_next(start), m_lbaVideo(lbaVideo), m_sectors(sectors), m_position(base) {}

  // Gives one run per call. The call that meets the chain's end still returns its run, and the
  // next one returns false.
  bool Next(Run& run) {
    uint32_t c = m_next;
    // Entries 0 and 1 are not clusters; a start outside 2..V-1 has no entry to follow.
    if (m_done || c < 2 || c == kChainEnd || c >= m_entries) {
      m_done = true;
      return false;
    }
    uint32_t first = c;
    uint64_t clusters = 0;
    for (;;) {
      uint32_t link = m_vfat[c];
      // An entry that already has bit 31 is neither changed nor remembered, so ClearMarks removes
      // only bits set here.
      if (!(link & kMark)) {
        m_vfat[c] = link | kMark;
        m_marked.push_back(c);
      }
      ++clusters;
      // A link of 0 ends the chain like the end mark does; the cluster holding it has already been
      // counted.
      if (link == kChainEnd || link == 0) {
        m_done = true;
        break;
      }
      // Catches revisits as well as bad links, since a marked entry is too large to be a cluster
      // number. A chain 5, 6, 5 gives the run 5-6, then a run of one cluster at 5, and stops.
      if (link >= m_entries) {
        LogPrintf("Video cluster cross link or corruption detected %08lx\n", static_cast<unsigned long>(link));
        m_done = true;
        break;
      }
      if (link == c + 1) {
        c = link;
        continue;
      }
      // A jump ends this run, and the next call starts from the linked cluster.
      m_next = link;
      break;
    }
    // Cluster 2 is the first of the video area. With the area at 1000 and 64 sectors a cluster,
    // cluster 5 lies at 1000 + 3 * 64 = 1192.
    run.address = uint64_t(m_lbaVideo) + uint64_t(first - 2) * m_sectors;
    run.length = clusters * m_sectors;
    run.position = m_position;
    m_position += run.length;
    m_total += run.length;
    m_after = run.address + run.length;
    return true;
  }

  // Restores the table to what it was before the walk. The walker has no destructor that does
  // this, so its user must call it.
  void ClearMarks() {
    for (uint32_t c : m_marked) m_vfat[c] &= ~kMark;
    m_marked.clear();
  }
  uint64_t Total() const { return m_total; }
  uint64_t AddressAfterLastRun() const { return m_after; }

 private:
  std::vector<uint32_t>& m_vfat;
  uint32_t m_entries, m_next, m_lbaVideo, m_sectors;
  uint64_t m_position, m_total = 0, m_after = 0;
  bool m_done = false;
  std::vector<uint32_t> m_marked;
};

// One extent in sectors, covering stream positions from start up to but not including end.
struct Piece {
  uint64_t address, start, end, length;
};

// A piece ends where the next record starts: positions 0, 500 and 900 make piece 1 run from 500 to
// 900. Piece 0 starts at 0 even when its record holds a base offset. The last record, or positions
// that go backwards, give an empty piece.
Piece PieceAt(const uint8_t* records, uint32_t count, uint32_t i, ByteOrder order) {
  Piece p;
  p.address = ExtentAddress(records, i, order);
  p.start = i == 0 ? 0 : ExtentPosition(records, i, order);
  p.end = i + 1 < count ? ExtentPosition(records, i + 1, order) : p.start;
  if (p.end < p.start) p.end = p.start;
  p.length = p.end - p.start;
  return p;
}

unsigned U32(uint64_t v) { return static_cast<unsigned>(v); }

// Logs the two descriptions side by side, one line per step; returns the chain length.
uint64_t CompareRuns(const uint8_t* records, uint32_t count, ByteOrder order, CRunWalker& walker) {
  Run run;
  bool haveRun = walker.Next(run);
  uint32_t i = 0;
  const uint64_t lastAddress = ExtentAddress(records, count - 1, order);
  for (;;) {
    bool piecesDone = i + 1 >= count;
    if (!haveRun && piecesDone) {
      LogPrintf("  FAT=%08x            EXT=%08x\n", U32(walker.AddressAfterLastRun()), U32(lastAddress));
      break;
    }
    if (piecesDone) {
      LogPrintf("  FAT=%08x-%08x   EXT=%08x\n", U32(run.address), U32(run.length), U32(lastAddress));
      haveRun = walker.Next(run);
      continue;
    }
    Piece piece = PieceAt(records, count, i, order);
    if (!haveRun) {
      LogPrintf("  FAT=%08x            EXT=%08x-%08x\n", U32(walker.AddressAfterLastRun()), U32(piece.address),
                U32(piece.length));
      ++i;
      continue;
    }
    // A run matches when its first sector lies in the piece both on disk and in the stream; the
    // lengths need not be equal. An unmatched run is kept for the next piece.
    bool addressInside = run.address >= piece.address && run.address < piece.address + piece.length;
    bool positionInside = run.position >= piece.start && run.position < piece.end;
    if (addressInside && positionInside) {
      LogPrintf("  FAT=%08x-%08x = EXT=%08x-%08x\n", U32(run.address), U32(run.length), U32(piece.address),
                U32(piece.length));
      ++i;
      haveRun = walker.Next(run);
    } else {
      LogPrintf("  FAT=%08x            EXT=%08x-%08x\n", U32(run.address), U32(piece.address), U32(piece.length));
      ++i;
    }
  }
  return walker.Total();
}

struct PlannedRun {
  uint32_t cluster;
  uint64_t count;
};

// The runs of clusters the extents name, in stream order. Every cluster is checked against
// 2..V-1, so a piece outside the video area gives false and no plan.
bool PlanChain(const uint8_t* records, uint32_t count, ByteOrder order, const CXtvDrive& source, uint32_t entries,
               std::vector<PlannedRun>* plan) {
  plan->clear();
  const uint64_t sectors = source.planner.layout->VideoClusterSectors;
  // g is the stream position up to which clusters are planned. It moves in whole clusters, so it
  // can pass the end of a piece.
  uint64_t g = ExtentPosition(records, 0, order);
  bool first = true;
  for (uint32_t i = 0; i + 1 < count; ++i) {
    uint64_t start = ExtentPosition(records, i, order), end = ExtentPosition(records, i + 1, order);
    uint64_t address = ExtentAddress(records, i, order);
    if (end <= g) continue;
    // Only the part beyond g needs clusters. With 100 sectors a cluster and positions 0, 250 and
    // 600, the first piece takes 3 clusters and moves g to 300, and the second takes 3 more.
    uint64_t runCount = (end - g + sectors - 1) / sectors;
    uint64_t cluster = address >= source.volume.lbaVideo ? (address - source.volume.lbaVideo) / sectors + 2 : 0;
    // Matters when earlier records were skipped and the first piece used starts before g: whole
    // clusters ahead of g are passed over, two of them for a start of 0, g of 200 and 100 sectors
    // a cluster.
    if (first && g >= start) cluster += (g - start) / sectors;
    // The last cluster of the run is cluster + runCount - 1, so the sum may equal the entry count
    // but not exceed it.
    if (address < source.volume.lbaVideo || cluster + runCount > entries) {
      LogPrintf("Extent LBA=%08lx LEN=%08lx lies outside the video clusters - VFAT not fixed\n",
                static_cast<unsigned long>(address), static_cast<unsigned long>(runCount));
      plan->clear();
      return false;
    }
    first = false;
    LogPrintf("  START=%08lx END=%08lx LBA=%08lx CLUST=%08lx LEN=%08lx\n", static_cast<unsigned long>(start),
              static_cast<unsigned long>(end), static_cast<unsigned long>(address),
              static_cast<unsigned long>(cluster), static_cast<unsigned long>(runCount));
    plan->push_back({static_cast<uint32_t>(cluster), runCount});
    g += runCount * sectors;
  }
  return true;
}

// The entries of the in-memory table that hold clusters, never more than the volume counts.
uint32_t TableEntries(const CXtvDrive& source) {
  return static_cast<uint32_t>(source.volume.vfatImage.size() < source.volume.vfatClusters ? source.volume.vfatImage.size()
                                                                              : source.volume.vfatClusters);
}

// Rebuilds the chain from the extents; a plan that fails leaves the table as it was.
bool RepairChain(const uint8_t* records, uint32_t count, ByteOrder order, CXtvDrive& source, uint32_t entries,
                 uint32_t& videoCluster) {
  LogPrintf("\nFixing up VFAT from EXT data\n");
  std::vector<PlannedRun> plan;
  // The whole plan is checked before the first write, so a bad extent found late cannot leave a
  // half-linked chain.
  if (!PlanChain(records, count, order, source, entries, &plan)) return false;
  std::vector<uint32_t>& vfat = source.volume.vfatImage;
  bool havePrevious = false;
  uint32_t previous = 0;
  for (const PlannedRun& piece : plan) {
    for (uint64_t k = 0; k < piece.count; ++k) {
      uint32_t cluster = piece.cluster + static_cast<uint32_t>(k);
      // Links across pieces as well as within them. Runs of two clusters at 10 and one at 30 give
      // 10 to 11, 11 to 30, and the end mark in 30.
      if (havePrevious) vfat[previous] = cluster;
      previous = cluster;
      havePrevious = true;
    }
  }
  if (havePrevious) vfat[previous] = kChainEnd;
  // The recording's start follows the extents, so the caller's cluster may change. An empty plan
  // leaves it alone.
  if (!plan.empty()) videoCluster = plan.front().cluster;
  return true;
}

}  // namespace

bool VideoChainAgrees(const uint8_t* records, uint32_t count, CXtvDrive& source, uint32_t videoCluster,
                      uint32_t& extentLength, uint32_t& chainLength) {
  // The two lengths are left unset in this case.
  if (count == 0) return false;
  const ByteOrder order = static_cast<ByteOrder>(source.planner.dataByteOrder);
  const uint32_t sectors = source.planner.layout->VideoClusterSectors;
  LogPrintf("\nComparing FAT and EXT chains:\n");
  uint32_t base = ExtentPosition(records, 0, order);
  if (base != 0) LogPrintf("Video base offset is %08x\n", base);

  CRunWalker walker(source.volume.vfatImage, TableEntries(source), videoCluster, source.volume.lbaVideo, sectors, base);
  uint64_t chain = CompareRuns(records, count, order, walker);
  walker.ClearMarks();

  extentLength = ExtentPosition(records, count - 1, order) - base;
  chainLength = static_cast<uint32_t>(chain);
  LogPrintf("               %08x                %08x\n", chainLength, extentLength);
  // The chain must hold the extents with less than one cluster to spare. With 100 sectors a
  // cluster and extents of 250, a chain of 300 agrees, while 200 and 400 do not. Signed arithmetic
  // keeps a chain shorter than a cluster from wrapping.
  if (int64_t(chain) - int64_t(sectors) < int64_t(extentLength) && extentLength <= chain) {
    LogPrintf("The FAT and EXT chains agree!\n\n");
    return true;
  }
  LogPrintf("The FAT and EXT chains do not agree on the file cluster length!\n\n");
  return false;
}

// The list is empty whenever this returns false. A single record describes no piece and gives true
// with an empty list.
bool VideoClustersFromExtents(const uint8_t* records, uint32_t count, const CXtvDrive& source,
                              std::vector<uint32_t>* clusters) {
  clusters->clear();
  std::vector<PlannedRun> plan;
  if (count == 0 ||
      !PlanChain(records, count, static_cast<ByteOrder>(source.planner.dataByteOrder), source, TableEntries(source), &plan))
    return false;
  for (const PlannedRun& piece : plan)
    for (uint64_t k = 0; k < piece.count; ++k) clusters->push_back(piece.cluster + static_cast<uint32_t>(k));
  return true;
}

// True means that the chain agreed or has been rewritten. After a rewrite the two lengths still
// hold the values compared before it.
bool CompareVideoChain(const uint8_t* records, uint32_t count, uint32_t& extentLength, CXtvDrive& source,
                       uint32_t& videoCluster, uint32_t& chainLength) {
  if (count == 0) return false;
  if (VideoChainAgrees(records, count, source, videoCluster, extentLength, chainLength)) return true;
  CJob& job = source.Job();
  // Noted before the question, so the job records the mismatch whatever the answer is.
  job.NoteSourceErrors();
  // "Yes to all" or "No to all" latches for the rest of the job: the port answers without asking.
  const int answer = job.Prompts().Ask(PromptId::FatCorruption, Tr(kCorruptionText));
  // Any answer other than the two kinds of yes leaves the table and the start cluster as they are.
  if (answer != IdYes && answer != IdYesToAll) return false;
  return RepairChain(records, count, static_cast<ByteOrder>(source.planner.dataByteOrder), source, TableEntries(source),
                     videoCluster);
}
