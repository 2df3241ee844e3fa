// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/DiskNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>

namespace {

// A missing, unreadable or empty attribute gives "", so a caller can simply try the next name;
// trailing padding is cut.
std::string ReadSysfsLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return "";
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

// Device and inode number alone could recur once a file is deleted and its inode reused; the birth
// time tells the two apart. Links are followed.
std::string FileIdentity(const std::string& path) {
  struct statx sx {};
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_BTIME, &sx) != 0) return "";
  // In nanoseconds: 5 s and 7 ns give 5000000007. Stays 0 where the file system reports no birth
  // time.
  uint64_t born = (sx.stx_mask & STATX_BTIME) ? uint64_t(sx.stx_btime.tv_sec) * 1000000000u + sx.stx_btime.tv_nsec : 0;
  char text[96];
  snprintf(text, sizeof text, "%" PRIx64 "-%" PRIu64 "-%" PRIu64,
           static_cast<uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)), static_cast<uint64_t>(sx.stx_ino), born);
  return text;
}

std::string BlockDiskSerial(dev_t rdev, std::string* start) {
  char base[64];
  snprintf(base, sizeof base, "/sys/dev/block/%u:%u/", major(rdev), minor(rdev));
  std::string dir = base;
  *start = ReadSysfsLine(dir + "start");
  // The kernel resolves ".." from the link's target, so it reaches the parent disk's folder.
  if (!start->empty()) dir += "../";  // a partition: the serial belongs to its disk
  // The first non-empty value wins, so reordering the names can change a disk's result.
  for (const char* name : {"wwid", "device/wwid", "serial", "device/serial"}) {
    std::string value = ReadSysfsLine(dir + name);
    if (!value.empty()) return value;
  }
  std::string backing = ReadSysfsLine(dir + "loop/backing_file");
  if (!backing.empty()) {
    std::string file = FileIdentity(backing);
    if (!file.empty()) return "loop-" + file;
  }
  return "";
}
