// SPDX-License-Identifier: GPL-3.0-or-later
// Read-only access to one file or video stream of a probed volume: the stream's own clusters in
// chain order, bounded by its size, for extraction, the read-only mount and verification.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CXtvDrive;

// How a failing sector is met. Prompted: the retry prompts of the copy (a front end's preset may
// answer them, so skipping gives zero sectors); Strict: the read fails at once, without a prompt.
enum class ChainReadMode { Prompted, Strict };

// The size a directory entry gives: bytes 28..31, and for a video stream also bits 32..39 in the
// entry's byte 12, which a recording of 4 GB or more needs.
uint64_t EntryDataSize(const uint8_t* entry);
void SetEntryDataSize(uint8_t* entry, uint64_t size);

struct SaidText;

class CChainReader {
 public:
  // Walks the chain from first in the FFAT (video false) or the VFAT. False, with *error, when the
  // chain loops or leaves the table before its end. size is the entry's size; the readable size
  // is the smaller of it and the chain's clusters. A first cluster of 0 is an empty file.
  bool Open(CXtvDrive& drive, uint32_t first, bool video, uint64_t size, ChainReadMode mode, std::string* error);
  // The same over clusters given in order (a stream rebuilt from its extents, say) in place of a
  // chain. False, with *error, when one lies outside the table or one comes twice.
  bool OpenClusters(CXtvDrive& drive, std::vector<uint32_t> clusters, bool video, uint64_t size, ChainReadMode mode,
                    std::string* error);

  uint64_t Size() const { return m_size; }
  uint64_t ChainBytes() const { return static_cast<uint64_t>(m_clusters.size()) * m_clusterBytes; }
  uint32_t ClusterBytes() const { return m_clusterBytes; }
  bool IsVideo() const { return m_video; }
  const std::vector<uint32_t>& Clusters() const { return m_clusters; }

  // Reads up to bytes at offset, never past limit (Size() by default, ChainBytes() to take whole
  // clusters). Returns the bytes read (fewer only at the limit), -1 on a failed read (logged).
  int64_t ReadAt(void* buffer, uint64_t bytes, uint64_t offset);
  int64_t ReadAt(void* buffer, uint64_t bytes, uint64_t offset, uint64_t limit);
  // First sector of the piece that failed last (for the log and the messages).
  uint32_t FailedLba() const { return m_failedLba; }
  // Why the last Open or OpenClusters failed, in the user's language (*error has the log's English).
  const std::string& ShownError() const { return m_shownError; }

 private:
  uint32_t ClusterLba(uint32_t cluster) const;
  bool Refuse(const SaidText& text, std::string* error);  // logs text, keeps both forms, returns false
  CXtvDrive* m_drive = nullptr;
  bool m_video = false;
  ChainReadMode m_mode = ChainReadMode::Prompted;
  uint32_t m_clusterBytes = 0;
  uint64_t m_size = 0;
  std::vector<uint32_t> m_clusters;
  std::vector<uint8_t> m_scratch;
  uint32_t m_failedLba = 0;
  std::string m_shownError;
};

// One entry of a directory as read from the disk.
struct DirListEntry {
  uint8_t raw[32];
  uint32_t index;  // position in the directory
};

// Reads a whole directory chain (read-only, no prompts) and returns its live entries: no deleted,
// long-name or volume-label entries, and no "." or "..". False, with *error, when the directory
// chain loops, leaves the table or cannot be read.
bool ReadDirectoryEntries(CXtvDrive& drive, uint32_t firstCluster, std::vector<DirListEntry>* entries,
                          std::string* error);
