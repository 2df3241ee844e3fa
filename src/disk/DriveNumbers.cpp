/*
 * Turns a drive number into a device path by listing the block devices in sysfs, filtering them
 * and sorting the names. Physical disks and loop devices are sorted apart and then joined, so a
 * number is simply an index into the joined list. Nothing is cached: each lookup lists the devices
 * again, so a number can mean another disk once one is added or removed.
 */
#include "disk/DriveNumbers.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Kernel name order: by length-insensitive natural order, so sdb comes before sdaa and loop2
// before loop10.
bool NaturalLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isdigit(static_cast<unsigned char>(a[i])) && isdigit(static_cast<unsigned char>(b[j]))) {
      size_t ei = i, ej = j;
      while (ei < a.size() && isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      // Digit runs compare by value: loop2 and loop10 agree up to the digits, then 2 is less than
      // 10.
      unsigned long long x = std::stoull(a.substr(i, ei - i)), y = std::stoull(b.substr(j, ej - j));
      if (x != y) return x < y;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i;
    ++j;
  }
  // One name has run out here, so the one with less left goes first.
  return a.size() - i < b.size() - j;
}

// The natural order alone would put sdaa before sdb, because a is less than b.
bool NameLess(const std::string& a, const std::string& b) {
  // sdz before sdaa: shorter names first among the same prefix family.
  if (a.size() != b.size() && StartsWith(a, "sd") && StartsWith(b, "sd")) return a.size() < b.size();
  return NaturalLess(a, b);
}

}  // namespace

std::vector<std::string> ListWholeDiskNames(const std::string& sysfsRoot) {
  std::vector<std::string> physical, loops;
  std::error_code ec;
  // With ec given, a folder that cannot be opened yields an empty list instead of an exception.
  for (const auto& entry : fs::directory_iterator(sysfsRoot + "/block", ec)) {
    std::string name = entry.path().filename().string();
    if (StartsWith(name, "ram") || StartsWith(name, "zram") || StartsWith(name, "dm-") || StartsWith(name, "md") ||
        StartsWith(name, "sr"))
      continue;
    if (StartsWith(name, "loop")) {
      std::error_code e2;
      if (!fs::exists(entry.path() / "loop" / "backing_file", e2)) continue;
      loops.push_back(name);
    } else {
      physical.push_back(name);
    }
  }
  std::sort(physical.begin(), physical.end(), NameLess);
  std::sort(loops.begin(), loops.end(), NameLess);
  physical.insert(physical.end(), loops.begin(), loops.end());
  return physical;
}

std::string DevicePathOfDriveNumber(int number, const std::string& sysfsRoot) {
  std::vector<std::string> names = ListWholeDiskNames(sysfsRoot);
  if (number < 0 || static_cast<size_t>(number) >= names.size()) return "";
  return "/dev/" + names[static_cast<size_t>(number)];
}
