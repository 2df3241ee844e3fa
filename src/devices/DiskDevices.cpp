// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/DiskDevices.h"

#include "app/Language.h"
#include "app/RunLog.h"
#include "app/SizeText.h"
#include "devices/MountTable.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <fcntl.h>
#include <libudev.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Builds the list of disks a user can pick from, and the texts that describe them. A constructor
// runs Enumerate once: it collects names from the sysfs block folder, leaves out what is not
// offered, sorts the rest with KernelNameLess and fills one CDiskDevice for each. The details come
// from udev first, then the disk service, then sysfs, and a later source mostly fills only what is
// still empty. DescribeDrive later joins the fields of one device into a line of text.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Gives the first line only. A file that is missing or cannot be read gives "", so callers treat
// both as an attribute without a value.
std::string ReadAttribute(const fs::path& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// The attribute reads like "8:16". On false the two numbers may be unset, so callers look at them
// only after a true result.
bool ReadDev(const fs::path& dir, unsigned* major, unsigned* minor) {
  std::string dev = ReadAttribute(dir / "dev");
  return sscanf(dev.c_str(), "%u:%u", major, minor) == 2;
}

// The device numbers of the disk (and its partitions) that hold the running system's root.
bool HoldsRoot(const fs::path& diskDir, const std::vector<MountEntry>& mounts) {
  std::set<std::pair<unsigned, unsigned>> roots;
  for (const MountEntry& m : mounts)
    if (m.mountPoint == "/") roots.insert({m.major, m.minor});
  unsigned major, minor;
  // The disk itself is tested before its partitions, since a file system can lie on a whole disk
  // without a partition table.
  if (ReadDev(diskDir, &major, &minor) && roots.count({major, minor})) return true;
  std::error_code ec;
  // Partitions are subfolders that hold a "partition" attribute. With ec, a folder that cannot be
  // opened counts as empty instead of throwing.
  for (const auto& entry : fs::directory_iterator(diskDir, ec))
    if (fs::exists(entry.path() / "partition") && ReadDev(entry.path(), &major, &minor) && roots.count({major, minor}))
      return true;
  return false;
}

// Walks up from the disk's device folder to the USB device it hangs off, if any.
int32_t FindUsbSpeed(const fs::path& diskDir) {
  std::error_code ec;
  // The entry in the block folder is a link into the device tree. It must be resolved first, or
  // the walk would climb through the block folder and never meet the USB device.
  fs::path dir = fs::canonical(diskDir, ec);
  if (ec) return -1;
  for (; dir.has_parent_path() && dir != dir.parent_path(); dir = dir.parent_path()) {
    // A USB device (not one of its interfaces) carries "speed" and "devpath".
    if (!fs::exists(dir / "speed") || !fs::exists(dir / "devpath")) continue;
    int32_t code = UsbSpeedCode(Trim(ReadAttribute(dir / "speed")));
    // Read and logged as hexadecimal, so the digits stay as they are: "2.10" is logged as 02.10.
    // Both stay 0 when the text does not parse.
    unsigned high = 0, low = 0;
    sscanf(Trim(ReadAttribute(dir / "version")).c_str(), "%x.%x", &high, &low);
    std::string devpath = Trim(ReadAttribute(dir / "devpath"));
    // The port is the last part of the path: "1.4" gives 4. Without a dot, npos + 1 wraps to 0 and
    // the whole text is taken, so "2" gives 2.
    long port = atol(devpath.substr(devpath.find_last_of('.') + 1).c_str());
    LogPrintf("InstanceID=%s\n", dir.filename().c_str());
    LogPrintf("Found USB %02lx.%02lx device with speed %ld at port %ld\n", static_cast<unsigned long>(high),
              static_cast<unsigned long>(low), static_cast<long>(code), port);
    // The nearest USB device above the disk decides, so a hub further up does not count.
    return code;
  }
  LogPrintf("This is not a USB device\n");
  return -1;
}

// The serial number from a SCSI unit serial number page (0x80): a four-byte header, then the text.
std::string SerialFromVpdPage(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // This also covers a file that could not be read, and it makes the header bytes and substr(4)
  // below valid.
  if (page.size() < 4 || static_cast<unsigned char>(page[1]) != 0x80) return "";
  // The length is big-endian: 0x00 0x14 means 20 characters. If it is more than the page holds,
  // substr stops at the end.
  size_t length = (static_cast<unsigned char>(page[2]) << 8) | static_cast<unsigned char>(page[3]);
  return Trim(page.substr(4, length));
}

// Printable characters only: a serial is shown in lists and must not carry control characters.
std::string Printable(const std::string& text) {
  std::string clean;
  // The space (0x20) is dropped too, inside the text as well: "AB 12" becomes "AB12".
  for (unsigned char c : text)
    if (c > 0x20 && c < 0x7F) clean += static_cast<char>(c);
  return clean;
}

}  // namespace

std::string UsbSpeedText(int32_t speed) {
  switch (speed) {
    case 0:
      return "USB 1.0";
    case 1:
      return "USB 1.1";
    case 2:
      return "USB 2.0";
    default:
      return speed >= 3 ? "USB 3" : "";
  }
}

std::string DescribeDrive(const CDiskDevice& device) {
  std::vector<std::string> parts = {device.DevicePath};
  std::string model = device.FriendlyName == "<unknown>" ? "" : device.FriendlyName;
  // The kernel names every SATA disk's vendor "ATA": the model follows it.
  if (StartsWith(model, "ATA ")) model = model.substr(4);
  if (device.Bus == "loop")
    // TRANSLATORS: a disk made of a file; its path follows.
    parts.push_back(device.BackingFile.empty() ? std::string(Tr("loop device"))
                                               : Format(Tr("loop device of %s"), device.BackingFile.c_str()));
  else if (!model.empty())
    parts.push_back(model);
  // sysfs counts a disk's size in units of 512 bytes, whatever its real sector size.
  parts.push_back(FormatBytes(device.SizeSectors * 512));
  if (!device.Serial.empty())
    // TRANSLATORS: the last characters of the disk's serial number follow.
    parts.push_back(Format(Tr("serial ending %s"),
                           device.Serial.substr(device.Serial.size() > 4 ? device.Serial.size() - 4 : 0).c_str()));
  // A known USB speed says more than the bus name, so it takes its place; a loop device was
  // already named as such above.
  if (device.UsbSpeed >= 0)
    parts.push_back(UsbSpeedText(device.UsbSpeed));
  else if (device.Bus != "loop" && !device.Bus.empty())
    parts.push_back(device.Bus);
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

bool KernelNameLess(const std::string& a, const std::string& b) {
  // Same prefix letters: shorter names first (sdz before sdaa), then digit runs by value.
  auto letters = [](const std::string& s) {
    size_t n = 0;
    while (n < s.size() && isalpha(static_cast<unsigned char>(s[n]))) ++n;
    return n;
  };
  size_t la = letters(a), lb = letters(b);
  // For sd names the number of letters decides first: sdz has 3 and sdaa has 4, so sdz comes first
  // although 'z' is greater than 'a'. With equal counts the comparison below decides.
  if (la != lb && a.compare(0, 2, b, 0, 2) == 0 && StartsWith(a, "sd")) return la < lb;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    bool da = isdigit(static_cast<unsigned char>(a[i])), db = isdigit(static_cast<unsigned char>(b[j]));
    if (da && db) {
      size_t ei = i, ej = j;
      while (ei < a.size() && isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      // Whole digit runs are compared as numbers, so loop2 comes before loop10 (2 < 10), where a
      // comparison by character would put '1' first.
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
  // One name has ended: the one with less left comes first. Equal names give false, which
  // std::sort needs from its ordering.
  return a.size() - i < b.size() - j;
}

int32_t UsbSpeedCode(const std::string& speed) {
  // atof gives 0 for a text that is no number, which ends as -1 below. Examples: 1.5 gives 0, 12
  // gives 1, 480 gives 2, 5000 gives 3.
  double mbits = atof(speed.c_str());
  if (speed.empty() || mbits <= 0) return -1;
  if (mbits < 2) return 0;
  if (mbits < 100) return 1;
  if (mbits < 1000) return 2;
  return 3;
}

std::string CleanFriendlyName(const std::string& vendor, const std::string& model) {
  std::string joined = Trim(vendor);
  std::string m = Trim(model);
  if (!joined.empty() && !m.empty()) joined += " ";
  joined += m;
  std::string clean;
  for (size_t i = 0; i < joined.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(joined[i]);
    if (c < 0x20 || c == 0x7F) continue;
    // U+202A..U+202E and U+2066..U+2069 would turn the text around in a list.
    if (c == 0xE2 && i + 2 < joined.size()) {
      // In UTF-8 these characters are E2 80 AA to E2 80 AE and E2 81 A6 to E2 81 A9. The added 2
      // and the loop's own step skip all three bytes; other characters that start with E2 are
      // kept.
      unsigned char c1 = static_cast<unsigned char>(joined[i + 1]), c2 = static_cast<unsigned char>(joined[i + 2]);
      if ((c1 == 0x80 && c2 >= 0xAA && c2 <= 0xAE) || (c1 == 0x81 && c2 >= 0xA6 && c2 <= 0xA9)) {
        i += 2;
        continue;
      }
    }
    clean += static_cast<char>(c);
  }
  // Trimmed again, because a removed character may have hidden a space at either end.
  clean = Trim(clean);
  return clean.empty() ? "<unknown>" : clean;
}

std::map<std::string, std::string> ReadUdevProperties(unsigned major, unsigned minor) {
  std::map<std::string, std::string> properties;
  udev* context = udev_new();
  if (!context) return properties;
  udev_device* device = udev_device_new_from_devnum(context, 'b', makedev(major, minor));
  if (device) {
    // The texts belong to the device, so they are copied into the map before the device is
    // released.
    for (udev_list_entry* e = udev_device_get_properties_list_entry(device); e; e = udev_list_entry_get_next(e))
      if (udev_list_entry_get_name(e) && udev_list_entry_get_value(e))
        properties[udev_list_entry_get_name(e)] = udev_list_entry_get_value(e);
    udev_device_unref(device);
  }
  udev_unref(context);
  return properties;
}

CDiskDevices::CDiskDevices() { Enumerate(DiskDeviceSources{}); }

CDiskDevices::CDiskDevices(const DiskDeviceSources& sources) { Enumerate(sources); }

const CDiskDevice* CDiskDevices::AtPosition(int32_t position) const {
  for (const auto& d : m_devices)
    if (d->ListPosition == position) return d.get();
  return nullptr;
}

void CDiskDevices::Enumerate(const DiskDeviceSources& sources) {
  LogPrintf("CDiskDevices Start..\n");
  std::vector<std::string> physical, loops;
  std::vector<MountEntry> mounts = ReadMountTable();
  std::error_code ec;
  fs::path blockDir = fs::path(sources.sysfsRoot) / "block";
  for (const auto& entry : fs::directory_iterator(blockDir, ec)) {
    std::string name = entry.path().filename().string();
    // These are matched by prefix, so ram0 or md127 are left out here and take up no position in
    // the list.
    if (StartsWith(name, "ram") || StartsWith(name, "zram") || StartsWith(name, "dm-") || StartsWith(name, "md") ||
        StartsWith(name, "sr") || Trim(ReadAttribute(entry.path() / "device" / "type")) == "5")
      continue;
    if (StartsWith(name, "loop")) {
      // A loop device without a backing file has nothing attached to it.
      if (Trim(ReadAttribute(entry.path() / "loop" / "backing_file")).empty()) continue;
      loops.push_back(name);
    } else if (HoldsRoot(entry.path(), mounts)) {
      LogPrintf("%s holds the running system; left out\n", name.c_str());
    } else {
      physical.push_back(name);
    }
  }
  std::sort(physical.begin(), physical.end(), KernelNameLess);
  std::sort(loops.begin(), loops.end(), KernelNameLess);
  // Loop devices come after all other disks, so attaching one does not change the numbers of the
  // physical disks.
  physical.insert(physical.end(), loops.begin(), loops.end());

  // What the disk service knows: model, serial and bus where udev keeps no record of them.
  std::vector<UDisksBlock> serviceBlocks;
  // A given function always wins. The service is asked only when the root is exactly "/sys", so
  // that a fake tree is not mixed with the disks of the real machine.
  if (sources.udisksBlocks)
    serviceBlocks = sources.udisksBlocks();
  else if (sources.sysfsRoot == "/sys" && UDisksAvailable())
    ListUDisksBlocks(&serviceBlocks);
  for (size_t position = 0; position < physical.size(); ++position) {
    const std::string& name = physical[position];
    fs::path dir = blockDir / name;
    auto device = std::make_unique<CDiskDevice>();
    device->KernelName = name;
    device->ListPosition = static_cast<int32_t>(position);
    device->SizeSectors = strtoull(ReadAttribute(dir / "size").c_str(), nullptr, 10);
    std::string vendor, model, bus;
    unsigned major = 0, minor = 0;
    // Without device numbers udev cannot be asked, and the fields stay empty for the sources
    // below. A property that is not there reads as "" too.
    if (ReadDev(dir, &major, &minor)) {
      auto properties = sources.udevProperties ? sources.udevProperties(major, minor) : ReadUdevProperties(major, minor);
      vendor = properties["ID_VENDOR"];
      model = properties["ID_MODEL"];
      device->Serial = Printable(properties["ID_SERIAL_SHORT"]);
      bus = properties["ID_BUS"];
      device->PartitionTable = properties["ID_PART_TABLE_TYPE"];
    }
    const UDisksBlock* known = nullptr;
    for (const UDisksBlock& b : serviceBlocks)
      if (b.device == "/dev/" + name) known = &b;
    if (known) {
      // Vendor and model are replaced only as a pair, so a name never joins the vendor from one
      // source with the model from another.
      if (vendor.empty() && model.empty()) {
        vendor = known->vendor;
        model = known->model;
      }
      if (device->Serial.empty()) device->Serial = Printable(known->serial);
      if (bus.empty()) bus = known->connectionBus;
      device->Removable = known->removable;
      if (device->PartitionTable.empty()) device->PartitionTable = known->partitionTable;
    }
    // Either source is enough: a "1" in sysfs counts even when the service says no.
    device->Removable = device->Removable || Trim(ReadAttribute(dir / "removable")) == "1";
    if (device->Serial.empty()) device->Serial = Printable(Trim(ReadAttribute(dir / "device" / "serial")));
    if (device->Serial.empty()) device->Serial = Printable(SerialFromVpdPage(dir / "device" / "vpd_pg80"));
    if (vendor.empty() && model.empty()) {
      vendor = ReadAttribute(dir / "device" / "vendor");
      model = ReadAttribute(dir / "device" / "model");
    }
    device->FriendlyName = CleanFriendlyName(vendor, model);
    LogPrintf("GetFriendlyName=%s\n", device->FriendlyName.c_str());
    device->DevicePath = (fs::path(sources.devRoot) / name).string();
    LogPrintf("VolumePath=%s\n", device->DevicePath.c_str());
    // Numbered from sysfs alone: opening every disk to number it would have udev re-probe each.
    device->DeviceNumber = static_cast<int32_t>(position);
    device->UsbSpeed = FindUsbSpeed(dir);
    std::error_code linkError;
    // The resolved path shows the controller the disk hangs off, with a part such as "/ata1" for
    // ATA. It is empty if it cannot be resolved, and then only udev or the service can tell the
    // bus.
    const std::string real = fs::canonical(dir, linkError).string();
    // The order matters: USB is tested before ATA, so a disk behind a USB adapter is shown as USB
    // even where its recorded bus is "ata". If nothing matches, Bus stays empty.
    if (StartsWith(name, "loop")) {
      device->Bus = "loop";
      device->BackingFile = Trim(ReadAttribute(dir / "loop" / "backing_file"));
    } else if (device->UsbSpeed >= 0 || bus == "usb") {
      device->Bus = "USB";
    } else if (StartsWith(name, "nvme")) {
      device->Bus = "NVMe";
    } else if (bus == "ata" || real.find("/ata") != std::string::npos) {
      device->Bus = "SATA";
    }
    m_devices.push_back(std::move(device));
  }
  LogPrintf("CDiskDevices End\n");
}
