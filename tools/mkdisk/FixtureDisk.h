// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a synthetic recorder disk through the volume code: partition table, boot record, both
// allocation tables, a root directory with the "XTV_STR_DSK" label, the box's data files, and
// recording directories whose video streams carry a pattern that names recording and position.
// Used by zarmo-mkdisk and, in process, by tests and benchmarks.
//
// The partition starts at sector 63. The root holds, in order: the label, XSETUP.DBF or .DB3,
// JOPA or JOPA.DB3, SETUP.DAT (1024 bytes), OTVERT.MAP (86016 bytes), SERVICE.MAP, [FSN_DATA],
// one directory per recording, [the stray Windows entries], and ROOT_DIR.CP0, a copy of the root
// that the XFS0 pair names. A recording directory holds ".", "..", "<name>STR" (attributes 0x60,
// its first cluster a VFAT cluster) and "<name>EXT" (one extent record per run, and the end).
// Every entry is dated 2009/03/14 20:00.
//
// Video pattern: sector s (0-based) of the video cluster at stream position p (0-based, in the
// order the recording plays) of the recording whose directory is the 8-digit hex number n holds
//   bytes 0..3   "ZVID"
//   bytes 4..7   n, little-endian
//   bytes 8..11  p, little-endian
//   bytes 12..15 s, little-endian
//   byte j       (j + 7 p + 3 s + n) & 0xFF for j = 16..511
// so a copy can be checked cluster by cluster wherever its clusters ended up.
//
// With transportStream the video is an MPEG transport stream that outside players recognise:
// every 188 bytes of the stream, counted from its start, begins a packet. Packet k (0-based) is
// the PAT when k % 64 is 0 and the PMT (PID 0x1000, one MPEG-2 video stream on PID 0x100) when it
// is 1, each a whole packet; every other packet has the 4-byte header 47 01 00 1c (c its
// continuity count) over the pattern above, which fills the remaining 184 bytes.
// With sparseVideo only some sectors of each video cluster hold the pattern (SparseVideoSector:
// the first 4 KB of every 256 KB of the cluster, and its last 4 KB); the rest is never written
// and reads as zeros, so that a stream of gigabytes costs a few per cent of its size on disk.
// A stream of 4 GB or more keeps bits 32..39 of its size in its entry's byte 12.
#pragma once

#include "PlannerImage.h"
#include "xtvfs/XtvLayout.h"

#include <cstdint>
#include <string>
#include <vector>

class CXtvDrive;

struct FixtureOptions {
  // Decimal gigabytes of an image; 0 picks 2.5 GB plus the layout's file area base. On a block
  // device 0 fills the device, a size gives a partition that ends there.
  double sizeGb = 0;
  int layoutRow = 0;  // index into kXtvLayouts
  bool bigEndian = true;
  fixture::DbFormat plannerFormat = fixture::DbFormat::V2;
  // Recordings written; -1 writes the sample's six. Names, channels and titles follow the sample.
  int recordings = -1;
  // Video clusters of every recording; 0 keeps the sample's lengths (3 to 12 clusters).
  uint32_t clustersPerRecording = 0;
  // Runs each video chain is cut into; above 1 the runs of all recordings are shuffled over the
  // video region with free gaps between them, so chains run backwards as well as forwards.
  uint32_t fragments = 1;
  uint32_t seed = 1;
  bool transportStream = false;  // video as MPEG-TS packets (above)
  // Recording 1's channel and title hold / \ : * ? " < > | and a control character, its channel
  // starts with a dot, and recording 2 has the same channel, title and time.
  bool oddNames = false;
  // For large listings on a new image file: video clusters are left unwritten (they read as
  // zeros) and file clusters are written only up to their last non-zero sector.
  bool lean = false;
  // For recordings of gigabytes on a new image file: the sparse video pattern (above). Not with
  // transportStream.
  bool sparseVideo = false;

  // Faults the copy and the planner scan must handle. Recordings are counted from 0 here; on a
  // disk with fewer recordings the fault goes to the last one.
  bool missingDirectory = false;  // a planner record whose directory does not exist
  bool zeroIdentifier = false;    // a planner record with identifier 0 (its directory exists)
  bool skipRecord = false;        // a planner record with skip byte 1 (its directory exists)
  bool duplicateRecord = false;   // a second record for recording 1's directory, greater identifier
  bool deletedStream = false;     // recording 1's stream entry marked deleted (first byte 0xE5)
  bool extentMismatch = false;    // recording 2's chain ends halfway (2+ clusters); extents cover all
  // Recording 2's chain ends halfway (2+ clusters) and its extent file names the second half in
  // the file area, where no video lies: neither tells where that half is.
  bool extentOutside = false;
  bool fsnData = false;           // a root file "FSN_DATA"
  bool plannerCountPlusOne = false;  // the planner header's record count one higher than the file holds
  bool longNames = false;         // long-name entries before root files and a stream file
  bool strayWindows = false;      // RECYCLED, RECYCLER, SYSTEM~1 directories and PAGEFILE.SYS
  bool oversizedOtvert = false;   // "OTVERT.MAP" of three times 86016 bytes
  // Root files whose short names hold 8-bit bytes: "\xE9T\xE9.DAT" (0xE9 is e acute in the box's
  // Windows-1252) and "\x05NGEL.TXT" (a first byte 0x05 stands for 0xE5).
  bool eightBitNames = false;
  // A root directory "FANOUT" whose three levels of kFanOutEntries sub-directory entries all
  // point at the one directory of the next level; the last level's entries name one small file.
  bool directoryFanOut = false;
  bool badDotEntry = false;       // recording 3's "." entry with attribute 0x10 instead of 0x30
  // Recording 1's directory holds five more sub-directory entries, "LINK0001" to "LINK0005",
  // cross-linked to recording 0's directory.
  bool crossLinked = false;
  // Every recording directory also holds "NOTE.TXT", 700 bytes naming the recording, after its
  // extent file.
  bool recordingNotes = false;
};

// One recording directory as written.
struct FixtureRecording {
  std::string directory;                // 8 characters: the hex number n of the video pattern
  fixture::PlannerRecording planner;    // the values its planner record holds (texts as stored)
  bool inPlanner = true;                // has a planner record the scan lists (not id 0, not skipped)
  std::vector<uint32_t> videoClusters;  // every cluster holding its video, in stream order
  uint32_t chainLength = 0;             // clusters the VFAT chain from videoClusters[0] links
  uint32_t lengthSectors = 0;           // the extent file's length (last position minus base)
  bool streamDeleted = false, extentsDisagree = false, extentsOutside = false, badDotEntry = false;
  uint32_t directoryCluster = 0;        // the first cluster of its directory
  uint32_t crossLinkedTo = 0;           // a directory cluster that its LINK000n entries name (0: none)
  uint32_t noteCluster = 0;             // the first cluster of its NOTE.TXT (0: none)
};

struct FixtureDiskInfo {
  const XtvLayout* layout = nullptr;
  uint32_t partitionStart = 0, partitionEnd = 0, diskSize = 0;
  std::vector<FixtureRecording> recordings;               // every recording directory
  std::vector<fixture::PlannerRecording> plannerRecords;  // every planner record, in file order
  uint32_t rootCopyCluster = 0;                           // first cluster of ROOT_DIR.CP0
};

constexpr uint32_t kFixturePartitionStart = 63;
constexpr uint32_t kFanOutEntries = 150;

// Writes the disk onto an open drive: an image made by CreateImageFile or a block device. False
// with *error set (and logged) when the options do not fit the disk or a write fails.
bool WriteFixtureDisk(CXtvDrive& drive, const FixtureOptions& options, std::string* error,
                      FixtureDiskInfo* info = nullptr);

// The video pattern of one cluster (sectors x 512 bytes), and whether a buffer holds it.
void FillVideoPattern(uint8_t* cluster, uint32_t sectors, uint32_t directoryNumber, uint32_t position);
bool HasVideoPattern(const uint8_t* cluster, uint32_t sectors, uint32_t directoryNumber, uint32_t position);
// Sector s of the pattern's cluster at stream position p of recording n (512 bytes).
void FillVideoSector(uint8_t* sector, uint32_t directoryNumber, uint32_t position, uint32_t s);
// Whether sector s of a video cluster of that many sectors holds the pattern in the sparse form,
// and that form of a cluster (zeros in the other sectors).
bool SparseVideoSector(uint32_t s, uint32_t sectors);
void FillSparseVideoPattern(uint8_t* cluster, uint32_t sectors, uint32_t directoryNumber, uint32_t position);
// The transport-stream form of the same cluster (above).
void FillTransportStreamPattern(uint8_t* cluster, uint32_t sectors, uint32_t directoryNumber, uint32_t position);
