// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/CopyConfirmation.h"

#include "app/SizeText.h"
#include "devices/DiskDevices.h"
#include "xtvfs/XtvDrive.h"

std::string CopyConfirmText(const CopyConfirmFacts& f) {
  std::string text;
  if (f.kind == "Backup") {
    text = "You are about to back up the recorder disk " + f.source + "\ninto the new image file " + f.destination +
           ".";
    if (f.replacesFile) text += "\nThe file " + f.destinationPath + " that exists now will be replaced when the backup succeeds.";
  } else {
    text = f.kind == "Restore" ? "You are about to restore the backup image " + f.source
                               : "You are about to copy the recorder disk " + f.source;
    text += "\nonto the disk " + f.destination + ".\nEverything on " + f.destinationPath + " will be replaced.";
  }
  text += "\n\nRecordings: " + std::to_string(f.kept) + " kept (" + FormatBytes(f.keptBytes) + "), " +
          std::to_string(f.leftOut) + " left out.\n";
  text += (f.kind == "Backup" ? "Image size: " : "New partition: ") + FormatBytes(f.partitionBytes) + ".";
  text += "\n\nPress OK to begin, or Cancel to stop without writing anything.";
  return text;
}

std::string DescribeDisk(const CXtvDrive& drive) {
  if (drive.IsImage()) return drive.path;
  CDiskDevices devices;
  for (size_t i = 0; i < devices.GetCount(); ++i)
    if (devices[i].DevicePath == drive.path) return DescribeDrive(devices[i]);
  return drive.path + ", " + FormatBytes(static_cast<uint64_t>(drive.volume.diskSize) * 512);
}
