// SPDX-License-Identifier: GPL-3.0-or-later
// A copy job's resume journal: what the copy is (its source, the options that shape its result, the
// destination and the layout built there) and every chain (file or recording) it has written and
// flushed, so that a copy cut short (killed, unplugged, aborted) can be finished by copying only
// the rest. The tree copy allocates the same chains in the same order every time it runs over the
// same source with the same options, so a chain the journal names at the cluster the copy
// allocates now holds its data already.
//
// The journal is an append-only text file, one record a line, each line ending in " #" and the
// XXH3 of its text; every line is flushed before the work it records goes on, and a chain is
// recorded only once its data is on the destination (the destination flushed first). A torn last
// line is left out; any other line that does not check makes the whole journal damaged.
// An image's journal lies beside DEST ("DEST.zarmo-resume"), a disk's in the user's state folder,
// named after the disk ("<state>/copies/<disk>.journal").
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/JournalFile.h"
#include "copy/CopyVerify.h"
#include "xtvfs/RecordingList.h"

class CXtvDrive;

// What the copy is: a journal is continued only by a copy whose facts are the same.
struct CopyFacts {
  std::string sourceIdentity;  // the source's size and, for a disk, its serial
  uint64_t sourceHash = 0;     // its boot record, both tables, the recordings its planner lists and the root's entries
  int layoutRow = -1;          // the platform layout row the copy uses
  std::set<std::string> leftOut;  // directories of the recordings left out, without padding
  uint32_t partitionStart = 0, partitionEnd = 0, diskSize = 0;  // the destination partition built
  std::string destinationIdentity;  // the image file (FileIdentity) or the disk (DiskCopyKey)
};
// The facts of a copy of source to destination leaving out leftOut (entries of source's list).
CopyFacts CopyFactsOf(CXtvDrive& source, CXtvDrive& destination, const RecordingSet& leftOut);

// Where the destination's regions lie once it is laid out (CalcDriveInfo).
struct CopyDestinationLayout {
  uint32_t lbaFfat = 0, lbaData = 0, lbaVideo = 0, ffatClusters = 0, vfatClusters = 0, videoClusterSectors = 0;
  bool operator==(const CopyDestinationLayout&) const = default;
};
CopyDestinationLayout DestinationLayoutOf(const CXtvDrive& destination);

// One chain the copy wrote: the source chain at sourceFirst of length clusters went to the
// destination chain from destinationFirst to destinationLast, whose cluster numbers hash to
// listHash; hashes are the XXH3 of each cluster written, unreadable the source sectors written as
// zeros.
struct CopyJournalChain {
  bool video = false;
  uint32_t sourceFirst = 0, length = 0, destinationFirst = 0, destinationLast = 0;
  uint64_t listHash = 0, bytes = 0;
  uint32_t unreadable = 0;
  int64_t time = 0;
  ClusterHashes hashes;
};

struct CopyJournal {
  int64_t started = 0, lastRecord = 0;  // seconds since 1970
  uint64_t bytesTotal = 0;              // the job's bytes when it started
  CopyFacts facts;
  uint64_t sector0 = 0;       // XXH3 of sector 0 as the copy wrote it (partition type 0xFF)
  uint64_t finalSector0 = 0;  // and as it is once the copy sets the partition type at the end; 0 before
  CopyDestinationLayout layout;
  std::map<std::pair<bool, uint32_t>, CopyJournalChain> chains;  // by kind and source first cluster
  uint64_t BytesDone() const;
  // Of the job's bytes, those its chains hold, in whole per cent.
  int PercentDone() const;
};

// The text of a journal parsed: 1 read, 0 nothing recorded (no whole header: nothing was written
// to the destination under it), -1 damaged (*damage says where).
int ParseCopyJournal(const std::string& text, CopyJournal* journal, std::string* damage);
// The same for the file at path; 0 also when there is none.
int ReadCopyJournal(const std::string& path, CopyJournal* journal, std::string* damage);

// The journal of a copy to the image file imagePath (DEST, not its temporary name).
std::string ImageCopyJournalPath(const std::string& imagePath);
// A block device by what stays the same across runs: its serial (or a loop device's backing file)
// and its size; "" for a path that is no block device.
std::string DiskCopyKey(CXtvDrive& drive);
// <state>/copies/<key>.journal, the key reduced to [A-Za-z0-9.-].
std::string DiskCopyJournalPath(const std::string& key);

// Why a copy with facts cannot continue journal on a destination whose sector 0 now hashes to
// sector0 (0: it could not be read); "" when it can. The reasons name what differs, in English
// (marked for the catalog: shown as Tr(reason)).
std::string ResumeRefusal(const CopyJournal& journal, const CopyFacts& facts, uint64_t sector0);
// XXH3 of sector 0 of the drive (0 when it cannot be read), and of a file's first 512 bytes.
uint64_t Sector0Hash(CXtvDrive& drive);
uint64_t FileSector0Hash(const std::string& path);

// The copy job's side of the journal (copy/CopyJob.h, copy/DirectoryCopy.h).
class CCopyResume {
 public:
  // A journal at path for the copy described by facts; from: the journal of an unfinished copy
  // with the same facts to go on with (none: a fresh copy, whose journal replaces any at path).
  CCopyResume(std::string path, CopyFacts facts, std::shared_ptr<const CopyJournal> from = nullptr);
  bool Resuming() const { return m_from != nullptr; }
  // Before the destination is written: a resumed copy reads back the last cluster of every chain
  // the unfinished copy recorded and compares it with what that copy wrote there; when one differs
  // or cannot be read, something else has written the destination and the copy does not resume
  // (false, Refusal()). A fresh copy removes a journal left at its path.
  bool Prepare(CXtvDrive& destination);
  // Once the destination is laid out (CalcDriveInfo) and its partition table written: a resumed
  // copy goes on with its journal when the layout and sector 0 are the journal's (else it starts
  // over, Refusal()); a fresh copy starts a journal. bytesTotal: the job's bytes. A journal that
  // cannot be written is logged and the copy goes on without one.
  void Begin(CXtvDrive& destination, uint64_t bytesTotal);
  // The bytes of the chains a resumed copy expects not to copy again (0 for a fresh one).
  uint64_t RecordedBytes() const;
  // The tree copy has allocated the chain of length clusters for the source chain at sourceFirst
  // at destinationFirst: true when the unfinished copy wrote it there, so that it is not copied
  // again; its cluster hashes come back in *hashes and its unreadable sectors are counted again in
  // the destination's job.
  bool Skip(bool video, uint32_t sourceFirst, uint32_t length, uint32_t destinationFirst, CXtvDrive& destination,
            ClusterHashes* hashes);
  // After a chain was copied: flushes the destination, then records the chain (hashes of each
  // cluster as read from the source, unreadable the sectors of it written as zeros).
  void Record(bool video, uint32_t sourceFirst, uint32_t length, uint32_t destinationFirst, CXtvDrive& destination,
              const ClusterHashes& hashes, uint32_t unreadable);
  // Before the partition type is set to type at the end: records sector 0 as it will then be.
  void Finalising(CXtvDrive& destination, uint8_t type);
  // The job went through: the journal goes.
  void Finish();
  // The job stopped: true when the journal records a chain and is kept for a resume; otherwise it goes.
  bool KeepForResume();
  // Whether KeepForResume kept it.
  bool Kept() const { return m_kept; }
  // What the resume spared: the bytes of the chains not copied again, and where the copy resumed
  // (per cent of the unfinished copy's bytes); -1 when nothing was skipped.
  uint64_t SkippedBytes() const { return m_skippedBytes; }
  int ResumedPercent() const;
  // Why an unfinished copy was not resumed after all, in English ("" when it was, or none was to be).
  const std::string& Refusal() const { return m_refusal; }
  const std::string& Path() const { return m_path; }

 private:
  void StartOver(const std::string& why);
  void Diverge();
  std::string m_path;
  CopyFacts m_facts;
  std::shared_ptr<const CopyJournal> m_from;
  CJournalFile m_file{"copy journal"};
  uint64_t m_bytesTotal = 0, m_skippedBytes = 0;
  size_t m_recorded = 0;  // chains recorded in the journal, this run's and the earlier ones'
  CopyJournal m_header;   // the journal's opening records (no chains)
  std::vector<std::string> m_thisRun;  // the chains this run found written or wrote, as records
  std::string m_refusal;
  bool m_kept = false;
};
