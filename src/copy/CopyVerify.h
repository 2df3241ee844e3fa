// SPDX-License-Identifier: GPL-3.0-or-later
// Proof that a copy is right: hashes (XXH3) of every file and video chain the copy reads from its
// source, taken while copying, compared after the commit with the destination read back past the
// page cache; and the same comparison between two existing disks or images.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/Language.h"

class CJob;
class CXtvDrive;

// One XXH3 value per cluster of a chain, in chain order.
using ClusterHashes = std::vector<uint64_t>;

// The source hashes of one copy job, by the destination chain's first cluster.
class CCopyHashes {
 public:
  void Store(bool video, uint32_t destinationFirst, ClusterHashes hashes);
  const ClusterHashes* Find(bool video, uint32_t destinationFirst) const;
  size_t Count() const { return m_chains.size(); }
  // What the copy last wrote to each file cluster of the destination (directories, extent files,
  // the root's copy), for the files it writes itself rather than copies.
  void NoteFileWrite(uint32_t cluster, const void* data, size_t bytes);
  // The written hashes of a chain's clusters; false when a cluster was never written.
  bool WrittenHashes(const std::vector<uint32_t>& clusters, ClusterHashes* hashes) const;

 private:
  std::map<std::pair<bool, uint32_t>, ClusterHashes> m_chains;
  std::map<uint32_t, uint64_t> m_written;
};

// Hashes, cluster by cluster, what the source reads while it lives; Keep files the result in hashes
// for the destination chain. Does nothing without hashes (a copy that does not verify) unless
// collect (the hashes are wanted all the same: Collected, before Keep).
class CSourceHashScope {
 public:
  CSourceHashScope(CXtvDrive& source, bool video, CCopyHashes* hashes, bool collect = false);
  ~CSourceHashScope();
  CSourceHashScope(const CSourceHashScope&) = delete;
  CSourceHashScope& operator=(const CSourceHashScope&) = delete;
  void Keep(uint32_t destinationFirst);
  // The hashes of the whole clusters read so far (none when nothing is hashed).
  const ClusterHashes& Collected() const;

 private:
  struct State;
  CXtvDrive& m_source;
  CCopyHashes* m_hashes;
  State* m_state = nullptr;
};

struct VerifyDifference {
  std::string path;       // "/00000001/00000001.STR"
  std::string recording;  // "2009-03-14 2000 Channel - Title.ts (Channel: Title)" or empty for a file
  std::string reason;     // what differs, with the clusters (English, as the log has it)
  std::string shownReason;  // the same in the user's language
  // "/00000001/00000001.STR, recording ...: reason", in English
  std::string Line() const { return path + (recording.empty() ? "" : ", recording " + recording) + ": " + reason; }
  // The same line in the user's language.
  std::string ShownLine() const;
};

struct VerifyReport {
  uint32_t recordingsCompared = 0, filesCompared = 0;
  uint32_t recordingsDiffering = 0, filesDiffering = 0;
  uint32_t directoriesCompared = 0, directoriesDiffering = 0;
  uint32_t notCompared = 0;  // files neither copied nor written by the copy, or held by one side only
  std::vector<VerifyDifference> differences;
  // The mends a copy makes of its source that the comparison took into account, a line each
  // ("/OTVERT.MAP: trimmed from 258048 to 86016 bytes, as a copy does").
  std::vector<SaidText> mends;
  bool Equal() const { return differences.empty(); }
  // "Verification failed: 2 recordings differ" or "Verification passed: 6 recordings and 12 files are identical".
  std::string Summary() const;
};

// Writes pending data and drops the disk's or image's cached pages, so that the next reads come
// from the disk.
void DropCachedPages(CXtvDrive& drive);

// Reads back every file and stream of the destination that the copy hashed from its source and
// compares them cluster by cluster; directories, extent files and the root's copy, which the copy
// writes itself, are compared with what it wrote. Recording names come from the source's list. Both
// drives work for job while it runs; its progress advances in video clusters and its stop ends the
// comparison. False when the destination's tree cannot be walked or the job was stopped.
bool VerifyCopiedVolume(CJob& job, CXtvDrive& source, CXtvDrive& destination, const CCopyHashes& hashes,
                        VerifyReport* report, SaidText* error);

// Compares the files and recordings two probed volumes both hold, by path, up to each entry's size.
// Extent files and ROOT_DIR.CP0 hold cluster positions and are not compared. The copy is compared
// with what a copy of the source writes: the root's OTVERT.MAP trimmed (CopiedOtvertMapSize), a
// recording's stream whose entry the box marked deleted recovered, and one whose chain disagrees
// with its extent file read from the extents (OpenRecordingStream of the source's planner list);
// each mend taken into account is in report->mends. Both work for job while it runs.
bool CompareVolumes(CJob& job, CXtvDrive& source, CXtvDrive& copy, VerifyReport* report, SaidText* error);
