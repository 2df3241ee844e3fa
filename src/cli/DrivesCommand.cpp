// SPDX-License-Identifier: GPL-3.0-or-later
// zarmo-cli drives: the drive scan, one line per disk with its path, size, model, USB speed and role.
#include "cli/Commands.h"
#include "session/Session.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

std::string RoleText(const ScannedDisk& d) {
  if (d.needsPermission) return kNeedsPermissionText;
  if (d.role == "source") return "recorder disk, can be a source";
  if (d.role == "destination")
    return d.unfinished ? "unfinished copy, can be a destination again" : "unpartitioned, can be a destination";
  if (d.role == "blank") return "blank, can be prepared as a destination";
  // Disks left out because they hold another system's data, so that nobody wonders why.
  if (!d.holds.empty()) return "holds " + d.holds + "; not offered";
  return "not a recorder disk, not empty";
}

std::string UsbText(int32_t speed) {
  switch (speed) {
    case 0:
      return "USB 1.0";
    case 1:
      return "USB 1.1";
    case 2:
      return "USB 2.0";
    default:
      return speed >= 3 ? "USB 3" : "-";
  }
}

}  // namespace

int CmdDrives(const DrivesArgs& args) {
  DriveScanOptions options;
  options.offerRepair = args.repair;
  options.pauseMs = 0;
  CSession session;
  DriveScanResult result = session.ScanDrives(options);
  if (args.json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ScannedDisk& d : result.disks)
      list.push_back({{"number", d.number}, {"path", d.path}, {"name", d.name}, {"size_gb", d.sizeGb},
                      {"role", d.role}, {"usb_speed", d.usbSpeed}, {"holds", d.holds}, {"unfinished", d.unfinished}});
    printf("%s\n", list.dump().c_str());
  } else {
    if (result.disks.empty()) printf("No disks found.\n");
    for (const ScannedDisk& d : result.disks)
      printf("%-14s %5u GB  %-24s %-8s %s\n", d.path.c_str(), d.sizeGb, d.name.c_str(), UsbText(d.usbSpeed).c_str(),
             d.number < 0 ? "could not be opened" : RoleText(d).c_str());
  }
  if (result.needsRoot) fprintf(stderr, "Raw disks need root: some disks could not be opened (try sudo).\n");
  return ExitStatus::Success;
}
