// SPDX-License-Identifier: GPL-3.0-or-later
// The PC's disks: a stable number for each, a name a user recognises (model, serial, bus), and the
// speed of the USB link of those attached by USB, read from sysfs, udev's records and the disk
// service (UDisks2) where they have any. No disk is opened to list it, and nothing here needs a
// password: only the disks a user then chooses are opened.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "disk/UDisksClient.h"

class CDiskDevice {
 public:
  virtual ~CDiskDevice() = default;
  int32_t DeviceNumber = -1;   // drive number: the place in kernel name order
  std::string FriendlyName;    // vendor and model, or "<unknown>"
  std::string DevicePath;      // the device node, e.g. /dev/sdb
  int32_t UsbSpeed = -1;       // 0 low, 1 full, 2 high, 3 super speed; -1 not USB
  std::string KernelName;      // sdb, loop3
  int32_t ListPosition = -1;   // place in drive-number order
  uint64_t SizeSectors = 0;    // from sysfs "size"
  std::string Serial;          // the disk's (or its USB adapter's) serial number; "" when none is known
  std::string Bus;             // "USB", "SATA", "NVMe", "loop", or "" when not known
  std::string BackingFile;     // a loop device's file
  bool Removable = false;      // the drive can be unplugged or its media taken out
  std::string PartitionTable;  // "dos", "gpt" as udev or the disk service saw it; "" when none or not known
};

// The text that names a disk wherever a user picks one (the drive lists, `drives`): its device
// path, model, size, the last digits of its serial and its bus, e.g. "/dev/sdb, WDC WD5000AAKX,
// 500 GB, serial ending 4821, USB 2.0". Parts that are not known are left out.
std::string DescribeDrive(const CDiskDevice& device);
// "USB 1.0", "USB 1.1", "USB 2.0", "USB 3" for a UsbSpeed code; "" for -1.
std::string UsbSpeedText(int32_t speed);

// Where the enumeration looks; tests point it at a fake tree.
struct DiskDeviceSources {
  std::string sysfsRoot = "/sys";
  std::string devRoot = "/dev";
  // udev properties of a block device (major, minor); empty where udev recorded nothing.
  std::function<std::map<std::string, std::string>(unsigned, unsigned)> udevProperties;
  // What the disk service knows of the block devices; empty: the service itself for the real
  // /sys, nothing for a fake tree.
  std::function<std::vector<UDisksBlock>()> udisksBlocks;
};

// Reads udev's properties through libudev.
std::map<std::string, std::string> ReadUdevProperties(unsigned major, unsigned minor);

class CDiskDevices {
 public:
  CDiskDevices();  // the system's disks
  explicit CDiskDevices(const DiskDeviceSources& sources);
  size_t GetCount() const { return m_devices.size(); }
  const CDiskDevice& operator[](size_t i) const { return *m_devices[i]; }
  // The entry at a place in drive-number order; nullptr when none.
  const CDiskDevice* AtPosition(int32_t position) const;

 private:
  void Enumerate(const DiskDeviceSources& sources);
  std::vector<std::unique_ptr<CDiskDevice>> m_devices;
};

// Vendor and model joined, trimmed, with control and bidirectional-override characters removed;
// "<unknown>" when nothing is left.
std::string CleanFriendlyName(const std::string& vendor, const std::string& model);
// USB speed code for a sysfs "speed" value in Mbit/s ("480"); -1 when unknown.
int32_t UsbSpeedCode(const std::string& speed);
// Kernel device name order: sda before sdb before sdaa, loop2 before loop10.
bool KernelNameLess(const std::string& a, const std::string& b);
