// SPDX-License-Identifier: GPL-3.0-or-later
// The system's disk service, UDisks2 (org.freedesktop.UDisks2 on the system bus), reached with
// sd-bus: what it knows of the block devices, which needs no password; a device opened on the
// user's behalf once polkit allows it; a partition table re-read. Calls are synchronous and may
// come from any thread; failures are results with the reason logged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One block device as the service lists it.
struct UDisksBlock {
  std::string device;      // the device node, /dev/sdb
  std::string objectPath;  // the service's object for it
  uint64_t sizeBytes = 0;
  bool readOnly = false;
  bool system = false;  // the service counts it as the system's (internal, not the user's own media)
  bool ignore = false;  // the service hides it from users
  bool partition = false;
  std::string usage, type;     // what is on the whole device: "filesystem" and "ext4", "crypto" and "crypto_LUKS"
  std::string partitionTable;  // "dos", "gpt"; "" when it holds none
  std::string backingFile;     // a loop device's file
  // Its drive (all empty for a loop device and others without one).
  std::string vendor, model, serial;
  std::string connectionBus;  // "usb", "sdio", "ieee1394"; "" when attached inside the machine
  bool removable = false;     // the drive can be unplugged or its media taken out
};

// Whether the service answers on the system bus (false also when the bus itself is missing).
bool UDisksAvailable();
// Every block device the service knows, ordered by object path; false (logged) when the service
// cannot be asked.
bool ListUDisksBlocks(std::vector<UDisksBlock>* blocks);

// What the service answered to an open.
enum class UDisksAnswer {
  Opened,
  NoService,        // no disk service on the bus
  NeedsPassword,    // polkit wants the user's password, and asking was not allowed (or nobody could ask)
  PasswordNotGiven,  // the user dismissed the password prompt
  Refused,          // polkit said no (a wrong password, or a rule)
  Failed            // the service tried and the open failed (error)
};
struct UDisksOpenResult {
  int fd = -1;  // ours to close (close-on-exec)
  UDisksAnswer answer = UDisksAnswer::Failed;
  int error = 0;        // an errno value: EACCES for the refusals, the open's own for Failed
  std::string message;  // the service's text
};
// Opens device through the service, for reading (access AccessRead), writing or both, with extra
// open flags (O_EXCL, O_DIRECT). ask: polkit may ask the user (through the agent registered for
// this process or its session); otherwise a password needed is NeedsPassword at once.
UDisksOpenResult UDisksOpenDevice(const std::string& device, unsigned access, int flags, bool ask);
// Has the kernel re-read the device's partition table and udev its partitions; false (logged) on failure.
bool UDisksRescan(const std::string& device);
