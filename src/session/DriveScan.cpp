// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/DriveScan.h"

#include "app/Language.h"
#include "app/RunLog.h"
#include "devices/DiskDevices.h"
#include "uimodel/MessageBoxDialog.h"
#include "xtvfs/PartitionList.h"
#include "xtvfs/XtvDrive.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

std::string DriveStateText(const ScannedDisk& d) {
  // TRANSLATORS: what a disk of the drive list can be, after its description.
  if (d.access == DiskAccess::NeedsPermission) return Tr("cannot be read without permission");
  // TRANSLATORS: %s is the system's reason.
  if (d.access == DiskAccess::OpenFailed) return Format(Tr("could not be opened (%s)"), FormatSystemError(d.openError).c_str());
  if (d.role == "source") return Tr("recorder disk, can be a source");
  if (d.role == "destination")
    return d.unfinished ? Tr("unfinished copy, can be a destination again") : Tr("unpartitioned, can be a destination");
  if (d.role == "blank") return Tr("blank, can be prepared as a destination");
  // Disks left out because they hold another system's data, so that nobody wonders why.
  // TRANSLATORS: %s is what was found on the disk ("an ext4 file system").
  if (!d.holds.empty()) return Format(Tr("holds %s; not offered"), d.holds.c_str());
  return Tr("not a recorder disk, not empty");
}

namespace {

// What the probe finds on a disk opened for reading: its role, size and contents.
void ReadDisk(CXtvDrive& drive, const CDiskDevice& device, const DriveScanOptions& options, ScannedDisk& disk) {
  drive.friendlyName = device.FriendlyName;
  disk.probe = drive.ProbeDrive(options.offerRepair, options.offerRepair && options.offerInitialise);
  if (drive.probe.initialisePending && !(drive.EnsureWritable() && drive.InitialiseDisk())) {
    LogPrintf("Could not create disk %d (%s)\n", device.DeviceNumber, FormatSystemError(drive.LastError()).c_str());
    disk.probe = -1;
  }
  disk.holds = drive.probe.foreignContents;
  if (disk.probe == 1) {
    disk.role = "source";
    disk.sizeGb = drive.volume.partitionEnd / 1953125;
  } else if (disk.probe == 2) {
    disk.role = "destination";
    disk.sizeGb = drive.volume.diskSize / 1953125;
  } else if (drive.probe.unfinishedCopy) {
    disk.role = "destination";
    disk.unfinished = true;
    disk.sizeGb = drive.volume.diskSize / 1953125;
  } else if (disk.probe == 0 && disk.holds.empty()) {
    // No partition table and no other system's signature: a scan with repair offers to
    // prepare it as a destination.
    uint8_t sector[512];
    if (drive.R_LBA(0, 1, sector) != 0 && ParsePartitionSector(sector).count == 0) disk.role = "blank";
  }
}

// Opens a disk for reading (read only: a write happens only after the user's Yes to an
// initialisation or a repair) and reads it; ask: the user may be asked for the password. True when
// it was read.
bool ScanDisk(const CDiskDevice& device, const DriveScanOptions& options, bool ask, ScannedDisk& disk,
              DriveScanResult& result) {
  CXtvDrive drive;
  std::optional<CJobBinding> bound;
  if (options.job) bound.emplace(drive, *options.job);
  if (!drive.OpenDevicePath(device.DevicePath, device.DeviceNumber, AccessRead, ask)) {
    disk.openError = drive.LastError();
    disk.access = disk.openError == EACCES || disk.openError == EPERM ? DiskAccess::NeedsPermission
                                                                     : DiskAccess::OpenFailed;
    if (disk.access == DiskAccess::NeedsPermission) LogPrintf("%s %s\n", device.DevicePath.c_str(), kNeedsPermissionText);
    result.needsRoot = result.needsRoot || disk.access == DiskAccess::NeedsPermission;
    return false;
  }
  disk.access = DiskAccess::Read;
  disk.openError = 0;
  ReadDisk(drive, device, options, disk);
  return true;
}

// The two lists from the disks, in drive order. Each disk is named as everywhere a user picks one
// (DescribeDrive: path, model, size, serial's end, bus), with what it can be.
void FillLists(DriveScanResult& result) {
  result.sources = {{Tr("Select source drive..."), kListPrompt, kIconPrompt},
                    {Tr("XTV backup image file"), kListImage, kIconImage}};
  result.destinations = {{Tr("Select destination drive..."), kListPrompt, kIconPrompt},
                         {Tr("XTV backup image file"), kListImage, kIconImage}};
  result.needsRoot = false;
  for (const ScannedDisk& disk : result.disks) {
    // TRANSLATORS: a disk in the window's lists: its number and description, then what it is.
    const std::string name = Format(Tr("Drive %d: %s - "), disk.number, disk.description.c_str());
    const char* needsPermission = Tr(kNeedsPermissionText);
    if (disk.access == DiskAccess::NeedsPermission) {
      // Either list may be where it belongs: choosing it asks for the permission and then reads it.
      result.needsRoot = true;
      result.sources.push_back({name + needsPermission, disk.number, kIconDrive});
      result.destinations.push_back({name + needsPermission, disk.number, kIconDrive});
    } else if (disk.role == "source") {
      result.sources.push_back({name + Tr("Valid Sky+ / XTV partition"), disk.number, kIconDrive});
    } else if (disk.role == "destination") {
      result.destinations.push_back({name + (disk.unfinished ? Tr("Unfinished copy") : Tr("Unpartitioned")), disk.number,
                                     kIconDrive});
    } else if (disk.role == "blank") {
      result.destinations.push_back({name + Tr("Blank, can be prepared"), disk.number, kIconDrive});
    }
  }
  if (result.sources.size() <= 2) result.sources.push_back({Tr("HELP - My source drive is not listed!"), kListHelp, kIconHelp});
  if (result.destinations.size() <= 2)
    result.destinations.push_back({Tr("HELP - My destination drive is not listed!"), kListHelp, kIconHelp});
}

}  // namespace

DriveScanResult ScanDrives(const CDiskDevices& devices, const DriveScanOptions& options) {
  auto report = [&](const std::string& text, int progress) {
    if (options.report) options.report(text, progress);
  };
  auto step = [&](size_t i, size_t n) {
    report(Format(Tr("Scanning drive %ld of %ld..."), static_cast<long>(i + 1), static_cast<long>(n)),
           static_cast<int>(i * 100 / n));
  };
  report(Tr("Scanning drives..."), 0);
  DriveScanResult result;
  size_t n = devices.GetCount();
  for (size_t i = 0; i < n; ++i) {
    const CDiskDevice& device = devices[i];
    step(i, n);
    if (static_cast<uint32_t>(device.UsbSpeed) < 2) {
      // TRANSLATORS: %ld is the drive's number.
      CMessageBoxDialog(PromptId::SlowUsbWarning,
                        Format(Tr("Drive %ld is attached via a USB device which is not operating at USB 2.0 speeds.\n\n"
                                  "WARNING: USB 1.1 is at least 40 times slower than USB 2.0!\nCopying times when using "
                                  "this drive will be severely impacted as a result."),
                               static_cast<long>(device.DeviceNumber)),
                        kAppTitle, Mb::Ok | Mb::IconExclamation)
          .DoModal(options.ui);
    }
    LogPrintf("Enumerate drive %lu,%lu: %s\n", static_cast<unsigned long>(i),
              static_cast<unsigned long>(device.DeviceNumber), device.FriendlyName.c_str());
    ScannedDisk disk;
    disk.number = device.DeviceNumber;
    disk.path = device.DevicePath;
    disk.name = device.FriendlyName;
    disk.sizeGb = static_cast<uint32_t>(device.SizeSectors / 1953125);
    disk.bytes = device.SizeSectors * 512;
    disk.description = DescribeDrive(device);
    disk.probe = -1;
    disk.role = "none";
    disk.usbSpeed = device.UsbSpeed;
    // Only what needs no password here: the disks that need it are all listed before anyone is asked.
    ScanDisk(device, options, false, disk, result);
    if (options.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options.pauseMs));
    result.disks.push_back(disk);
  }
  FillLists(result);
  if (result.needsRoot && options.askPermission) {
    if (options.listed) options.listed(result);
    report(Tr("Asking for your permission to read the disks..."), 0);
    // One request: polkit keeps the answer for the scan's other disks; a refusal ends the asking.
    for (size_t i = 0; i < n; ++i) {
      ScannedDisk& disk = result.disks[i];
      if (disk.access != DiskAccess::NeedsPermission) continue;
      step(i, n);
      if (!ScanDisk(devices[i], options, true, disk, result) && disk.access == DiskAccess::NeedsPermission) break;
    }
    FillLists(result);
  }
  report(Tr("Drive scan complete."), 100);
  return result;
}
