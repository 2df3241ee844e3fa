// SPDX-License-Identifier: GPL-3.0-or-later
// The drive scan behind the source and destination lists: every disk is probed, a valid XTVFS
// disk is offered as a source only, a disk without partitions as a destination only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/Language.h"
#include <vector>

class CDiskDevices;
class CJob;
class IMessageBoxUi;

// Item data of the lists.
constexpr int32_t kListPrompt = -3, kListImage = -1, kListHelp = -2;
// Icons beside the list items.
constexpr int kIconDrive = 165, kIconHelp = 166, kIconImage = 167, kIconPrompt = 168;

struct DriveListEntry {
  std::string text;
  int32_t data;  // drive number, or one of the kList values
  int icon;
};

// Whether the scan could read a disk. A disk refused for want of permission may well be a recorder
// disk: it is reported as such, never as "not a recorder disk".
enum class DiskAccess { Read, NeedsPermission, OpenFailed };

struct ScannedDisk {
  int32_t number;  // -1: could not be opened
  std::string path, name;
  uint32_t sizeGb;      // the partition's size for a source, else the disk's, in whole GB
  uint64_t bytes = 0;   // the whole disk's size
  std::string description;  // DescribeDrive: path, model, size, serial's end, bus
  int probe;  // ProbeDrive's result; -1 when not opened
  // "source", "destination", "blank" (no partition table: can be prepared as a destination) or "none"
  std::string role;
  int32_t usbSpeed;
  std::string holds;        // another system's data found on the whole disk ("a crypto_LUKS volume")
  bool unfinished = false;  // a destination on which a copy did not finish
  DiskAccess access = DiskAccess::Read;
  int openError = 0;  // errno of the failed open
};

// What a scanned disk is and can be, in the words the drive listings show: "recorder disk, can be a
// source", "cannot be read without permission", ...
std::string DriveStateText(const ScannedDisk& disk);

// What a disk that needs the user's permission shows in the window's lists in place of its role.
// English for the log; the lists show it translated.
constexpr const char* kNeedsPermissionText = N_("needs your permission to read");

struct DriveScanResult {
  std::vector<DriveListEntry> sources, destinations;
  std::vector<ScannedDisk> disks;
  bool needsRoot = false;  // a disk could not be read for want of permission (DiskAccess::NeedsPermission)
};

struct DriveScanOptions {
  bool offerRepair = true;
  // With offerRepair, also offer to prepare a disk without a partition table during the scan. Off
  // (or without offerRepair), such a disk is listed as a blank destination, and the offer comes
  // when the user chooses it.
  bool offerInitialise = true;
  int pauseMs = 0;  // pause after each disk (none: the wait window needs none to show its steps)
  // Reports the wait window's text and progress (0..100).
  std::function<void(const std::string&, int)> report;
  // The job each probed disk works for (its questions: the offers to initialise or repair); none:
  // each disk's own. ui: where the slow-USB warning is shown.
  CJob* job = nullptr;
  IMessageBoxUi* ui = nullptr;
  // Disks that need the user's permission are read after one request for it (the password prompt
  // of disk/DevicePermission.h, which polkit then keeps for the rest of the scan); false: they are
  // listed as needing it, and nobody is asked.
  bool askPermission = false;
  // With askPermission, sees the disks as listed from what needs no permission, before the request.
  std::function<void(const DriveScanResult&)> listed;
};

DriveScanResult ScanDrives(const CDiskDevices& devices, const DriveScanOptions& options);
