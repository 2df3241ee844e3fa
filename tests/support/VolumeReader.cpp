// SPDX-License-Identifier: GPL-3.0-or-later
#include "VolumeReader.h"

#include "xtvfs/VolumeFormat.h"

// Reads directories, files and cluster chains of a volume through m_drive. ReadClusters loads a
// whole chain for List and ReadFile, and the name search and the placement check work on what List
// returns. An unreadable chain comes back as an empty vector, so List shows it as an empty
// directory.
std::vector<uint8_t> CVolumeReader::ReadClusters(uint32_t first) {
  uint32_t n = m_drive.GetFFatChainLen(first);
  std::vector<uint8_t> data(static_cast<size_t>(n) * kFileClusterBytes);
  if (n == 0 || m_drive.R_FFatChain(first, data.data(), n) == 0) return {};
  return data;
}

std::vector<XtvDirEntry> CVolumeReader::List(uint32_t cluster, bool withDeleted) {
  std::vector<uint8_t> data = ReadClusters(cluster);
  std::vector<XtvDirEntry> out;
  for (size_t at = 0; at + kDirEntrySize <= data.size(); at += kDirEntrySize) {
    const uint8_t* e = data.data() + at;
    if (IsEndOfDirectory(e)) break;
    if (IsDeletedEntry(e) && !withDeleted) continue;
    out.push_back(ParseDirEntry(e));
  }
  return out;
}

bool CVolumeReader::Find(uint32_t directory, const std::string& name11, XtvDirEntry* found) {
  for (const XtvDirEntry& e : List(directory))
    if (std::string(e.name, 11) == name11) {
      *found = e;
      return true;
    }
  return false;
}

std::vector<uint8_t> CVolumeReader::ReadFile(const XtvDirEntry& entry) {
  std::vector<uint8_t> data = ReadClusters(entry.firstCluster);
  // A chain too short for the recorded size gives nothing rather than a truncated file; otherwise
  // the unused tail of the last cluster is cut off.
  if (data.size() < entry.size) return {};
  data.resize(entry.size);
  return data;
}

std::vector<uint32_t> CVolumeReader::VideoChain(uint32_t first) {
  std::vector<uint32_t> chain;
  for (uint32_t c = first; c != CXtvDrive::kChainEnd; c = m_drive.VideoLink(c)) {
    // The length cap ends a chain that loops back on itself.
    if (!m_drive.IsVideoCluster(c) || chain.size() >= m_drive.volume.vfatClusters) return {};
    chain.push_back(c);
  }
  return chain;
}

bool CVolumeReader::FileChainsBeforeVideo(uint32_t directory) {
  // Cluster numbers start at 2: with the video area 10 clusters after the data start, the limit is
  // 12 and clusters 2 to 11 pass.
  const uint32_t limit = (m_drive.volume.lbaVideo - m_drive.volume.lbaData) / kFileClusterSectors + 2;
  for (const XtvDirEntry& e : List(directory)) {
    if ((e.attributes & kAttrVideoStream) || (e.attributes & kAttrVolumeLabel) || e.firstCluster == 0) continue;
    std::string name(e.name, 11);
    // These entries lead back to the directory itself and its parent, so following them would
    // recurse without end.
    if (name == kDotName || name == kDotDotName) continue;
    // The count k bounds the walk when the links form a loop.
    for (uint32_t c = e.firstCluster, k = 0; c != CXtvDrive::kChainEnd && k <= m_drive.volume.ffatClusters; ++k) {
      if (c < 2 || c >= limit) return false;
      c = m_drive.volume.ffatImage[c] & CXtvDrive::kLinkMask;
    }
    if ((e.attributes & kAttrDirectory) && !FileChainsBeforeVideo(e.firstCluster)) return false;
  }
  return true;
}
