// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a recorder disk offered as a destination (and overwritten), an empty disk offered as a
// source, a disk of another system listed at all, a disk listed by a name nobody can tell apart,
// or a blank disk offered for preparing at a scan the user did not ask about.
#include "session/DriveScan.h"
#include "devices/DiskDevices.h"

#include "ScriptedPrompt.h"
#include "TestFiles.h"
#include "VolumeTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

// The returned pointer refers into the given vector, so it holds only while that list is
// unchanged. A null result means the number is not listed, which the tests use to prove that a
// disk was left out.
const DriveListEntry* FindDrive(const std::vector<DriveListEntry>& list, int32_t number) {
  for (const DriveListEntry& e : list)
    if (e.data == number) return &e;
  return nullptr;
}

TEST(DriveScan, RealDisksAreSortedIntoSourcesDestinationsAndNeither) {
  LoopDevice recorder(2300ull << 20), empty(64ull << 20), windows(64ull << 20), blank(32ull << 20);
  if (!recorder.ok()) GTEST_SKIP() << recorder.skipReason();
  {
    CXtvDrive drive;
    ASSERT_TRUE(drive.OpenDevicePath(recorder.devicePath(), 0));
    ASSERT_TRUE(BuildTestVolume(drive, 63, (2300u << 11) / 15120 * 15120 + 63 - 15120));
  }
  {
    // A disk of another system: one partition of type 07.
    std::vector<uint8_t> mbr(512, 0);
    mbr[446 + 4] = 0x07;
    const uint32_t start = 2048, count = 100000;
    memcpy(&mbr[446 + 8], &start, 4);
    memcpy(&mbr[446 + 12], &count, 4);
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    ASSERT_TRUE(WriteFileBytes(windows.backingPath(), 0, mbr.data(), 512));
  }
  {
    // An empty table; a disk without even that would be offered for initialising, which a scan
    // without repair never does (other tests' loop devices are scanned too).
    std::vector<uint8_t> blank(512, 0);
    blank[510] = 0x55;
    blank[511] = 0xAA;
    ASSERT_TRUE(WriteFileBytes(empty.backingPath(), 0, blank.data(), 512));
  }
  ScriptedPrompt prompt;
  CDiskDevices devices;
  DriveScanOptions options;
  options.job = &prompt.Job();
  options.ui = &prompt;
  options.pauseMs = 0;
  options.offerRepair = false;
  std::vector<std::pair<std::string, int>> reports;
  options.report = [&](const std::string& text, int progress) { reports.push_back({text, progress}); };
  DriveScanResult result = ScanDrives(devices, options);

  auto numberOf = [&](const std::string& path) {
    for (size_t i = 0; i < devices.GetCount(); ++i)
      if (devices[i].DevicePath == path) return devices[i].DeviceNumber;
    return -1;
  };
  // Each disk by its path, what it is and its size, as `drives` describes it.
  auto named = [&](const std::string& path, const char* state) {
    for (size_t i = 0; i < devices.GetCount(); ++i)
      if (devices[i].DevicePath == path)
        return "Drive " + std::to_string(devices[i].DeviceNumber) + ": " + DescribeDrive(devices[i]) + " - " + state;
    return std::string();
  };
  int32_t source = numberOf(recorder.devicePath()), destination = numberOf(empty.devicePath()),
          neither = numberOf(windows.devicePath()), prepared = numberOf(blank.devicePath());
  ASSERT_GE(source, 0);
  ASSERT_GE(destination, 0);
  ASSERT_GE(neither, 0);
  ASSERT_GE(prepared, 0);
  const DriveListEntry* s = FindDrive(result.sources, source);
  ASSERT_NE(s, nullptr);
  // Named as everywhere a user picks a disk: path, model (for a loop device its file), size.
  EXPECT_EQ(s->text, "Drive " + std::to_string(source) + ": " + recorder.devicePath() + ", loop device of " +
                         recorder.backingPath() + ", 2.41 GB - Valid Sky+ / XTV partition");
  EXPECT_EQ(s->icon, kIconDrive);
  EXPECT_EQ(FindDrive(result.destinations, source), nullptr);
  const DriveListEntry* d = FindDrive(result.destinations, destination);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->text, "Drive " + std::to_string(destination) + ": " + empty.devicePath() + ", loop device of " +
                         empty.backingPath() + ", 67.1 MB - Unpartitioned");
  // A disk without even a table is a destination to prepare, listed without asking.
  const DriveListEntry* b = FindDrive(result.destinations, prepared);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->text, named(blank.devicePath(), "Blank, can be prepared"));
  EXPECT_EQ(FindDrive(result.sources, prepared), nullptr);
  EXPECT_EQ(FindDrive(result.sources, destination), nullptr);
  EXPECT_EQ(FindDrive(result.sources, neither), nullptr);
  EXPECT_EQ(FindDrive(result.destinations, neither), nullptr);

  EXPECT_EQ(result.sources[0].text, "Select source drive...");
  EXPECT_EQ(result.sources[1].text, "XTV backup image file");
  EXPECT_EQ(result.destinations[0].data, kListPrompt);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(), (std::pair<std::string, int>{"Scanning drives...", 0}));
  EXPECT_EQ(reports.back(), (std::pair<std::string, int>{"Drive scan complete.", 100}));
  EXPECT_EQ(prompt.Count(), 0u);  // no slow USB disks here, and no repair offered
}

TEST(DriveScan, SlowUsbDisksAreReportedOnce) {
  // Two USB disks, one on a high-speed link and one on a full-speed link.
  TempDir sys;
  auto write = [&](const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(sys.path() + path).parent_path());
    WriteFileBytes(sys.path() + path, 0, text.data(), text.size());
  };
  const char* usb[] = {"/devices/usb1/1-1", "/devices/usb1/1-2"};
  const char* speed[] = {"480\n", "12\n"};
  const char* names[] = {"sdb", "sdc"};
  for (int i = 0; i < 2; ++i) {
    write(std::string(usb[i]) + "/speed", speed[i]);
    write(std::string(usb[i]) + "/devpath", "1\n");
    std::string disk = std::string(usb[i]) + "/host/block/" + names[i];
    write(disk + "/dev", i ? "8:32\n" : "8:16\n");
    std::filesystem::create_directories(sys.path() + "/block");
    std::filesystem::create_symlink(sys.path() + disk, sys.path() + "/block/" + names[i]);
  }
  DiskDeviceSources sources;
  sources.sysfsRoot = sys.path();
  sources.devRoot = sys.path() + "/dev";  // no nodes: the disks are probed and listed nowhere
  sources.udevProperties = [](unsigned, unsigned) { return std::map<std::string, std::string>{}; };
  CDiskDevices devices(sources);
  ASSERT_EQ(devices.GetCount(), 2u);
  ScriptedPrompt prompt;
  DriveScanOptions options;
  options.job = &prompt.Job();
  options.ui = &prompt;
  options.pauseMs = 0;
  DriveScanResult result = ScanDrives(devices, options);
  ASSERT_EQ(prompt.Count(), 1u);
  EXPECT_EQ(prompt.Boxes()[0].text,
            "Drive 1 is attached via a USB device which is not operating at USB 2.0 speeds.\n\nWARNING: USB 1.1 is at "
            "least 40 times slower than USB 2.0!\nCopying times when using this drive will be severely impacted as a "
            "result.");
  EXPECT_EQ(prompt.Boxes()[0].style, Mb::Ok | Mb::IconExclamation);
  EXPECT_EQ(result.disks.size(), 2u);
  EXPECT_EQ(result.disks[1].role, "none");
}

TEST(DriveScan, EmptyListsGetTheirHelpItems) {
  TempDir sys;
  DiskDeviceSources sources;
  sources.sysfsRoot = sys.path();
  // The temporary root is empty, so there is no block directory and no disk to enumerate.
  CDiskDevices none(sources);
  DriveScanOptions options;
  options.pauseMs = 0;
  DriveScanResult result = ScanDrives(none, options);
  // The prompt and the backup image item are there without any disk, so the help item comes third,
  // at index 2.
  ASSERT_EQ(result.sources.size(), 3u);
  EXPECT_EQ(result.sources[2].text, "HELP - My source drive is not listed!");
  EXPECT_EQ(result.sources[2].data, kListHelp);
  EXPECT_EQ(result.sources[2].icon, kIconHelp);
  ASSERT_EQ(result.destinations.size(), 3u);
  EXPECT_EQ(result.destinations[2].text, "HELP - My destination drive is not listed!");
}

}  // namespace
