// SPDX-License-Identifier: GPL-3.0-or-later
// Finding entries by 8.3 name in an XTVFS directory: the root directory for the planner files
// and the recording directories for their stream and extent files.
#pragma once

#include "app/Endian.h"
#include "planner/XtvVolume.h"

#include <cstdint>
#include <string>
#include <vector>

// One 32-byte directory entry as found, kept raw so that a caller can copy it unchanged.
struct RawDirEntry {
  uint8_t raw[32] = {};
  std::string Name11() const { return std::string(reinterpret_cast<const char*>(raw), 11); }
  uint8_t Attributes() const { return raw[11]; }
  uint16_t WriteTime() const { return LoadLe16(raw + 22); }
  uint16_t WriteDate() const { return LoadLe16(raw + 24); }
  uint32_t FirstCluster() const { return DirEntryFirstCluster(raw); }
  uint32_t Size() const { return DirEntrySize(raw); }
  // (last-write date << 16) | last-write time, compared unsigned to tell which file is newer.
  uint32_t DateStamp() const { return uint32_t(WriteDate()) << 16 | WriteTime(); }
};

// Holds one directory and one cluster of its entries. Entry i lies in the directory's cluster
// i / 1024 along its FFAT chain; a cluster is read only when it is not the one held, whole, or
// with firstSectorFirst its first sector alone (16 entries, all a recording directory has) and
// the rest only when an entry there is wanted.
class CDirectoryLookup {
 public:
  CDirectoryLookup(IXtvVolume& volume, uint32_t firstCluster, bool firstSectorFirst = false);
  // Searches from entry 0 for a name, case-insensitively ("%-11.11s" of both); deleted entries
  // take part. Ends at a 0x00 first byte after entry 0, the chain's end or an unreadable cluster.
  bool Find(const std::string& name11, RawDirEntry* found);
  // The 32 bytes of entry i, read as Find reads them; nullptr past the chain's end or when the
  // cluster cannot be read. Valid until the next call.
  const uint8_t* EntryAt(uint64_t i);

 private:
  // Makes entry i's sector of cluster index held; false past the chain's end or on a failed read.
  bool LoadEntry(uint64_t i);

  IXtvVolume& m_volume;
  uint32_t m_first;
  bool m_firstSectorFirst;
  std::vector<uint8_t> m_buffer;
  uint64_t m_loadedIndex = UINT64_MAX;
  uint32_t m_loadedSectors = 0;  // of the held cluster, from its first on
  // Where the last walk along the chain stopped, so that moving on needs no walk from the start.
  uint64_t m_walkIndex = 0;
  uint32_t m_walkCluster;
};
