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
  int32_t number;  // -1: could not be opened
  std::string path, name;
  uint32_t sizeGb;
  int probe;  // ProbeDrive's result; -1 when not opened
  // "source", "destination", "blank" (no partition table: can be prepared as a destination) or "none"
  std::string role;
  int32_t usbSpeed;
  std::string holds;        // another system's data found on the whole disk ("a crypto_LUKS volume")
  bool unfinished = false;  // a destination on which a copy did not finish
};

struct DriveScanResult {
  std::vector<DriveListEntry> sources, destinations;
  std::vector<ScannedDisk> disks;
  bool needsRoot = false;  // a disk was left out because raw access was refused
};

struct DriveScanOptions {
  bool offerRepair = true;
  int pauseMs = 250;  // pause after each disk, so the window can show each step
  // Reports the wait window's text and progress (0..100).
  std::function<void(const std::string&, int)> report;
};

DriveScanResult ScanDrives(const CDiskDevices& devices, const DriveScanOptions& options);
