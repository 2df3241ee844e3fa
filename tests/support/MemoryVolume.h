// SPDX-License-Identifier: GPL-3.0-or-later
// An XTVFS volume in memory for tests: FFAT, file clusters, directories and a VFAT, with chain
// operations that behave as the disk's do, and reads that can be made to fail.
#pragma once

#include "planner/DirectoryLookup.h"
#include "planner/XtvVolume.h"
#include "xtvfs/XtvDrive.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class CMemoryVolume : public IXtvVolume {
 public:
  // ffatClusters file clusters (2..ffatClusters+1) and vfatEntries VFAT entries (2..entries-1
  // usable); video area at lbaVideo, volume end at lbaEnd.
  CMemoryVolume(uint32_t ffatClusters = 2048, uint32_t vfatEntries = 64, uint32_t lbaVideo = 0x10000,
                uint32_t lbaEnd = 0x200000);

  // A directory entry; name11 is the 11-byte 8.3 name.
  static RawDirEntry Entry(const std::string& name11, uint8_t attributes, uint32_t firstCluster, uint32_t size,
                           uint16_t date = 0, uint16_t time = 0);

  // Stores bytes in a new FFAT chain (at least one cluster, spread out so chains are followed).
  uint32_t AddFile(const std::vector<uint8_t>& bytes);
  // A directory holding the entries (subdirectories get "." and ".." first); returns its cluster.
  uint32_t AddDirectory(const std::vector<RawDirEntry>& entries, bool subdirectory = true);
  // Adds an entry to the root directory (written at once).
  void AddRootEntry(const RawDirEntry& entry);
  // A recording directory in the root: "<name8>STR" with the video attribute on a VFAT chain of
  // the clusters, and "<name8>EXT" holding the extent bytes. Returns the directory's cluster.
  uint32_t AddRecording(const std::string& name8, const std::vector<uint32_t>& videoClusters,
                        const std::vector<uint8_t>& extent);
  // Links VFAT clusters into a chain ending with END.
  void LinkVideoChain(const std::vector<uint32_t>& clusters);
  // Address of a video cluster.
  uint32_t VideoLba(uint32_t cluster) const;

  void FailRead(uint32_t cluster) { m_failing.insert(cluster); }
  void FailWrites(bool fail) { m_failWrites = fail; }
  // Flush fails while set; afterFlush runs at each flush (before its result is returned).
  void FailFlush(bool fail) { m_failFlush = fail; }
  std::function<void()> afterFlush;
  std::vector<uint32_t>& Ffat() { return m_ffat; }
  const std::vector<uint8_t>& ClusterBytes(uint32_t cluster);
  int LayoutComputations() const { return m_layoutComputations; }

  CXtvDrive& Drive() override { return m_drive; }
  uint32_t RootDirectoryCluster() override { return m_root; }
  uint32_t NextFileCluster(uint32_t cluster) override;
  uint32_t GetFFatChainLen(uint32_t first) override;
  uint32_t GetVFatChainLen(uint32_t first) override;
  uint32_t R_FFatChain(uint32_t first, void* buffer, uint32_t count) override;
  uint32_t W_FFatChain(uint32_t first, const void* buffer, uint32_t count) override;
  bool Flush() override {
    if (afterFlush) afterFlush();
    return !m_failFlush;
  }
  uint32_t AllocFileChain(uint32_t n) override;
  void FreeFileChain(uint32_t first) override;
  void ComputeVolumeLayout() override { ++m_layoutComputations; }

 private:
  uint32_t AllocSpread(uint32_t count);
  void WriteDirectory(uint32_t first, const std::vector<RawDirEntry>& entries);

  CXtvDrive m_drive;
  std::vector<uint32_t> m_ffat;  // indexed by cluster
  std::map<uint32_t, std::vector<uint8_t>> m_data;
  std::set<uint32_t> m_failing;
  bool m_failWrites = false, m_failFlush = false;
  uint32_t m_root = 0;
  std::vector<RawDirEntry> m_rootEntries;
  uint32_t m_nextFree = 2;
  int m_layoutComputations = 0;
};
