// SPDX-License-Identifier: GPL-3.0-or-later
// Measuring, allocating, freeing and truncating cluster chains in the in-memory FFAT and VFAT.
#include "app/RunLog.h"
#include "xtvfs/XtvDrive.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kEnd = CXtvDrive::kChainEnd;
constexpr uint32_t kMask = CXtvDrive::kLinkMask;

// Starts the hint again at 2 when the table is not the one it was kept for: other storage, another
// size, or an entry just below the hint that is free (a table cleared in place).
template <class Hint>
uint32_t ValidHintStart(const std::vector<uint32_t>& table, Hint& hint) {
  if (hint.table != table.data() || hint.size != table.size() || hint.lowestFree < 2 ||
      (hint.lowestFree > 2 && (hint.lowestFree - 1 >= table.size() || (table[hint.lowestFree - 1] & kMask) == 0))) {
    hint.table = table.data();
    hint.size = table.size();
    hint.lowestFree = 2;
  }
  return hint.lowestFree;
}

// First fit over clusters 2 .. end - 1: links the lowest free clusters in ascending order.
template <class Hint>
uint32_t FirstFit(std::vector<uint32_t>& table, uint32_t end, Hint& hint, uint32_t count) {
  if (count == 0) return 0;
  end = static_cast<uint32_t>(std::min<uint64_t>(end, table.size()));
  uint32_t c = ValidHintStart(table, hint);
  uint32_t first = 0, previous = 0, got = 0;
  while (got < count) {
    while (c < end && (table[c] & kMask) != 0) ++c;
    if (c >= end) break;
    if (first == 0) {
      first = c;
    } else {
      table[previous] = c;
    }
    previous = c;
    ++got;
    ++c;
  }
  if (previous != 0) table[previous] = kEnd;
  // Everything from the old hint up to c is now in use.
  hint.lowestFree = c;
  return first;
}

template <class Hint>
void LowerHint(const std::vector<uint32_t>& table, Hint& hint, uint32_t freed) {
  ValidHintStart(table, hint);
  if (freed < hint.lowestFree) hint.lowestFree = freed;
}

}  // namespace

bool CXtvDrive::IsFileCluster(uint32_t cluster) const {
  return cluster >= 2 && cluster - 2 < volume.ffatClusters && cluster < volume.ffatImage.size();
}

bool CXtvDrive::IsVideoCluster(uint32_t cluster) const {
  return cluster >= 2 && cluster < volume.vfatClusters && cluster < volume.vfatImage.size();
}

uint32_t CXtvDrive::FileRunLength(uint32_t first, uint32_t maxCount) const {
  uint32_t n = 1;
  while (n < maxCount && (volume.ffatImage[first + n - 1] & kMask) == first + n && IsFileCluster(first + n)) ++n;
  return n;
}

uint32_t CXtvDrive::VideoRunLength(uint32_t first, uint32_t maxCount) const {
  uint32_t n = 1;
  while (n < maxCount && (volume.vfatImage[first + n - 1] & kMask) == first + n && IsVideoCluster(first + n)) ++n;
  return n;
}

uint32_t CXtvDrive::FileAllocEnd() const {
  // Only clusters lying wholly before the video start hold files; the FFAT also numbers the
  // clusters of the video region, which the VFAT hands out.
  uint32_t area = volume.lbaVideo >= volume.lbaData ? (volume.lbaVideo - volume.lbaData) / 64 : 0;
  uint64_t end = 2 + static_cast<uint64_t>(std::min(volume.ffatClusters, area));
  return static_cast<uint32_t>(std::min<uint64_t>(end, 0xFFFFFFFFu));
}

void CXtvDrive::ResetChainHints() {
  m_fileHint = ChainHint();
  m_videoHint = ChainHint();
}

uint32_t CXtvDrive::FileAreaStart() const {
  return static_cast<uint32_t>(std::min<uint64_t>(uint64_t(volume.vfatReserve) + 2, 0xFFFFFFFFu));
}

bool CXtvDrive::InFileArea(uint32_t first, uint32_t count) const {
  return first >= FileAreaStart() && uint64_t(first) + count <= FileAllocEnd();
}

uint32_t CXtvDrive::GetFFatChainLen(uint32_t c) {
  // The trace (one line per link) is built here and logged in one write.
  std::string trace;
  char line[96];
  snprintf(line, sizeof line, "GetFFatChainLen ulClust=%08lx\n", static_cast<unsigned long>(c));
  trace += line;
  // No chain holds more clusters than the file area, and none visits a cluster twice.
  const uint32_t bound = std::max<uint32_t>(FileAllocEnd(), 2) - 2;
  const size_t tracked = std::min<size_t>(volume.ffatImage.size(), uint64_t(volume.ffatClusters) + 2);
  // The clusters met so far: a short list for the usual short chain, a bitmap once it grows.
  constexpr size_t kShortChain = 64;
  uint32_t metShort[kShortChain];
  size_t shortCount = 0;
  std::vector<bool> seen;
  uint32_t len = 0;
  while (IsFileCluster(c)) {
    if (c < tracked) {
      bool met;
      if (seen.empty() && shortCount < kShortChain) {
        met = std::find(metShort, metShort + shortCount, c) != metShort + shortCount;
        if (!met) metShort[shortCount++] = c;
      } else {
        if (seen.empty()) {
          seen.resize(tracked);
          for (size_t i = 0; i < shortCount; ++i) seen[metShort[i]] = true;
        }
        met = seen[c];
        seen[c] = true;
      }
      if (met) {
        snprintf(line, sizeof line, "FFAT chain loops back to %08lx after %lu clusters\n",
                 static_cast<unsigned long>(c), static_cast<unsigned long>(len));
        trace += line;
        break;
      }
    }
    if (len >= bound) {
      snprintf(line, sizeof line, "FFAT chain is longer than the file area (%lu clusters)\n",
               static_cast<unsigned long>(bound));
      trace += line;
      break;
    }
    ++len;
    c = volume.ffatImage[c] & kMask;
    snprintf(line, sizeof line, "  -> %08lx\n", static_cast<unsigned long>(c));
    trace += line;
  }
  snprintf(line, sizeof line, "ulLen=%08lx\n", static_cast<unsigned long>(len));
  trace += line;
  LogString(trace);
  return len;
}

uint32_t CXtvDrive::GetVFatChainLen(uint32_t c) {
  uint32_t i = 0;
  while (c != 0 && c != kEnd) {
    if (i >= volume.vfatClusters) break;
    if (!IsVideoCluster(c)) return 0;
    ++i;
    c = volume.vfatImage[c] & kMask;
  }
  return i;
}

uint32_t CXtvDrive::AllocFileChain(uint32_t count) { return FirstFit(volume.ffatImage, FileAllocEnd(), m_fileHint, count); }

uint32_t CXtvDrive::AllocVideoChain(uint32_t count) {
  // Entries 0 and 1 count in VFAT clusters: video clusters are 2 .. VFAT clusters - 1.
  return FirstFit(volume.vfatImage, volume.vfatClusters, m_videoHint, count);
}

void CXtvDrive::FreeFileChain(uint32_t c) {
  // Each freed entry reads 0 afterwards, so a chain that loops back ends where it was freed.
  while (IsFileCluster(c)) {
    uint32_t next = volume.ffatImage[c];
    volume.ffatImage[c] = 0;
    LowerHint(volume.ffatImage, m_fileHint, c);
    c = next & kMask;
  }
}

void CXtvDrive::FreeVideoChain(uint32_t c) {
  while (IsVideoCluster(c)) {
    uint32_t next = volume.vfatImage[c];
    volume.vfatImage[c] = 0;
    LowerHint(volume.vfatImage, m_videoHint, c);
    c = next & kMask;
  }
}

void CXtvDrive::TruncateFileChain(uint32_t c, uint32_t keep) {
  // A chain that loops inside its kept part would be walked forever: no chain has more
  // clusters than the table.
  uint32_t i = 0;
  while (IsFileCluster(c) && i < volume.ffatClusters) {
    uint32_t next = volume.ffatImage[c];
    ++i;
    if (i == keep) {
      volume.ffatImage[c] = kEnd;
    } else if (i > keep) {
      volume.ffatImage[c] = 0;
      LowerHint(volume.ffatImage, m_fileHint, c);
    }
    c = next & kMask;
  }
}
