// SPDX-License-Identifier: GPL-3.0-or-later
// The drive scan behind the source and destination lists: every disk is probed, a valid XTVFS
// disk is offered as a source only, a disk without partitions as a destination only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CDiskDevices;

// Item data of the lists.
constexpr int32_t kListPrompt = -3, kListImage = -1, kListHelp = -2;
// Icons beside the list items.
constexpr int kIconDrive = 165, kIconHelp = 166, kIconImage = 167, kIconPrompt = 168;

struct DriveListEntry {
  std::string text;
  int32_t data;  // drive number, or one of the kList values
  int icon;
};

struct ScannedDisk {
  int32_t number = -1;  // -1: could not be opened
  std::string path, name;
  uint32_t sizeGb = 0;
  int probe = -1;  // ProbeDrive's result; -1 when not opened
  // "source", "destination", "blank" (no partition table: can be prepared as a destination) or "none"
  std::string role = "none";
  int32_t usbSpeed = -1;
  std::string holds;        // another system's data found on the whole disk ("a crypto_LUKS volume")
  bool unfinished = false;  // a destination on which a copy did not finish
  // Not read: reading it needs the user's permission (the password), which was not given yet. Its
  // role is "none" and it is not known to be anything: it shows "needs your permission to read".
  bool needsPermission = false;
  std::string serial;       // the drive's serial number; "" when it has none (a loop device)
  std::string bus;          // how it is attached: "usb", "ata", "nvme", ...; "" when not known
  bool removable = false;   // the drive can be unplugged or its media taken out
};

// What a disk that needs the user's permission shows in place of its role.
constexpr const char* kNeedsPermissionText = "needs your permission to read";

struct DriveScanResult {
  std::vector<DriveListEntry> sources, destinations;
  std::vector<ScannedDisk> disks;
  bool needsRoot = false;  // a disk was left out because raw access was refused and nobody could ask
  bool needsPermission = false;  // a disk waits for the user's permission (ScannedDisk::needsPermission)
};

struct DriveScanOptions {
  bool offerRepair = true;
  int pauseMs = 250;  // pause after each disk, so the window can show each step
  // Reports the wait window's text and progress (0..100).
  std::function<void(const std::string&, int)> report;
  // Disks that need the user's permission are read after one request for it (the password prompt
  // of disk/DevicePermission.h, kept by polkit for the rest of the scan); false: they are listed
  // as needing it, and nobody is asked.
  bool askPermission = false;
  // With askPermission, sees every disk listed from what needs no permission, before the request.
  std::function<void(const DriveScanResult&)> listed;
};

DriveScanResult ScanDrives(const CDiskDevices& devices, const DriveScanOptions& options);
