// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/DriveScan.h"

#include "app/RunLog.h"
#include "devices/DiskDevices.h"
#include "uimodel/MessageBoxDialog.h"
#include "xtvfs/PartitionList.h"
#include "xtvfs/XtvDrive.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

std::string Format(const char* format, int32_t number, uint32_t gb, const std::string& name) {
  char text[512];
  snprintf(text, sizeof text, format, number, gb, name.c_str());
  return text;
}

}  // namespace

std::string DriveStateText(const ScannedDisk& d) {
  if (d.access == DiskAccess::NeedsPermission) return "cannot be read without permission";
  if (d.access == DiskAccess::OpenFailed) return "could not be opened (" + FormatSystemError(d.openError) + ")";
  if (d.role == "source") return "recorder disk, can be a source";
  if (d.role == "destination")
    return d.unfinished ? "unfinished copy, can be a destination again" : "unpartitioned, can be a destination";
  if (d.role == "blank") return "blank, can be prepared as a destination";
  // Disks left out because they hold another system's data, so that nobody wonders why.
  if (!d.holds.empty()) return "holds " + d.holds + "; not offered";
  return "not a recorder disk, not empty";
}

DriveScanResult ScanDrives(const CDiskDevices& devices, const DriveScanOptions& options) {
  auto report = [&](const std::string& text, int progress) {
    if (options.report) options.report(text, progress);
  };
  report("Scanning drives...", 0);
  DriveScanResult result;
  result.sources = {{"Select source drive...", kListPrompt, kIconPrompt}, {"XTV backup image file", kListImage, kIconImage}};
  result.destinations = {{"Select destination drive...", kListPrompt, kIconPrompt},
                         {"XTV backup image file", kListImage, kIconImage}};
  size_t n = devices.GetCount();
  for (size_t i = 0; i < n; ++i) {
    const CDiskDevice& device = devices[i];
    char text[128];
    snprintf(text, sizeof text, "Scanning drive %ld of %ld...", static_cast<long>(i + 1), static_cast<long>(n));
    report(text, static_cast<int>(i * 100 / n));
    if (static_cast<uint32_t>(device.UsbSpeed) < 2) {
      snprintf(text, sizeof text, "%ld", static_cast<long>(device.DeviceNumber));
      CMessageBoxDialog(PromptId::SlowUsbWarning, std::string("Drive ") + text +
                            " is attached via a USB device which is not operating at USB 2.0 speeds.\n\nWARNING: "
                            "USB 1.1 is at least 40 times slower than USB 2.0!\nCopying times when using this drive "
                            "will be severely impacted as a result.",
                        kAppTitle, Mb::Ok | Mb::IconExclamation)
          .DoModal();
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
    CXtvDrive drive;
    // Read only: a write happens only after the user's Yes to an initialisation or a repair.
    if (drive.OpenDevicePath(device.DevicePath, device.DeviceNumber, AccessRead)) {
      drive.friendlyName = device.FriendlyName;
      disk.probe = drive.ProbeDrive(options.offerRepair);
      if (drive.probe.initialisePending && !(drive.EnsureWritable() && drive.InitialiseDisk())) {
        LogPrintf("Could not create disk %d (%s)\n", device.DeviceNumber, FormatSystemError(drive.LastError()).c_str());
        disk.probe = -1;
      }
      disk.holds = drive.probe.foreignContents;
      if (disk.probe == 1) {
        disk.role = "source";
        disk.sizeGb = drive.volume.partitionEnd / 1953125;
        result.sources.push_back({Format("Drive %d: %dGB %s - Valid Sky+ / XTV partition", device.DeviceNumber,
                                         disk.sizeGb, device.FriendlyName),
                                  device.DeviceNumber, kIconDrive});
      } else if (disk.probe == 2) {
        disk.role = "destination";
        disk.sizeGb = drive.volume.diskSize / 1953125;
        result.destinations.push_back(
            {Format("Drive %d: %dGB %s - Unpartitioned", device.DeviceNumber, disk.sizeGb, device.FriendlyName),
             device.DeviceNumber, kIconDrive});
      } else if (drive.probe.unfinishedCopy) {
        disk.role = "destination";
        disk.unfinished = true;
        disk.sizeGb = drive.volume.diskSize / 1953125;
        result.destinations.push_back({Format("Drive %d: %dGB %s - Unfinished copy", device.DeviceNumber, disk.sizeGb,
                                              device.FriendlyName),
                                       device.DeviceNumber, kIconDrive});
      } else if (disk.probe == 0 && disk.holds.empty()) {
        // No partition table and no other system's signature: a scan with repair offers to
        // prepare it as a destination.
        uint8_t sector[512];
        if (drive.R_LBA(0, 1, sector) != 0 && ParsePartitionSector(sector).count == 0) disk.role = "blank";
      }
    } else {
      disk.openError = drive.LastError();
      disk.access = disk.openError == EACCES || disk.openError == EPERM ? DiskAccess::NeedsPermission
                                                                       : DiskAccess::OpenFailed;
      result.needsRoot = result.needsRoot || disk.access == DiskAccess::NeedsPermission;
    }
    if (options.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options.pauseMs));
    drive.Close();
    result.disks.push_back(disk);
  }
  if (result.sources.size() <= 2) result.sources.push_back({"HELP - My source drive is not listed!", kListHelp, kIconHelp});
  if (result.destinations.size() <= 2)
    result.destinations.push_back({"HELP - My destination drive is not listed!", kListHelp, kIconHelp});
  report("Drive scan complete.", 100);
  return result;
}
