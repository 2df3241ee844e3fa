// SPDX-License-Identifier: GPL-3.0-or-later
// The bytes a fixture recording's video stream holds, from the fixture's documented pattern, for
// comparing what extraction, the mount and verification read.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FixtureDisk.h"
#include "xtvfs/XtvDrive.h"
#include "xtvfs/ChainReader.h"
#include "xtvfs/DirEntry.h"

// Bytes [offset, offset + bytes) of the stream, cut at its length (lengthSectors x 512); sparse: the
// sparse video pattern (FixtureOptions::sparseVideo).
inline std::vector<uint8_t> FixtureStreamBytes(const FixtureRecording& rec, uint32_t clusterSectors, bool ts,
                                               uint64_t offset, uint64_t bytes, bool sparse = false) {
  const uint64_t clusterBytes = uint64_t(clusterSectors) * 512, length = uint64_t(rec.lengthSectors) * 512;
  const uint32_t number = static_cast<uint32_t>(strtoul(rec.directory.c_str(), nullptr, 16));
  std::vector<uint8_t> out, cluster(clusterBytes);
  if (offset >= length) return out;
  const uint64_t end = std::min(length, offset + bytes);
  for (uint64_t p = offset / clusterBytes; p * clusterBytes < end; ++p) {
    if (sparse)
      FillSparseVideoPattern(cluster.data(), clusterSectors, number, static_cast<uint32_t>(p));
    else if (ts)
      FillTransportStreamPattern(cluster.data(), clusterSectors, number, static_cast<uint32_t>(p));
    else
      FillVideoPattern(cluster.data(), clusterSectors, number, static_cast<uint32_t>(p));
    const uint64_t from = std::max(offset, p * clusterBytes), to = std::min(end, (p + 1) * clusterBytes);
    out.insert(out.end(), cluster.begin() + (from - p * clusterBytes), cluster.begin() + (to - p * clusterBytes));
  }
  return out;
}

// Bytes [from, to) of the sparse form of the stream (FixtureOptions::sparseVideo), made sector by sector.
inline std::vector<uint8_t> SparseFixtureStreamBytes(const FixtureRecording& rec, uint32_t clusterSectors,
                                                     uint64_t from, uint64_t to) {
  const uint32_t number = static_cast<uint32_t>(strtoul(rec.directory.c_str(), nullptr, 16));
  std::vector<uint8_t> out(to - from, 0);
  uint8_t sector[512];
  for (uint64_t k = from / 512; k * 512 < to; ++k) {
    const uint32_t s = static_cast<uint32_t>(k % clusterSectors);
    if (!SparseVideoSector(s, clusterSectors)) continue;
    FillVideoSector(sector, number, static_cast<uint32_t>(k / clusterSectors), s);
    const uint64_t a = std::max(from, k * 512), b = std::min(to, k * 512 + 512);
    std::copy(sector + (a - k * 512), sector + (b - k * 512), out.begin() + static_cast<std::ptrdiff_t>(a - from));
  }
  return out;
}

// Whether an open file is exactly the sparse form of the stream, reading only the pattern's sectors
// and the file's data (never its holes), so that a stream of gigabytes is checked in the time of its
// few per cent of data. *where names the first difference.
inline bool IsSparseFixtureStream(int fd, const FixtureRecording& rec, uint32_t clusterSectors, std::string* where) {
  const uint64_t length = uint64_t(rec.lengthSectors) * 512, clusterBytes = uint64_t(clusterSectors) * 512;
  auto same = [&](uint64_t from, uint64_t to) {
    std::vector<uint8_t> got(to - from);
    if (pread(fd, got.data(), got.size(), static_cast<off_t>(from)) != static_cast<ssize_t>(got.size())) return false;
    return got == SparseFixtureStreamBytes(rec, clusterSectors, from, to);
  };
  struct stat st {};
  if (fstat(fd, &st) != 0 || uint64_t(st.st_size) != length) {
    *where = "the length " + std::to_string(st.st_size) + " is not " + std::to_string(length);
    return false;
  }
  // Every run of pattern sectors, wherever the file keeps it.
  for (uint64_t c = 0; c * clusterBytes < length; ++c)
    for (uint32_t s = 0; s < clusterSectors; ++s) {
      if (!SparseVideoSector(s, clusterSectors)) continue;
      uint32_t end = s;
      while (end < clusterSectors && SparseVideoSector(end, clusterSectors)) ++end;
      const uint64_t from = c * clusterBytes + uint64_t(s) * 512, to = std::min(length, c * clusterBytes + uint64_t(end) * 512);
      if (from < to && !same(from, to)) {
        *where = "the pattern at " + std::to_string(from);
        return false;
      }
      s = end;
    }
  // Every byte the file holds as data: the pattern or zeros.
  for (off_t at = 0; (at = lseek(fd, at, SEEK_DATA)) >= 0 && uint64_t(at) < length;) {
    const off_t hole = lseek(fd, at, SEEK_HOLE);
    for (uint64_t from = uint64_t(at); from < uint64_t(hole); from += 64 << 20) {
      const uint64_t to = std::min<uint64_t>(uint64_t(hole), from + (64 << 20));
      if (!same(from, to)) {
        *where = "the data at " + std::to_string(from);
        return false;
      }
    }
    at = hole;
  }
  return true;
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
