// SPDX-License-Identifier: GPL-3.0-or-later
// The words of the question before a copy, backup or restore, one text for every front end: what
// the job is, the disk or image it reads, the disk or file it writes and that everything there is
// replaced, the recordings kept and left out, and the size of what is written.
#pragma once

#include <cstdint>
#include <string>

class CXtvDrive;

struct CopyConfirmFacts {
  std::string kind;            // "Backup", "Restore" or "Copy" (CopyJobKind)
  std::string source;          // DescribeDisk of the source
  std::string destination;     // DescribeDisk of the destination disk, or the image file's own name
  std::string destinationPath; // the disk's device path or the image's name, for "everything on ..."
  bool replacesFile = false;   // an image file of that name exists and is replaced when the backup succeeds
  size_t kept = 0, leftOut = 0;
  uint64_t keptBytes = 0;      // video of the recordings kept
  uint64_t partitionBytes = 0; // the new partition (for an image, the image's size)
};

// "You are about to back up the recorder disk ... into the new image file ...", ending with
// "Press OK to begin, or Cancel to stop without writing anything."
std::string CopyConfirmText(const CopyConfirmFacts& facts);

// A disk as the user knows it: an image file by its path; a block device by DescribeDrive (path,
// model, size, the serial's last digits, bus) when the system lists it, else by path and size.
std::string DescribeDisk(const CXtvDrive& drive);
