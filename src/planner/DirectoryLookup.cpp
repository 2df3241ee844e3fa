// SPDX-License-Identifier: GPL-3.0-or-later
#include "planner/DirectoryLookup.h"

#include "disk/SectorIo.h"
#include "xtvfs/XtvDrive.h"

#include <cctype>
#include <cstring>

namespace {
bool SameName(const std::string& a, const std::string& b) {
  for (size_t i = 0; i < 11; ++i)
    if (toupper(static_cast<unsigned char>(a[i])) != toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}
}  // namespace

CDirectoryLookup::CDirectoryLookup(IXtvVolume& volume, uint32_t firstCluster, bool firstSectorFirst)
    : m_volume(volume), m_first(firstCluster), m_firstSectorFirst(firstSectorFirst), m_walkCluster(firstCluster) {}

bool CDirectoryLookup::LoadEntry(uint64_t i) {
  const uint64_t index = i / kDirEntriesPerCluster;
  const uint32_t sector = static_cast<uint32_t>(i % kDirEntriesPerCluster) / kDirEntriesPerSector;
  if (index == m_loadedIndex && sector < m_loadedSectors) return true;
  if (index != m_loadedIndex) {
    const uint64_t limit = uint64_t(m_volume.Drive().volume.ffatClusters) + 2;
    // A chain is never longer than the table; a longer walk is a loop.
    if (index >= limit) return false;
    if (index < m_walkIndex) {
      m_walkIndex = 0;
      m_walkCluster = m_first;
    }
    while (m_walkIndex < index && m_walkCluster >= 2 && m_walkCluster < limit) {
      m_walkCluster = m_volume.NextFileCluster(m_walkCluster);
      ++m_walkIndex;
    }
    if (m_walkCluster < 2 || m_walkCluster >= limit) return false;
    m_loadedIndex = index;
    m_loadedSectors = 0;
  }
  bool read;
  uint32_t count = kFileClusterSectors - m_loadedSectors;
  if (m_firstSectorFirst && m_loadedSectors == 0 && sector == 0) count = 1;
  // Grown only as far as read: a recording directory's lookup never zeroes a whole cluster.
  const size_t needed = m_firstSectorFirst ? size_t(m_loadedSectors + count) * kSectorSize : kFileClusterBytes;
  if (m_buffer.size() < needed) m_buffer.resize(needed);
  // A short read leaves zeros, never a previous cluster's entries, where nothing came.
  memset(m_buffer.data() + size_t(m_loadedSectors) * kSectorSize, 0, size_t(count) * kSectorSize);
  if (!m_firstSectorFirst) {
    read = m_volume.R_FFatChain(m_walkCluster, m_buffer.data(), 1) != 0;
  } else {
    // The first sector alone first; past it, the rest of the cluster in one read.
    read = m_volume.R_FFatSectors(m_walkCluster, m_loadedSectors, count,
                                  m_buffer.data() + size_t(m_loadedSectors) * kSectorSize) != 0;
  }
  if (!read) {
    m_loadedIndex = UINT64_MAX;
    m_loadedSectors = 0;
    return false;
  }
  m_loadedSectors += count;
  return true;
}

const uint8_t* CDirectoryLookup::EntryAt(uint64_t i) {
  if (!LoadEntry(i)) return nullptr;
  return m_buffer.data() + (i % kDirEntriesPerCluster) * 32;
}

bool CDirectoryLookup::Find(const std::string& name11, RawDirEntry* found) {
  const std::string wanted = FormatName11(name11);
  for (uint64_t i = 0;; ++i) {
    const uint8_t* entry = EntryAt(i);
    if (!entry) return false;
    if (i > 0 && entry[0] == 0x00) return false;
    if (SameName(FormatName11(std::string(reinterpret_cast<const char*>(entry), 11)), wanted)) {
      if (found) memcpy(found->raw, entry, 32);
      return true;
    }
  }
}
