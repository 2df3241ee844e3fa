// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes a fixture recording's video stream holds, from the fixture's documented pattern, for
// comparing what extraction, the mount and verification read.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FixtureDisk.h"
#include "xtvfs/XtvDrive.h"
#include "xtvfs/ChainReader.h"
#include "xtvfs/DirEntry.h"

// Bytes [offset, offset + bytes) of the stream, cut at its length (lengthSectors x 512).
inline std::vector<uint8_t> FixtureStreamBytes(const FixtureRecording& rec, uint32_t clusterSectors, bool ts,
                                               uint64_t offset, uint64_t bytes) {
  const uint64_t clusterBytes = uint64_t(clusterSectors) * 512, length = uint64_t(rec.lengthSectors) * 512;
  const uint32_t number = static_cast<uint32_t>(strtoul(rec.directory.c_str(), nullptr, 16));
  std::vector<uint8_t> out, cluster(clusterBytes);
  if (offset >= length) return out;
  const uint64_t end = std::min(length, offset + bytes);
  for (uint64_t p = offset / clusterBytes; p * clusterBytes < end; ++p) {
    if (ts)
      FillTransportStreamPattern(cluster.data(), clusterSectors, number, static_cast<uint32_t>(p));
    else
      FillVideoPattern(cluster.data(), clusterSectors, number, static_cast<uint32_t>(p));
    const uint64_t from = std::max(offset, p * clusterBytes), to = std::min(end, (p + 1) * clusterBytes);
    out.insert(out.end(), cluster.begin() + (from - p * clusterBytes), cluster.begin() + (to - p * clusterBytes));
  }
  return out;
}

inline std::vector<uint8_t> FixtureStream(const FixtureRecording& rec, uint32_t clusterSectors, bool ts = false) {
  return FixtureStreamBytes(rec, clusterSectors, ts, 0, uint64_t(rec.lengthSectors) * 512);
}

// Byte offset in a probed image of the first cluster of a file or stream ("SETUP.DAT" in the root
// when directory is empty, else "10001111.STR" in directory "10001111"); 0 when there is none.
inline uint64_t ImageOffsetOf(CXtvDrive& drive, const std::string& directory, const std::string& fileName) {
  std::vector<DirListEntry> entries;
  if (!ReadDirectoryEntries(drive, drive.RootCluster(), &entries, nullptr)) return 0;
  if (!directory.empty()) {
    std::vector<DirListEntry> inside;
    for (const DirListEntry& e : entries)
      if (MakeShortName(e.raw) == directory + "." &&
          ReadDirectoryEntries(drive, DirEntryFirstCluster(e.raw), &inside, nullptr))
        break;
    entries = inside;
  }
  for (const DirListEntry& e : entries) {
    if (MakeShortName(e.raw) != fileName) continue;
    const uint32_t c = DirEntryFirstCluster(e.raw);
    const uint64_t lba = IsVideoStreamEntry(e.raw)
                             ? drive.volume.lbaVideo + uint64_t(drive.planner.layout->VideoClusterSectors) * (c - 2)
                             : drive.volume.lbaData + uint64_t(c - 2) * 64;
    return lba * 512;
  }
  return 0;
}
