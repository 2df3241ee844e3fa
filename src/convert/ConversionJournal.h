// SPDX-License-Identifier: GPL-3.0-or-later
// The drive conversion's journal: which disk, which target byte order, and each file already
// converted, so that a conversion cut short (killed, power lost) can be finished instead of
// reversing the converted half back. Kept in <state>/conversions/<disk identity>.journal.
#pragma once

#include "app/JournalFile.h"
#include "planner/PlannerFormat.h"

#include <cstdint>
#include <map>
#include <string>

class CXtvDrive;

// A file's state in the journal, keyed by its first cluster (conversion never moves a chain).
// Begun: the converted bytes may or may not be on the disk; the two hashes of the whole chain
// (before and after) tell which when the conversion is finished.
struct JournalFile {
  bool done = false;
  uint64_t before = 0, after = 0;
};

struct ConversionJournal {
  std::string identity;
  ByteOrder target = ByteOrderUnknown;
  std::map<uint32_t, JournalFile> files;
};

// A stable name for the disk or image: an image file by its device, inode and birth time; a block
// device by the disk's WWN or serial from sysfs (a loop device by its backing file, as an image),
// the volume serial of the XTVFS boot record, and the partition's start and end; a disk without a
// serial also by its size and a hash of its first sector. Disks alike in all of these share a
// name; the hashes the journal keeps of each file then stop a file of the other disk being taken
// as converted (it is left as it is, logged). "" when the disk cannot be identified (no journal
// is kept).
std::string DiskIdentity(const CXtvDrive& drive);
// The name earlier versions gave a block device's journal: its value at offset 67 of the XFS0
// sector (0 on the disks they met) in place of the boot record's volume serial, and no size or
// first sector. "" for an image, whose name has not changed.
std::string LegacyDiskIdentity(const CXtvDrive& drive);

// What a block device's name is made of.
struct BlockDiskFacts {
  std::string serial;  // the disk's WWN or serial; "" when it has none
  std::string start;   // a partition's start on its disk, from sysfs; "" for a whole disk
  uint8_t bootSector[512] = {};
  uint32_t partitionStart = 0, partitionEnd = 0;
  uint64_t sectors = 0;  // the disk's size (used without a serial)
  uint8_t firstSector[512] = {};  // sector 0 (used without a serial)
};
std::string BlockDiskIdentity(const BlockDiskFacts& disk);
// <state>/conversions/<identity>.journal, the identity reduced to [A-Za-z0-9._-].
std::string ConversionJournalPath(const std::string& identity);

// Parses a journal's text. A last line without its newline (a write the kill cut short) is left
// out; any other malformed line or a missing header make it unusable (false). headerWhole (when
// given) tells whether its three header lines were written whole, whatever they hold: the header
// is flushed before the first file is written, so a journal without them records no change, while
// an unusable one with them may belong to a half converted disk.
bool ParseConversionJournal(const std::string& text, ConversionJournal* journal, bool* headerWhole = nullptr);
// Reads and parses the journal at path; false (nothing logged) when there is none.
bool ReadConversionJournal(const std::string& path, ConversionJournal* journal, bool* headerWhole = nullptr);

// A hash of a file chain's bytes, to tell converted from unconverted content.
uint64_t ChainHash(const uint8_t* data, size_t size);

// Appends to a journal, flushing every line to the disk (fsync) before it returns.
class CConversionJournalWriter {
 public:
  // Creates the journal afresh (header: identity and target) or opens it to append.
  bool Create(const std::string& path, const std::string& identity, ByteOrder target);
  bool Append(const std::string& path);
  // The converted chain about to be written, kept beside the journal (<journal>.chain) until the
  // next one: a write cut short can then be completed. Before Begin.
  bool SaveChain(const uint8_t* data, size_t size);
  // Before the chain at cluster is written back, and after it was.
  bool Begin(uint32_t cluster, uint64_t before, uint64_t after, const std::string& name);
  bool Done(uint32_t cluster);
  // Closes and deletes the journal: the conversion ended complete.
  void Remove();
  bool IsOpen() const { return m_file.IsOpen(); }

 private:
  bool WriteLine(const std::string& line);
  CJournalFile m_file{"conversion journal"};
  bool m_chainNamed = false;  // the saved chain's folder entry was made durable
};

const char* JournalOrderName(ByteOrder order);
// The saved chain of a journal (see SaveChain); false when there is none or it is not size bytes.
bool ReadSavedChain(const std::string& journalPath, std::string* data, size_t size);
