// SPDX-License-Identifier: GPL-3.0-or-later
// Walking a chain once into a cluster list, then serving reads at any offset from it.
#include "xtvfs/ChainReader.h"

#include "app/Language.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "app/RunLog.h"
#include "xtvfs/XtvDrive.h"
#include "xtvfs/DirEntry.h"
#include "xtvfs/VolumeFormat.h"

namespace {

// Turns a file's or video stream's links into a flat cluster list, so that a read at any offset
// needs division rather than another walk. An opening call checks the clusters against the
// in-memory table and fixes the readable size; ReadAt then maps offsets through that list to disk
// sectors, so opening must succeed first. The drive is kept by pointer and has to outlive the
// reader. Directory listing is built on the same path, reading the whole chain before picking out
// entries.
constexpr uint32_t kEnd = CXtvDrive::kChainEnd;
constexpr uint32_t kMask = CXtvDrive::kLinkMask;
// Largest piece read at once; a whole number of sectors.
constexpr uint32_t kPieceSectors = kMaxTransferSectors;

// Testing c >= 2 first keeps c - 2 from wrapping; the size test makes c a valid index into
// ffatImage.
bool InFileTable(const CXtvDrive& d, uint32_t c) { return c >= 2 && c - 2 < d.volume.ffatClusters && c < d.volume.ffatImage.size(); }

}  // namespace

uint64_t EntryDataSize(const uint8_t* entry) {
  uint64_t size = DirEntrySize(entry);
  // The cast comes before the shift because a byte promoted to int cannot be shifted by 32. With
  // byte 12 at 1 and a low part of 0x10, the size is 0x100000010.
  if (IsVideoStreamEntry(entry)) size |= static_cast<uint64_t>(entry[DirField::Reserved]) << 32;
  return size;
}

// The entry must already be marked as a video stream, or the bits above 31 are dropped and byte 12
// stays as it was.
void SetEntryDataSize(uint8_t* entry, uint64_t size) {
  SetDirEntrySize(entry, static_cast<uint32_t>(size));
  if (IsVideoStreamEntry(entry)) entry[DirField::Reserved] = static_cast<uint8_t>(size >> 32);
}

bool CChainReader::Refuse(const SaidText& text, std::string* error) {
  LogPrintf("%s\n", text.english.c_str());
  if (error) *error = text.english;
  m_shownError = text.shown;
  return false;
}

bool CChainReader::Open(CXtvDrive& drive, uint32_t first, bool video, uint64_t size, ChainReadMode mode,
                        std::string* error) {
  m_drive = &drive;
  m_video = video;
  m_mode = mode;
  m_clusters.clear();
  m_clusterBytes = video ? drive.planner.layout->VideoClusterSectors * kSectorSize : kFileClusterBytes;
  m_shownError.clear();
  if (first != 0 && first != kEnd) {
    // Clusters seen so far: the cost follows the chain, not the table (an FFAT numbers every
    // cluster of the disk).
    std::unordered_set<uint32_t> seen;
    uint32_t c = first;
    while (c != kEnd) {
      // The range test must precede the table lookup below. It also catches a link of 0 in
      // mid-chain, which is refused rather than taken as an end.
      bool inside = video ? drive.IsVideoCluster(c) : InFileTable(drive, c);
      if (!inside) {
        // TRANSLATORS: the table (VFAT for video, FFAT for files), the chain's first cluster, the cluster
        // outside the table and how many came before it.
        const SaidText text = Say("%s chain from %08x leaves the table at %08x after %zu clusters",
                                  video ? "VFAT" : "FFAT", first, c, m_clusters.size());
        return Refuse(text, error);
      }
      if (!seen.insert(c).second) {
        // TRANSLATORS: the table (VFAT for video, FFAT for files), the chain's first cluster, the cluster
        // it comes back to and how many came before it.
        const SaidText text = Say("%s chain from %08x loops back to %08x after %zu clusters", video ? "VFAT" : "FFAT",
                                  first, c, m_clusters.size());
        return Refuse(text, error);
      }
      m_clusters.push_back(c);
      // Only the link bits count; without the mask an end mark with other bits set would not equal
      // kEnd.
      c = (video ? drive.volume.vfatImage[c] : drive.volume.ffatImage[c]) & kMask;
    }
  }
  m_size = std::min<uint64_t>(size, ChainBytes());
  return true;
}

bool CChainReader::OpenClusters(CXtvDrive& drive, std::vector<uint32_t> clusters, bool video, uint64_t size,
                                ChainReadMode mode, std::string* error) {
  m_drive = &drive;
  m_video = video;
  m_mode = mode;
  m_clusters.clear();
  m_clusterBytes = video ? drive.planner.layout->VideoClusterSectors * kSectorSize : kFileClusterBytes;
  m_shownError.clear();
  std::unordered_set<uint32_t> seen;
  // The whole list is checked before it is taken over, so a refusal leaves m_clusters empty.
  for (uint32_t c : clusters) {
    const bool inside = video ? drive.IsVideoCluster(c) : InFileTable(drive, c);
    if (!inside || !seen.insert(c).second) {
      // TRANSLATORS: a cluster's number in a recording's (or a file's) list of clusters.
      const SaidText text = video ? (inside ? Say("cluster %08x of the video list comes twice", c)
                                            : Say("cluster %08x of the video list lies outside the table", c))
                                  : (inside ? Say("cluster %08x of the file list comes twice", c)
                                            : Say("cluster %08x of the file list lies outside the table", c));
      return Refuse(text, error);
    }
  }
  m_clusters = std::move(clusters);
  // ChainBytes() counts m_clusters, so this has to follow the move.
  m_size = std::min<uint64_t>(size, ChainBytes());
  return true;
}

uint32_t CChainReader::ClusterLba(uint32_t cluster) const {
  // Cluster numbers start at 2, so cluster 2 lies at the very start of its region.
  if (m_video) return m_drive->volume.lbaVideo + m_drive->planner.layout->VideoClusterSectors * (cluster - 2);
  return m_drive->volume.lbaData + (cluster - 2) * kFileClusterSectors;
}

int64_t CChainReader::ReadAt(void* buffer, uint64_t bytes, uint64_t offset) {
  return ReadAt(buffer, bytes, offset, m_size);
}

int64_t CChainReader::ReadAt(void* buffer, uint64_t bytes, uint64_t offset, uint64_t limit) {
  // A limit above Size() reaches the rest of the last cluster, but never past the chain.
  limit = std::min(limit, ChainBytes());
  if (offset >= limit || bytes == 0) return 0;
  // The offset test above keeps this subtraction from wrapping.
  bytes = std::min(bytes, limit - offset);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint64_t done = 0;
  while (done < bytes) {
    const uint64_t pos = offset + done;
    size_t index = static_cast<size_t>(pos / m_clusterBytes);
    const uint32_t within = static_cast<uint32_t>(pos % m_clusterBytes);
    // The run of consecutive clusters from index, as far as the request goes.
    size_t last = index;
    const uint64_t want = bytes - done;
    while (last + 1 < m_clusters.size() && m_clusters[last + 1] == m_clusters[last] + 1 &&
           static_cast<uint64_t>(last + 1 - index) * m_clusterBytes < within + want)
      ++last;
    // With 32,768-byte clusters and 512-byte sectors, 40,000 bytes wanted at 1,000 into a cluster
    // need 41,000 from its start, so the run takes two adjacent clusters and runBytes is 64,536.
    // The read starts at sector 1, skips 488 bytes and spans 80 sectors.
    const uint64_t runBytes = static_cast<uint64_t>(last + 1 - index) * m_clusterBytes - within;
    const uint32_t firstSector = within / kSectorSize, skip = within % kSectorSize;
    uint64_t take = std::min<uint64_t>(runBytes, want);
    uint64_t sectors = (skip + take + kSectorSize - 1) / kSectorSize;
    if (sectors > kPieceSectors) {
      sectors = kPieceSectors;
      // A capped piece ends on a sector boundary, so the next round starts with skip 0.
      take = sectors * kSectorSize - skip;
    }
    const uint32_t lba = ClusterLba(m_clusters[index]) + firstSector;
    // Only whole sectors may go straight to the caller's buffer; a partial one would write beyond
    // the requested bytes, so it passes through m_scratch.
    const bool direct = skip == 0 && take == sectors * kSectorSize;
    uint8_t* target = out + done;
    if (!direct) {
      m_scratch.resize(static_cast<size_t>(sectors) * kSectorSize);
      target = m_scratch.data();
    }
    uint32_t got;
    const uint32_t count = static_cast<uint32_t>(sectors);
    if (m_mode == ChainReadMode::Strict)
      got = m_drive->R_LBA(lba, count, target);
    else
      got = m_video ? m_drive->ReadVideoSectors(lba, count, target) : m_drive->ReadFsSectors(lba, count, target);
    // A short read fails the whole call, even when earlier pieces have already reached the buffer.
    if (got != count * kSectorSize) {
      m_failedLba = lba;
      LogPrintf("Could not read %u sectors at LBA %08x of a %s chain\n", count, lba, m_video ? "video" : "file");
      return -1;
    }
    if (!direct) memcpy(out + done, m_scratch.data() + skip, static_cast<size_t>(take));
    done += take;
  }
  return static_cast<int64_t>(done);
}

bool ReadDirectoryEntries(CXtvDrive& drive, uint32_t firstCluster, std::vector<DirListEntry>* entries,
                          std::string* error) {
  entries->clear();
  CChainReader reader;
  // The unlimited size makes the chain's own length the bound.
  if (!reader.Open(drive, firstCluster, false, UINT64_MAX, ChainReadMode::Strict, error)) return false;
  std::vector<uint8_t> data(static_cast<size_t>(reader.ChainBytes()));
  // An empty chain gives 0 on both sides and so succeeds with no entries.
  if (reader.ReadAt(data.data(), data.size(), 0) != static_cast<int64_t>(data.size())) {
    if (error) *error = "the directory cannot be read";
    return false;
  }
  for (size_t i = 0; i * kDirEntrySize < data.size(); ++i) {
    const uint8_t* e = data.data() + i * kDirEntrySize;
    if (IsEndOfDirectory(e)) break;
    if (IsDeletedEntry(e) || IsLongNameEntry(e) || IsVolumeLabelEntry(e)) continue;
    // Only the first two bytes are tested: ".." and a dot followed by a space are dropped, while a
    // name such as ".A" stays.
    if (e[0] == '.' && (e[1] == ' ' || e[1] == '.')) continue;
    DirListEntry entry;
    memcpy(entry.raw, e, kDirEntrySize);
    // Skipped entries count too, so index times kDirEntrySize is the entry's byte offset in the
    // chain.
    entry.index = static_cast<uint32_t>(i);
    entries->push_back(entry);
  }
  return true;
}
