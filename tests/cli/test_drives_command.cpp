// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the drive list offers a recorder disk as a destination, or a foreign disk at all.
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <regex>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string kBin = ZARMO_BIN_DIR;

TEST(DrivesCommand, ListsRecorderDisksAsSourcesAndEmptyDisksAsDestinations) {
  LoopDevice recorder(2600ull << 20), empty(200ull << 20), foreign(200ull << 20), blank(200ull << 20);
  if (!recorder.ok()) GTEST_SKIP() << recorder.skipReason();
  std::string out;
  ASSERT_EQ(RunCommand(kBin + "/zarmo-mkdisk " + recorder.devicePath(), &out), 0) << out;
  // An empty partition table on one disk (a scan without repair asks nothing, and other tests'
  // loop devices are scanned too); one partition of type 07 on the other.
  std::vector<uint8_t> mbr(512, 0);
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  ASSERT_TRUE(WriteFileBytes(empty.backingPath(), 0, mbr.data(), 512));
  mbr[446 + 4] = 0x07;
  const uint32_t start = 2048, count = 100000;
  memcpy(&mbr[446 + 8], &start, 4);
  memcpy(&mbr[446 + 12], &count, 4);
  ASSERT_TRUE(WriteFileBytes(foreign.backingPath(), 0, mbr.data(), 512));

  TempDir log;
  ASSERT_EQ(RunCommand("ZARMO_LOG_DIR=" + log.path() + " " + kBin + "/zarmo-cli drives --json 2>/dev/null </dev/null",
                       &out),
            0)
      << out;
  nlohmann::json list = nlohmann::json::parse(out, nullptr, false);
  ASSERT_TRUE(list.is_array()) << out;
  auto find = [&](const std::string& path) -> nlohmann::json {
    for (const auto& d : list)
      if (d["path"] == path) return d;
    return nullptr;
  };
  nlohmann::json s = find(recorder.devicePath()), d = find(empty.devicePath()), n = find(foreign.devicePath()),
                 b = find(blank.devicePath());
  ASSERT_TRUE(s.is_object() && d.is_object() && n.is_object() && b.is_object()) << out;
  // A disk without a partition table is offered to be prepared, not left out.
  EXPECT_EQ(b["role"], "blank");
  EXPECT_EQ(s["role"], "source");
  EXPECT_EQ(s["size_gb"], 2);  // the partition's end / 1,953,125
  EXPECT_EQ(s["usb_speed"], -1);
  EXPECT_EQ(s["name"], "<unknown>");
  EXPECT_EQ(d["role"], "destination");
  EXPECT_EQ(n["role"], "none");
  EXPECT_GE(s["number"].get<int>(), 0);

  EXPECT_EQ(s["description"], recorder.devicePath() + ", loop device of " + recorder.backingPath() + ", 2.73 GB");
  EXPECT_EQ(s["size_bytes"], 2600ull << 20);
  EXPECT_EQ(s["access"], "read");

  // Numbers are places in the list of attached disks, and other tests attach and detach loop
  // devices between two scans: the text listing is checked by its lines' form. Each disk: its
  // number (which the other commands take), its description, then what it can be; none of the
  // window's help items.
  ASSERT_EQ(RunCommand("(" + kBin + "/zarmo-cli drives 2>/dev/null </dev/null)", &out), 0);
  auto line = [&](const LoopDevice& disk, const std::string& size, const std::string& state) {
    return std::regex_search(out, std::regex("(^|\n)Drive [0-9]+: " + disk.devicePath() + ", loop device of " +
                                             disk.backingPath() + ", " + size + "\n +" + state + "\n"));
  };
  EXPECT_TRUE(line(recorder, "2.73 GB", "recorder disk, can be a source")) << out;
  EXPECT_TRUE(line(empty, "210 MB", "unpartitioned, can be a destination")) << out;
  EXPECT_TRUE(line(blank, "210 MB", "blank, can be prepared as a destination")) << out;
  EXPECT_TRUE(line(foreign, "210 MB", "not a recorder disk, not empty")) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("\nGive a disk to the other commands by its path or its number "
                                                "\\('zarmo-cli info [0-9]+'\\)\\.\n$")))
      << out;
  EXPECT_EQ(out.find("HELP - "), std::string::npos) << out;
}

// A user without the right to read disks is told so, with the remedy, and never that their
// recorder disk is "not a recorder disk". Here no disk service runs (the bus named has none), so
// nobody could ask for the password: the remedy is the service, or root. With the service the
// remedy is the password (tests/udisks/test_udisks_cli.cpp).
TEST(DrivesCommand, WithoutPermissionADiskIsNotCalledForeign) {
  if (geteuid() != 0 || RunCommand("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "needs root and setpriv";
  LoopDevice recorder(2600ull << 20);
  if (!recorder.ok()) GTEST_SKIP() << recorder.skipReason();
  std::string out;
  ASSERT_EQ(RunCommand(kBin + "/zarmo-mkdisk " + recorder.devicePath(), &out), 0) << out;
  TempDir log;
  ASSERT_EQ(chmod(log.path().c_str(), 0777), 0);
  const std::string asNobody = "env -i PATH=/usr/bin:/bin HOME=" + log.path() + " ZARMO_LOG_DIR=" + log.path() +
                               " DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + log.file("no-bus") +
                               " setpriv --reuid=65534 --regid=65534 --clear-groups " + kBin + "/zarmo-cli ";
  const std::string remedy =
      "Reading a disk needs your permission, which the disk service UDisks2 asks for, but it is not running here: "
      "start it (sudo systemctl start udisks2; install the package udisks2 where it is missing), or run zarmo-cli "
      "as root (sudo zarmo-cli ...). Image files need none.\n";
  ASSERT_EQ(RunCommand(asNobody + "drives </dev/null 2>&1", &out), 0) << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("Drive [0-9]+: " + recorder.devicePath() +
                                                ", loop device of [^\n]+\n +cannot be read without permission\n")))
      << out;
  EXPECT_EQ(out.find("not a recorder disk"), std::string::npos) << out;
  EXPECT_NE(out.find(remedy), std::string::npos) << out;
  ASSERT_EQ(RunCommand("(" + asNobody + "drives --json </dev/null 2>/dev/null)", &out), 0) << out;
  nlohmann::json list = nlohmann::json::parse(out, nullptr, false);
  ASSERT_TRUE(list.is_array()) << out;
  bool found = false;
  int number = -1;
  for (const auto& d : list)
    if (d["path"] == recorder.devicePath()) {
      found = true;
      number = d["number"].get<int>();
      EXPECT_EQ(d["access"], "needs_permission") << d;
      EXPECT_EQ(d["role"], "none") << d;
    }
  EXPECT_TRUE(found) << out;
  // The same remedy where a command is refused the disk.
  EXPECT_EQ(RunCommand(asNobody + "info " + recorder.devicePath() + " </dev/null 2>&1", &out), 1) << out;
  EXPECT_EQ(out.rfind("zarmo-cli: cannot open " + recorder.devicePath() + ": Permission denied (13)\n" + remedy, 0), 0u)
      << out;
  // Given by its number, the refusal names the device as well as the number.
  const std::string n = std::to_string(number);
  EXPECT_EQ(RunCommand(asNobody + "info " + n + " </dev/null 2>&1", &out), 1) << out;
  EXPECT_EQ(out.rfind("zarmo-cli: cannot open " + recorder.devicePath() + " (drive " + n + "): Permission denied (13)\n", 0),
            0u)
      << out;
}

}  // namespace
