// SPDX-License-Identifier: GPL-3.0-or-later
#include "MemoryVolume.h"

#include <algorithm>
#include <cstring>

// Keeps a small recorder volume in memory, with real directory entries and cluster chains, so that
// code written for a disk can run on it. Two tables are involved: m_ffat links the clusters of
// files and directories, whose bytes sit in m_data, while the drive's vfatImage links video
// clusters, which have no contents here. m_ffat has two extra places because cluster numbers start
// at 2. The constructor sets the geometry and layout first, then writes a root directory holding
// the volume label; the Add methods extend that root, and the chain methods read, write, allocate
// and free through the same tables.
CMemoryVolume::CMemoryVolume(uint32_t ffatClusters, uint32_t vfatEntries, uint32_t lbaVideo, uint32_t lbaEnd)
    : m_ffat(ffatClusters + 2, 0) {
  m_drive.volume.ffatClusters = ffatClusters;
  m_drive.volume.vfatClusters = vfatEntries;
  m_drive.volume.vfatImage.assign(vfatEntries, 0);
  m_drive.volume.lbaVideo = lbaVideo;
  m_drive.volume.partitionEnd = lbaEnd;
  m_drive.planner.layout = &kXtvLayouts[0];
  m_root = AllocSpread(1);
  m_rootEntries.push_back(Entry("XTV_STR_DSK", 0x08, 0, 0));
  WriteDirectory(m_root, m_rootEntries);
}

// Packs a 32-byte FAT directory entry, little-endian. The first cluster is split, high half in
// bytes 20-21 and low half in 26-27: 0x00012345 puts 01 00 in the first pair and 45 23 in the
// second.
RawDirEntry CMemoryVolume::Entry(const std::string& name11, uint8_t attributes, uint32_t firstCluster, uint32_t size,
                                 uint16_t date, uint16_t time) {
  RawDirEntry e;
  // Short names are padded with spaces and longer ones cut at 11 characters.
  memset(e.raw, ' ', 11);
  memcpy(e.raw, name11.data(), std::min<size_t>(name11.size(), 11));
  e.raw[11] = attributes;
  e.raw[20] = uint8_t(firstCluster >> 16);
  e.raw[21] = uint8_t(firstCluster >> 24);
  e.raw[22] = uint8_t(time);
  e.raw[23] = uint8_t(time >> 8);
  e.raw[24] = uint8_t(date);
  e.raw[25] = uint8_t(date >> 8);
  e.raw[26] = uint8_t(firstCluster);
  e.raw[27] = uint8_t(firstCluster >> 8);
  for (int i = 0; i < 4; ++i) e.raw[28 + i] = uint8_t(size >> (8 * i));
  return e;
}

// Allocates a chain with gaps, so readers must follow the links: from free cluster n it takes n,
// n+1, n+4, n+5. The search position only moves forward. When space runs out the chain is shorter
// than asked, and 0 means nothing was allocated.
uint32_t CMemoryVolume::AllocSpread(uint32_t count) {
  uint32_t first = 0, previous = 0;
  for (uint32_t i = 0; i < count; ++i) {
    while (m_nextFree < m_ffat.size() && m_ffat[m_nextFree] != 0) ++m_nextFree;
    if (m_nextFree >= m_ffat.size()) break;
    uint32_t c = m_nextFree;
    m_ffat[c] = kChainEnd;
    if (previous)
      m_ffat[previous] = c;
    else
      first = c;
    previous = c;
    // Every other cluster of a chain is a separate run.
    m_nextFree += (i % 2 == 0) ? 1 : 3;
  }
  return first;
}

// Even an empty file gets one cluster, and the tail of the last cluster is zero.
uint32_t CMemoryVolume::AddFile(const std::vector<uint8_t>& bytes) {
  uint32_t clusters =
      std::max<uint32_t>(1, static_cast<uint32_t>((bytes.size() + kFileClusterBytes - 1) / kFileClusterBytes));
  uint32_t first = AllocSpread(clusters);
  uint32_t c = first;
  for (uint32_t i = 0; i < clusters; ++i, c = m_ffat[c]) {
    std::vector<uint8_t>& data = m_data[c];
    data.assign(kFileClusterBytes, 0);
    size_t from = size_t(i) * kFileClusterBytes;
    if (from < bytes.size())
      std::copy(bytes.begin() + long(from), bytes.begin() + long(std::min(bytes.size(), from + kFileClusterBytes)),
                data.begin());
  }
  return first;
}

void CMemoryVolume::WriteDirectory(uint32_t first, const std::vector<RawDirEntry>& entries) {
  // The extra entry leaves room for a zeroed one, which ends a FAT directory; a list that exactly
  // fills one cluster therefore takes two.
  size_t clusters = (entries.size() + 1 + kDirEntriesPerCluster - 1) / kDirEntriesPerCluster;
  uint32_t c = first;
  for (size_t i = 0; i < clusters; ++i) {
    std::vector<uint8_t>& data = m_data[c];
    data.assign(kFileClusterBytes, 0);
    for (size_t k = 0; k < kDirEntriesPerCluster; ++k) {
      size_t index = i * kDirEntriesPerCluster + k;
      if (index < entries.size()) memcpy(&data[k * 32], entries[index].raw, 32);
    }
    if (i + 1 < clusters) {
      // Extends the chain only at its end, so rewriting a grown directory reuses the clusters it
      // already has.
      if (m_ffat[c] == kChainEnd) {
        uint32_t next = AllocSpread(1);
        m_ffat[c] = next;
      }
      c = m_ffat[c];
    }
  }
}

uint32_t CMemoryVolume::AddDirectory(const std::vector<RawDirEntry>& entries, bool subdirectory) {
  // Allocated before the entries are built, because "." must carry the directory's own cluster.
  // The ".." entry holds 0, the FAT convention for a parent that is the root.
  uint32_t first = AllocSpread(1);
  std::vector<RawDirEntry> all;
  if (subdirectory) {
    all.push_back(Entry(".", 0x30, first, 0));
    all.push_back(Entry("..", 0x30, 0, 0));
  }
  all.insert(all.end(), entries.begin(), entries.end());
  WriteDirectory(first, all);
  return first;
}

// Rewrites the whole root from m_rootEntries, so changes made directly to the root's clusters are
// lost.
void CMemoryVolume::AddRootEntry(const RawDirEntry& entry) {
  m_rootEntries.push_back(entry);
  WriteDirectory(m_root, m_rootEntries);
}

// {2, 3} sets entry 2 to 3 and entry 3 to the end mark. The numbers must lie inside the table, as
// they are used as indexes unchecked.
void CMemoryVolume::LinkVideoChain(const std::vector<uint32_t>& clusters) {
  for (size_t i = 0; i < clusters.size(); ++i)
    m_drive.volume.vfatImage[clusters[i]] = i + 1 < clusters.size() ? clusters[i + 1] : kChainEnd;
}

// Video cluster 2 sits at lbaVideo itself whatever the cluster size; smaller numbers have no
// address.
uint32_t CMemoryVolume::VideoLba(uint32_t cluster) const {
  return m_drive.volume.lbaVideo + (cluster - 2) * m_drive.planner.layout->VideoClusterSectors;
}

// Links the video chain and stores the extent file first, as the directory entries need their
// first clusters. The STR entry's size field holds the number of video clusters, not bytes.
uint32_t CMemoryVolume::AddRecording(const std::string& name8, const std::vector<uint32_t>& videoClusters,
                                     const std::vector<uint8_t>& extent) {
  LinkVideoChain(videoClusters);
  uint32_t extentCluster = AddFile(extent);
  std::string base = (name8 + "        ").substr(0, 8);
  uint32_t directory = AddDirectory({Entry(base + "STR", 0x40, videoClusters.empty() ? 0 : videoClusters[0],
                                           static_cast<uint32_t>(videoClusters.size())),
                                     Entry(base + "EXT", 0x00, extentCluster, static_cast<uint32_t>(extent.size()))});
  AddRootEntry(Entry(base + "   ", 0x10, directory, 0));
  return directory;
}

// A cluster that was never written is created as zeros on first access.
const std::vector<uint8_t>& CMemoryVolume::ClusterBytes(uint32_t cluster) {
  std::vector<uint8_t>& data = m_data[cluster];
  if (data.empty()) data.assign(kFileClusterBytes, 0);
  return data;
}

uint32_t CMemoryVolume::NextFileCluster(uint32_t cluster) {
  if (cluster >= m_ffat.size()) return kChainEnd;
  return m_ffat[cluster] & 0x0FFFFFFF;
}

// Counts links until one leaves the valid range 2 to clusters + 1. The cap ends a looped chain: on
// 64 clusters, 5 linked to itself counts as 64.
uint32_t CMemoryVolume::GetFFatChainLen(uint32_t c) {
  uint32_t length = 0;
  const uint32_t clusters = m_drive.volume.ffatClusters;
  while (!(c <= 1 || c >= clusters + 2 || length >= clusters)) {
    ++length;
    c = m_ffat[c] & 0x0FFFFFFF;
  }
  return length;
}

// Unlike the file version, a link past the table makes the whole result 0. With 8 entries, 2-3-end
// gives 2, 2-3-9 gives 0, and 2 linked to itself stops at 8.
uint32_t CMemoryVolume::GetVFatChainLen(uint32_t c) {
  uint32_t i = 0;
  const uint32_t entries = m_drive.volume.vfatClusters;
  while (c != 0 && c != kChainEnd) {
    if (i >= entries) break;
    if (c >= entries) return 0;
    ++i;
    c = m_drive.volume.vfatImage[c] & 0x0FFFFFFF;
  }
  return i;
}

// Returns the cluster after the last one read, so a caller can go on from there: reading 2 of a
// 3-cluster chain returns the third. A bad link or a cluster set to fail returns 0, with earlier
// clusters already copied.
uint32_t CMemoryVolume::R_FFatChain(uint32_t c, void* buffer, uint32_t count) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  while (c != kChainEnd && count != 0) {
    if (c < 2 || c >= m_ffat.size() || m_failing.count(c)) return 0;
    const std::vector<uint8_t>& data = ClusterBytes(c);
    std::copy(data.begin(), data.end(), out);
    out += kFileClusterBytes;
    c = m_ffat[c] & 0x0FFFFFFF;
    --count;
  }
  return c;
}

// Returns the first cluster, not the next one, or 0 on failure; clusters written before the
// failure keep their new bytes. It follows existing links and allocates nothing.
uint32_t CMemoryVolume::W_FFatChain(uint32_t first, const void* buffer, uint32_t count) {
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  uint32_t c = first;
  while (c != kChainEnd && count != 0) {
    if (m_failWrites || c < 2 || c >= m_ffat.size()) return 0;
    m_data[c].assign(in, in + kFileClusterBytes);
    in += kFileClusterBytes;
    c = m_ffat[c] & 0x0FFFFFFF;
    --count;
  }
  return first;
}

// Takes the lowest free clusters, searching from 2 on each call, so freed ones are used again. A
// full table gives a shorter chain, or 0 if no cluster was free.
uint32_t CMemoryVolume::AllocFileChain(uint32_t n) {
  uint32_t first = 0, previous = 0;
  uint32_t c = 2;
  for (uint32_t k = 0; k < n; ++k) {
    while (c < m_ffat.size() && (m_ffat[c] & 0x0FFFFFFF) != 0) ++c;
    if (c >= m_ffat.size()) break;
    if (previous)
      m_ffat[previous] = c;
    else
      first = c;
    previous = c;
    m_ffat[c] = kChainEnd;
    ++c;
  }
  return first;
}

void CMemoryVolume::FreeFileChain(uint32_t c) {
  while (c != 0 && c != kChainEnd && c < m_ffat.size()) {
    // Read before the entry is cleared, or the rest of the chain would be lost. Clearing also ends
    // loops: in 5-6-5 the second visit to 5 finds 0 and stops.
    uint32_t next = m_ffat[c] & 0x0FFFFFFF;
    m_ffat[c] = 0;
    c = next;
  }
}
