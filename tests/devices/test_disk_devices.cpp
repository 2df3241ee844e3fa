// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: "drive 1" meaning different disks, a ram disk or the system disk offered as a recorder
// disk, a slow USB link not reported, or a crafted device name garbling the list.
#include "app/RunLog.h"
#include "devices/DiskDevices.h"
#include "devices/MountTable.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/inotify.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A folder laid out like /sys: devices under devices/, links under block/.
class FakeSysfs {
 public:
  // Adds a disk whose device folder is below parentPath (relative to devices/).
  fs::path AddDisk(const std::string& name, const std::string& parentPath, const std::string& dev,
                   const std::string& vendor = "", const std::string& model = "") {
    // The folder goes below parentPath so that a disk can sit under a folder that UsbDevice
    // filled. The returned path lets a test add files such as a partition, "removable" or a loop's
    // backing file before the list is built.
    fs::path dir = m_root.path() + "/devices/" + parentPath + "/block/" + name;
    fs::create_directories(dir / "device");
    Write(dir / "dev", dev + "\n");
    // In sectors of 512 bytes: 312581808 * 512 = 160041885696 bytes, which DescribeDrive shows as
    // "160 GB". A test that needs another size writes this file again.
    Write(dir / "size", "312581808\n");
    // An empty vendor or model leaves the file out altogether, which is how a test gets a disk
    // that sysfs cannot name.
    if (!vendor.empty()) Write(dir / "device" / "vendor", vendor + "\n");
    if (!model.empty()) Write(dir / "device" / "model", model + "\n");
    // Made here and not in advance, so a tree without disks has no block folder at all; the
    // empty-list test runs on that. Later calls find the folder and leave it as it is.
    fs::create_directories(m_root.path() + "/block");
    // create_symlink throws if the link exists, so each disk name can be added once per tree.
    fs::create_symlink(dir, m_root.path() + "/block/" + name);
    return dir;
  }
  // Marks a folder below devices/ as a USB device.
  void UsbDevice(const std::string& path, const std::string& speed, const std::string& version,
                 const std::string& devpath) {
    // To have a disk found behind this device, pass AddDisk a parentPath that begins with the same
    // path.
    fs::path dir = m_root.path() + "/devices/" + path;
    fs::create_directories(dir);
    Write(dir / "speed", speed + "\n");
    Write(dir / "version", version + "\n");
    Write(dir / "devpath", devpath + "\n");
  }
  static void Write(const fs::path& p, const std::string& text) { WriteFileBytes(p, 0, text.data(), text.size()); }
  std::string root() const { return m_root.path(); }

 private:
  TempDir m_root;
};

// The udev argument is keyed by "major:minor", the text AddDisk writes to the "dev" file: the
// entry "8:16" belongs to the disk added with dev "8:16".
DiskDeviceSources Sources(const FakeSysfs& sys, std::map<std::string, std::map<std::string, std::string>> udev = {}) {
  DiskDeviceSources s;
  s.sysfsRoot = sys.root();
  s.devRoot = "/fake-dev";
  // The map is captured by value, since the function is called after Sources has returned.
  s.udevProperties = [udev](unsigned major, unsigned minor) {
    auto it = udev.find(std::to_string(major) + ":" + std::to_string(minor));
    // A disk without a record gets an empty map, not an error, so its details have to come from
    // elsewhere.
    return it == udev.end() ? std::map<std::string, std::string>{} : it->second;
  };
  return s;
}

TEST(DiskDevices, NoDisksGiveAnEmptyListAndTwoLogLines) {
  TempDir log;
  // The log is opened before the list is constructed because the constructor does the listing and
  // writes the lines checked below.
  OpenRunLogIn(log.path());
  FakeSysfs sys;
  CDiskDevices devices(Sources(sys));
  CloseRunLog();
  EXPECT_EQ(devices.GetCount(), 0u);
  EXPECT_EQ(ReadWholeFile(log.file("Zarmo.log")), "CDiskDevices Start..\nCDiskDevices End\n");
}

TEST(DiskDevices, OrderNamesAndExclusions) {
  // Device 8:1 is mounted on "/", the number given to sda1 below; that partition is what ties the
  // root file system to sda. It must be set before the list is built.
  SetMountInfoForTesting("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
  FakeSysfs sys;
  const std::string pci = "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0";
  // sdc is added before sdb, so the expected order cannot come from the order of creation. The
  // padding spaces must go: the name becomes "ATA WDC WD10EZEX".
  sys.AddDisk("sdc", pci + "c", "8:32", "ATA     ", "WDC WD10EZEX    ");
  sys.AddDisk("sdb", pci + "b", "8:16", "", "");
  fs::path root = sys.AddDisk("sda", pci + "a", "8:0", "ATA", "SYSTEM");
  fs::create_directories(root / "sda1");
  FakeSysfs::Write(root / "sda1" / "partition", "1\n");
  FakeSysfs::Write(root / "sda1" / "dev", "8:1\n");
  sys.AddDisk("ram0", "virtual", "1:0");
  sys.AddDisk("sr0", pci + "r", "11:0", "HL-DT-ST", "DVD");
  // A loop device counts as attached through its backing file; loop10 has one and is listed.
  fs::path loop = sys.AddDisk("loop10", "virtual", "7:10");
  fs::create_directories(loop / "loop");
  FakeSysfs::Write(loop / "loop" / "backing_file", "/images/a.xtv\n");
  sys.AddDisk("loop2", "virtual", "7:2");  // no backing file: not attached
  // The non-printing bytes in the vendor and the control byte in the model must vanish, leaving
  // "Evil Disk".
  sys.AddDisk("sdaa", pci + "aa", "65:160", "Evil\xE2\x80\xAE", "Disk\x07 ");
  sys.AddDisk("sdd", pci + "d", "8:48", "", "locked");

  CDiskDevices devices(Sources(sys, {{"8:16", {{"ID_VENDOR", "Seagate"}, {"ID_MODEL", "Expansion"}}}}));
  // Reset before the first ASSERT, which would leave the test on failure and let the made-up
  // mounts reach later tests.
  SetMountInfoForTesting("");
  // Nine disks were added; sda, ram0, sr0 and the unattached loop2 drop out.
  ASSERT_EQ(devices.GetCount(), 5u);
  // sda holds the root file system; the others are numbered in kernel name order.
  EXPECT_EQ(devices[0].KernelName, "sdb");
  // Numbers start at 0 and run without gaps over the listed disks; an excluded disk uses up none.
  EXPECT_EQ(devices[0].DeviceNumber, 0);
  EXPECT_EQ(devices[0].FriendlyName, "Seagate Expansion");
  EXPECT_EQ(devices[0].DevicePath, "/fake-dev/sdb");
  EXPECT_EQ(devices[1].KernelName, "sdc");
  EXPECT_EQ(devices[1].FriendlyName, "ATA WDC WD10EZEX");
  EXPECT_EQ(devices[2].KernelName, "sdd");
  EXPECT_EQ(devices[2].DeviceNumber, 2);
  EXPECT_EQ(devices[3].KernelName, "sdaa");
  EXPECT_EQ(devices[3].DeviceNumber, 3);
  EXPECT_EQ(devices[3].FriendlyName, "Evil Disk");
  // Loop devices come after the other disks here, although KernelNameLess alone sorts "loop"
  // before "sd".
  EXPECT_EQ(devices[4].KernelName, "loop10");
  EXPECT_EQ(devices[4].DeviceNumber, 4);
  EXPECT_EQ(devices[4].FriendlyName, "<unknown>");
  EXPECT_EQ(devices.AtPosition(2)->KernelName, "sdd");
  // Positions count from 0, so with five disks 5 is the first one past the end.
  EXPECT_EQ(devices.AtPosition(5), nullptr);
  EXPECT_EQ(devices[0].SizeSectors, 312581808u);
}

// Listing the disks opens none of them: an open for writing makes udev probe the disk again, and
// a fault there could write anywhere. The nodes here are files watched for any open.
TEST(DiskDevices, ListingOpensNoDisk) {
  FakeSysfs sys;
  TempDir dev;
  const std::string pci = "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0";
  for (const char* name : {"sdb", "sdc"}) {
    sys.AddDisk(name, pci + name, std::string(name) == "sdb" ? "8:16" : "8:32", "ATA", "Disk");
    FakeSysfs::Write(dev.file(name), "not a disk");
  }
  // Non-blocking, so that the read at the end returns at once when nothing happened instead of
  // waiting for an event.
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // The watch starts after the node files are written, so the test's own opens are not counted.
  // Watching the folder covers the files in it.
  ASSERT_GE(inotify_add_watch(watch, dev.path().c_str(), IN_OPEN | IN_ACCESS | IN_MODIFY), 0);
  DiskDeviceSources sources = Sources(sys);
  sources.devRoot = dev.path();
  CDiskDevices devices(sources);
  ASSERT_EQ(devices.GetCount(), 2u);
  EXPECT_EQ(devices[0].DeviceNumber, 0);
  EXPECT_EQ(devices[1].DeviceNumber, 1);
  EXPECT_EQ(devices[1].DevicePath, dev.file("sdc"));
  // The buffer must hold at least one event with its file name: read also fails when it is too
  // small, and the check below would then pass for the wrong reason.
  char events[4096];
  EXPECT_LT(read(watch, events, sizeof events), 0) << "a disk node was opened";
  close(watch);
}

TEST(DiskDevices, UsbSpeedsFromTheParentDevice) {
  TempDir log;
  OpenRunLogIn(log.path());
  FakeSysfs sys;
  const std::string high = "pci0000:00/0000:00:14.0/usb1/1-2";
  // A device behind a hub: 3-1 has no speed file here, so the values must come from 3-1.4. Its
  // devpath "1.4" is logged as port 4, the last part.
  const std::string full = "pci0000:00/0000:00:14.0/usb3/3-1/3-1.4";
  sys.UsbDevice(high, "480", " 2.00", "2");
  sys.UsbDevice(full, "12", " 2.10", "1.4");
  // The disk lies several folders below the USB device, under an interface folder without a speed
  // file, so the search has to climb.
  sys.AddDisk("sdb", high + "/1-2:1.0/host6/target6:0:0/6:0:0:0", "8:16", "JMicron", "Generic");
  sys.AddDisk("sdc", full + "/3-1.4:1.0/host7/target7:0:0/7:0:0:0", "8:32", "JMicron", "Generic");
  sys.AddDisk("sde", "pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0", "8:64", "ATA", "Internal");
  CDiskDevices devices(Sources(sys));
  CloseRunLog();
  ASSERT_EQ(devices.GetCount(), 3u);
  EXPECT_EQ(devices[0].UsbSpeed, 2);
  EXPECT_EQ(devices[1].UsbSpeed, 1);
  // No folder above sde carries USB files, which gives -1 and the "not a USB device" log line.
  EXPECT_EQ(devices[2].UsbSpeed, -1);
  std::string text = ReadWholeFile(log.file("Zarmo.log"));
  EXPECT_NE(text.find("Found USB 02.00 device with speed 2 at port 2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Found USB 02.10 device with speed 1 at port 4\n"), std::string::npos) << text;
  EXPECT_NE(text.find("GetFriendlyName=ATA Internal\nVolumePath=/fake-dev/sde\nThis is not a USB device\n"),
            std::string::npos)
      << text;
}

// A user tells disks apart by model and serial; udev's records come first, the disk service fills
// in what udev has not (as for disks udev never saw), sysfs the rest.
TEST(DiskDevices, ModelSerialRemovableAndTableFromUdevTheServiceOrSysfs) {
  FakeSysfs sys;
  const std::string usb = "pci0000:00/0000:00:14.0/usb1/1-2";
  sys.UsbDevice(usb, "5000", " 3.00", "2");
  sys.AddDisk("sdb", usb + "/1-2:1.0/host6/target6:0:0/6:0:0:0", "8:16", "JMicron", "Generic");
  fs::path sdc = sys.AddDisk("sdc", "pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0/1:0:0:0", "8:32", "ATA", "X");
  FakeSysfs::Write(sdc / "removable", "1\n");
  fs::path nvme = sys.AddDisk("nvme0n1", "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0", "259:0", "", "");
  FakeSysfs::Write(nvme / "device" / "serial", "  S4EWNX0R123456  \n");
  DiskDeviceSources sources = Sources(sys, {{"8:16",
                                             {{"ID_VENDOR", "WD"},
                                              {"ID_MODEL", "Elements"},
                                              {"ID_SERIAL_SHORT", "575833314131"},
                                              {"ID_BUS", "usb"},
                                              {"ID_PART_TABLE_TYPE", "dos"}}}});
  // The service names disks under /dev while devRoot is /fake-dev, so its records cannot be
  // matched by the full DevicePath.
  sources.udisksBlocks = [] {
    UDisksBlock sdb, sdc;
    sdb.device = "/dev/sdb";
    // udev already has a serial for sdb, so this one must lose.
    sdb.serial = "not this one";
    sdb.removable = true;
    sdc.device = "/dev/sdc";
    sdc.vendor = "Samsung";
    sdc.model = "SSD 870";
    // The control byte and the space are both dropped, giving "S5Y1NX0T987".
    sdc.serial = "S5Y1NX0T\x07 987";
    sdc.connectionBus = "";
    sdc.partitionTable = "gpt";
    return std::vector<UDisksBlock>{sdb, sdc};
  };
  CDiskDevices devices(sources);
  ASSERT_EQ(devices.GetCount(), 3u);
  struct Expected {
    const char* name;
    const char* friendly;
    const char* serial;
    const char* bus;
    bool removable;
    const char* table;
  };
  // Listed in the expected device order, nvme before sd, because the loop compares by index.
  const Expected expected[] = {{"nvme0n1", "<unknown>", "S4EWNX0R123456", "NVMe", false, ""},
                               {"sdb", "WD Elements", "575833314131", "USB", true, "dos"},
                               {"sdc", "Samsung SSD 870", "S5Y1NX0T987", "SATA", true, "gpt"}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(devices[i].KernelName, expected[i].name);
    EXPECT_EQ(devices[i].FriendlyName, expected[i].friendly);
    EXPECT_EQ(devices[i].Serial, expected[i].serial);
    EXPECT_EQ(devices[i].Bus, expected[i].bus);
    EXPECT_EQ(devices[i].Removable, expected[i].removable);
    EXPECT_EQ(devices[i].PartitionTable, expected[i].table);
  }
}

TEST(DiskDevices, SpeedCodesAndNameOrder) {
  EXPECT_EQ(UsbSpeedCode("1.5"), 0);
  EXPECT_EQ(UsbSpeedCode("12"), 1);
  EXPECT_EQ(UsbSpeedCode("480"), 2);
  EXPECT_EQ(UsbSpeedCode("5000"), 3);
  // Everything from 5000 up shares code 3; text that is no speed gives -1, as for a disk that is
  // not on USB.
  EXPECT_EQ(UsbSpeedCode("20000"), 3);
  EXPECT_EQ(UsbSpeedCode(""), -1);
  EXPECT_EQ(UsbSpeedCode("unknown"), -1);
  std::vector<std::string> names = {"sdaa", "loop10", "sdb", "nvme1n1", "sda", "nvme0n1", "loop2", "sdz"};
  // Digits compare as numbers, so loop2 precedes loop10, and shorter letter runs come first, so
  // sdz precedes sdaa. Plain string order would reverse both pairs.
  std::sort(names.begin(), names.end(), KernelNameLess);
  EXPECT_EQ(names, (std::vector<std::string>{"loop2", "loop10", "nvme0n1", "nvme1n1", "sda", "sdb", "sdz", "sdaa"}));
}

// The text a user picks a disk by: path, model, size, the serial's last digits and the bus, read
// from udev where it kept them, else from sysfs (a SCSI serial page behind a SATA or USB bridge).
TEST(DiskDevices, DescriptionsNameThePathModelSizeSerialAndBus) {
  FakeSysfs sys;
  const std::string usb = "pci0000:00/0000:00:14.0/usb2/2-1";
  sys.UsbDevice(usb, "5000", " 3.20", "1");
  fs::path sdb = sys.AddDisk("sdb", usb + "/2-1:1.0/host6/target6:0:0/6:0:0:0", "8:16", "WDC", "WD5000AAKX");
  // The description leaves out the vendor "ATA" and shows only "ST3160815AS", while FriendlyName
  // keeps it.
  fs::path sdc = sys.AddDisk("sdc", "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0", "8:32", "ATA",
                             "ST3160815AS");
  // A unit serial number page: header 00 80 00 0c, then the serial padded with spaces.
  const std::string page = std::string("\x00\x80\x00\x0c", 4) + "  5RA19Q5Z\x07  ";
  // The four header bytes, the padding and the control byte must not reach the serial; what
  // remains is 5RA19Q5Z, shown as "9Q5Z".
  FakeSysfs::Write(sdc / "device" / "vpd_pg80", page);
  fs::path nvme = sys.AddDisk("nvme0n1", "pci0000:00/0000:00:1d.0/nvme/nvme0", "259:0", "", "Samsung SSD 980");
  FakeSysfs::Write(nvme / "device" / "serial", "S64DNX0R123456\n");
  fs::path loop = sys.AddDisk("loop3", "virtual", "7:3");
  fs::create_directories(loop / "loop");
  FakeSysfs::Write(loop / "loop" / "backing_file", "/images/a.xtv\n");
  // 3066406 * 512 = 1569999872 bytes, shown as "1.57 GB": units are powers of 1000.
  FakeSysfs::Write(loop / "size", "3066406\n");
  CDiskDevices devices(Sources(sys, {{"8:16", {{"ID_VENDOR", "WDC"}, {"ID_MODEL", "WD5000AAKX"},
                                              {"ID_SERIAL_SHORT", "WCAYUJ944821"}, {"ID_BUS", "usb"}}}}));
  ASSERT_EQ(devices.GetCount(), 4u);
  const std::vector<std::string> expected = {
      "/fake-dev/nvme0n1, Samsung SSD 980, 160 GB, serial ending 3456, NVMe",
      "/fake-dev/sdb, WDC WD5000AAKX, 160 GB, serial ending 4821, USB 3",
      "/fake-dev/sdc, ST3160815AS, 160 GB, serial ending 9Q5Z, SATA",
      "/fake-dev/loop3, loop device of /images/a.xtv, 1.57 GB",
  };
  for (size_t i = 0; i < devices.GetCount(); ++i) EXPECT_EQ(DescribeDrive(devices[i]), expected[i]) << i;
  (void)sdb;

  // What is not known is left out; a short serial is shown whole; a slow link says so.
  CDiskDevice bare;
  bare.DevicePath = "/dev/sdd";
  bare.FriendlyName = "<unknown>";
  // 1000 * 512 = 512000 bytes, hence "512 kB".
  bare.SizeSectors = 1000;
  EXPECT_EQ(DescribeDrive(bare), "/dev/sdd, 512 kB");
  bare.Serial = "42";
  // Speed code 1 is enough for "USB 1.1", though Bus was never set.
  bare.UsbSpeed = 1;
  EXPECT_EQ(DescribeDrive(bare), "/dev/sdd, 512 kB, serial ending 42, USB 1.1");
}

TEST(DiskDevices, RealSystemListsAttachedLoopDevices) {
  LoopDevice loop(8 << 20);
  // Attaching a loop device may not be possible on the machine, in which case the test is skipped,
  // not failed.
  if (!loop.ok()) GTEST_SKIP() << loop.skipReason();
  CDiskDevices devices;
  bool found = false;
  // The machine may have other disks, so the device is looked up by path, and its number is only
  // required not to be negative.
  for (size_t i = 0; i < devices.GetCount(); ++i)
    if (devices[i].DevicePath == loop.devicePath()) {
      found = true;
      EXPECT_GE(devices[i].DeviceNumber, 0);
      EXPECT_EQ(devices[i].UsbSpeed, -1);
      // 8 << 20 = 8388608 bytes, divided by 512 gives 16384 sectors.
      EXPECT_EQ(devices[i].SizeSectors, 16384u);
    }
  EXPECT_TRUE(found);
}

}  // namespace
