// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/SameDisk.h"

#include "app/Language.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <utility>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace fs = std::filesystem;

namespace {

// The two disk kinds stay apart because two different image files on one disk do not overwrite
// each other, while an image and the disk beneath it do.
enum class Kind { File, Disk, DiskUnderFile };

struct Identity {
  Kind kind;
  unsigned long long a, b;  // device and inode of a file; major and minor of a whole disk
  // The set needs an order over all three fields. It also puts File first, so SharesStorage tries
  // the same-file reason before the others.
  bool operator<(const Identity& o) const { return std::tie(kind, a, b) < std::tie(o.kind, o.a, o.b); }
};

// Gives "" when the file is missing or empty, which callers take as having no value.
std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The whole disk's sysfs folder for a block device number (a partition's parent); empty if none.
fs::path WholeDiskFolder(dev_t device, const std::string& sysfsRoot) {
  std::error_code ec;
  // The link resolves to the device's real folder. A partition's folder lies inside its disk's and
  // holds a file named partition, so sda1 leads to sda and all partitions of a disk get one
  // identity.
  fs::path folder = fs::canonical(
      fs::path(sysfsRoot) / "dev/block" / (std::to_string(major(device)) + ":" + std::to_string(minor(device))), ec);
  if (ec) return {};
  if (fs::exists(folder / "partition")) folder = folder.parent_path();
  return folder;
}

bool DevOf(const fs::path& folder, unsigned long long* major, unsigned long long* minor) {
  // The dev file holds text such as 8:0; both numbers must parse, or the caller ignores the result
  // or uses a fallback.
  return sscanf(FirstLine(folder / "dev").c_str(), "%llu:%llu", major, minor) == 2;
}

void AddFile(std::set<Identity>& ids, const struct stat& st, const std::string& sysfsRoot) {
  ids.insert({Kind::File, static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)});
  // The disk under the file system that holds the file.
  fs::path disk = WholeDiskFolder(st.st_dev, sysfsRoot);
  unsigned long long major = 0, minor = 0;
  if (!disk.empty() && DevOf(disk, &major, &minor)) ids.insert({Kind::DiskUnderFile, major, minor});
}

std::set<Identity> IdentitiesOf(const std::string& path, const std::string& sysfsRoot) {
  std::set<Identity> ids;
  struct stat st {};
  // stat follows symlinks, so a link gets the identity of its target.
  if (stat(path.c_str(), &st) != 0) {
    // Not there yet: a new image file would live on the folder's file system.
    std::error_code ec;
    // Made absolute first, so that a bare name such as new.img has a parent folder. If that folder
    // does not exist either, the set stays empty and matches nothing.
    fs::path folder = fs::absolute(path, ec).parent_path();
    struct stat dir {};
    if (!ec && stat(folder.c_str(), &dir) == 0) {
      fs::path disk = WholeDiskFolder(dir.st_dev, sysfsRoot);
      unsigned long long major = 0, minor = 0;
      if (!disk.empty() && DevOf(disk, &major, &minor)) ids.insert({Kind::DiskUnderFile, major, minor});
    }
    return ids;
  }
  if (!S_ISBLK(st.st_mode)) {
    AddFile(ids, st, sysfsRoot);
    return ids;
  }
  fs::path disk = WholeDiskFolder(st.st_rdev, sysfsRoot);
  unsigned long long major = 0, minor = 0;
  // Without sysfs data the device's own numbers serve: the same device still matches itself, but a
  // partition is then not traced to its disk.
  if (disk.empty() || !DevOf(disk, &major, &minor)) {
    major = ::major(st.st_rdev);
    minor = ::minor(st.st_rdev);
  }
  ids.insert({Kind::Disk, major, minor});
  // A loop device writes the file behind it.
  std::string backing = disk.empty() ? "" : FirstLine(disk / "loop" / "backing_file");
  struct stat file {};
  // Adds the image and the disk beneath it, so a loop device matches its image file as well as the
  // disk that stores the image.
  if (!backing.empty() && stat(backing.c_str(), &file) == 0) AddFile(ids, file, sysfsRoot);
  return ids;
}

}  // namespace

bool SharesStorage(const std::string& a, const std::string& b, std::string* why, const std::string& sysfsRoot) {
  std::set<Identity> x = IdentitiesOf(a, sysfsRoot), y = IdentitiesOf(b, sysfsRoot);
  auto has = [](const std::set<Identity>& ids, Kind kind, unsigned long long p, unsigned long long q) {
    return ids.count({kind, p, q}) != 0;
  };
  for (const Identity& i : x) {
    const char* reason = nullptr;
    // The reasons are English (for the log); where they are shown they are translated.
    if (i.kind == Kind::File && has(y, Kind::File, i.a, i.b))
      // TRANSLATORS: why two disks given are one, in "SOURCE and DEST are the same disk (%s)".
      reason = N_("the same file");
    else if (i.kind == Kind::Disk && has(y, Kind::Disk, i.a, i.b))
      // TRANSLATORS: why two disks given are one, in "SOURCE and DEST are the same disk (%s)".
      reason = N_("the same disk");
    else if ((i.kind == Kind::Disk && has(y, Kind::DiskUnderFile, i.a, i.b)) ||
             (i.kind == Kind::DiskUnderFile && has(y, Kind::Disk, i.a, i.b)))
      // TRANSLATORS: why two disks given are one: the image file lies on a file system of the other disk.
      reason = N_("an image file on a file system of the disk");
    if (reason) {
      if (why) *why = reason;
      return true;
    }
  }
  return false;
}
