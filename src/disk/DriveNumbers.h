// Drive numbers: the n-th whole disk of the system, in the order of the kernel's device names
// with loop devices after physical disks.
#pragma once

#include <string>
#include <vector>

// Whole disks under sysfsRoot/block that can hold a recorder disk (no ram, zram, optical,
// device-mapper or md devices, no loop device without a backing file), in drive-number order.
std::vector<std::string> ListWholeDiskNames(const std::string& sysfsRoot = "/sys");
// "/dev/<name>" of drive n; "" when there is no such drive.
std::string DevicePathOfDriveNumber(int number, const std::string& sysfsRoot = "/sys");
