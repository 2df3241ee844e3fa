// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/CopyConfirmation.h"

#include "app/Language.h"
#include "app/SizeText.h"
#include "devices/DiskDevices.h"
#include "xtvfs/XtvDrive.h"

// Builds the question put before a copy, backup or restore, and the disk descriptions that go into
// it. CopyConfirmText works from the given facts alone and reads no disk, while DescribeDisk looks
// a drive up among the system's devices. The kind picks the wording: Backup speaks of an image
// file, anything else of a disk whose contents are replaced.
std::string CopyConfirmText(const CopyConfirmFacts& f) {
  // TRANSLATORS: in the copy's confirmation the disks are named with their path, model and size.
  const char* source = f.source.c_str();
  const char* destination = f.destination.c_str();
  std::string text;
  if (f.kind == "Backup") {
    text = Format(Tr("You are about to back up the recorder disk %s\ninto the new image file %s."), source, destination);
    if (f.replacesFile)
      text += "\n" + Format(Tr("The file %s that exists now will be replaced when the backup succeeds."),
                            f.destinationPath.c_str());
  } else {
    // Any kind other than Backup and Restore gets the copy wording.
    text = f.kind == "Restore" ? Format(Tr("You are about to restore the backup image %s"), source)
                               : Format(Tr("You are about to copy the recorder disk %s"), source);
    text += "\n" + Format(Tr("onto the disk %s.\nEverything on %s will be replaced."), destination,
                          f.destinationPath.c_str());
  }
  // TRANSLATORS: the recordings kept, their size, and the recordings left out.
  text += "\n\n" + Format(Tr("Recordings: %zu kept (%s), %zu left out."), static_cast<size_t>(f.kept),
                           FormatBytes(f.keptBytes).c_str(), static_cast<size_t>(f.leftOut)) + "\n";
  text += Format(f.kind == "Backup" ? Tr("Image size: %s.") : Tr("New partition: %s."), FormatBytes(f.partitionBytes).c_str());
  text += "\n\n";
  text += Tr("Press OK to begin, or Cancel to stop without writing anything.");
  return text;
}

std::string DescribeDisk(const CXtvDrive& drive) {
  if (drive.IsImage()) return drive.path;
  CDiskDevices devices;
  // The paths must match exactly; a drive opened under another name for the same disk falls
  // through to path and size.
  for (size_t i = 0; i < devices.GetCount(); ++i)
    if (devices[i].DevicePath == drive.path) return DescribeDrive(devices[i]);
  // Widened before multiplying, as 10000000 sectors already make 5120000000 bytes, more than 32
  // bits hold.
  return drive.path + ", " + FormatBytes(static_cast<uint64_t>(drive.volume.diskSize) * 512);
}
