// SPDX-License-Identifier: GPL-3.0-or-later
// What a front end does between choosing a source and a destination and starting a copy job:
// the destination size (one computed size for an image, a chosen number of gigabytes for a
// disk), the free-space check behind the Start button, and the warnings and confirmation
// before the start. The GUI's size controls and the CLI's --size both drive this model.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "xtvfs/RecordingList.h"
#include "xtvfs/VolumeFormat.h"

class CPromptPort;
class CXtvDrive;

constexpr uint32_t kSectorsPerGb = 1953125;

// Free space of a folder in bytes: available to the caller, total, free. False with errno on failure.
using FreeSpaceQuery =
    std::function<bool(const std::string& folder, uint64_t& available, uint64_t& total, uint64_t& free, int& error)>;
// The file system's answer (statvfs).
bool QueryFolderFreeSpace(const std::string& folder, uint64_t& available, uint64_t& total, uint64_t& free, int& error);

// The FFAT entries of the source in use outside the reserved 2 .. VFAT reserve + 1: the file
// clusters a copy of every file may need.
uint32_t SourceFileClustersInUse(const CXtvDrive& source);
// Whether the destination's volume, as built by BuildBootRecord, holds the video kept (VFAT
// clusters >= the clusters of the recordings not in leftOut + 2, without wrap-around) and the
// source's files (file clusters before the video start >= VFAT reserve + the source's file
// clusters in use).
bool DestinationHolds(const CXtvDrive& source, const CXtvDrive& destination, const RecordingSet& leftOut = {});

// Image destination: gives the destination the source's layout, byte order and partition
// start, and grows the size from its first estimate by whole cylinders until the volume holds
// the copy. Returns the size in sectors (the destination's partition end and disk size), or 0
// when no 32-bit size holds it. The recordings in leftOut take no room.
uint32_t ComputeImageSize(const CXtvDrive& source, CXtvDrive& destination, const RecordingSet& leftOut = {});

class CCopySetup {
 public:
  // imagePath: the image file to create when the destination is an image ("" for a disk).
  // leftOut: the source's recordings the copy leaves out (the user's choice, which the session
  // makes from its marks).
  CCopySetup(CXtvDrive& source, CXtvDrive& destination, std::string imagePath = "", RecordingSet leftOut = {});
  void SetFreeSpaceQuery(FreeSpaceQuery query) { m_query = std::move(query); }
  // A new choice of recordings to leave out; the next UpdateSizeControls or check counts with it.
  void SetLeftOut(RecordingSet leftOut) { m_leftOut = std::move(leftOut); }
  const RecordingSet& LeftOut() const { return m_leftOut; }

  // Recomputes the size range and moves the size to its top, checking the free space.
  void UpdateSizeControls();
  uint32_t SizeLow() const { return m_low; }
  uint32_t SizeHigh() const { return m_high; }
  uint32_t SizeGb() const { return m_sizeGb; }
  // The edit's change: a new size in GB (a disk destination), then the free-space check.
  bool SetSizeGb(uint32_t gb);
  // Sets the destination's partition end for the current size and checks that it holds the copy
  // (and, for an image, that its folder has room). Sets the status text and the start state.
  bool CheckFreeSpace();

  // The warnings and the confirmation before a start, asked through prompts; true when the job may
  // start. A failed space check after a platform switch stops it with the space message in the
  // status text. confirmText gives the confirmation's words once the warnings have settled the
  // destination (none: the plain "You are about to begin copying" text).
  bool ConfirmStart(int platformSetting, CPromptPort& prompts, const std::function<std::string()>& confirmText = {});

  // The status line in the user's language (kept in English for the log).
  std::string StatusText() const;
  int StartState() const { return m_startState; }  // 0 not ready, 1 ready
  // The figures behind the last space check, for a message that names them. Disk: the bytes the
  // smallest partition that holds the copy takes, and the bytes of the partition at the chosen
  // size. Image: the image's size, and the bytes its folder has free. 0 when not known.
  uint64_t NeededBytes() const { return m_neededBytes; }
  uint64_t AvailableBytes() const { return m_availableBytes; }
  // A disk's smallest size in GB, from SizeLow() to SizeHigh(), that holds the copy; -1 when even
  // the whole disk does not.
  int64_t SmallestHoldingGb();

 private:
  // A disk destination's partition end for a size in GB, whole cylinders from the source's start.
  uint32_t PartitionEndFor(uint32_t gb) const;
  // Shapes the disk destination to end at end; true when it then holds the copy.
  bool HoldsAt(uint32_t end);
  // The sectors the smallest partition that holds the copy takes (from its start); 0 when none
  // below 2^32 sectors does.
  uint64_t SmallestHoldingSectors();

  CXtvDrive& m_source;
  CXtvDrive& m_destination;
  std::string m_imagePath;
  RecordingSet m_leftOut;
  FreeSpaceQuery m_query = QueryFolderFreeSpace;
  uint32_t m_low = 0, m_high = 0, m_sizeGb = 0;
  uint32_t m_imageSize = 0;
  uint64_t m_neededBytes = 0, m_availableBytes = 0;
  std::string m_status;  // English
  int m_startState = 0;
};
