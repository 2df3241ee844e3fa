// zarmo-cli drives: the drive scan, as the source and destination lists show it.
#include "cli/Commands.h"
#include "devices/DiskDevices.h"
#include "session/Session.h"

#include <nlohmann/json.hpp>

#include <cstdio>

int CmdDrives(const Args& args) {
  const char* usage = "drives [--json] [--repair]";
  DriveScanOptions options;
  options.offerRepair = false;
  options.pauseMs = 0;
  bool json = false;
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      printf("Usage: zarmo-cli %s\n", usage);
      printf("Lists the disks that can be a source (a valid XTVFS disk) or a destination (a disk without\n"
             "partitions). --repair offers to initialise an empty disk or to repair a damaged boot record.\n");
      return 0;
    }
    if (a == "--json") json = true;
    else if (a == "--repair") options.offerRepair = true;
    else {
      fprintf(stderr, "Usage: zarmo-cli %s\n", usage);
      return 2;
    }
  }
  if (!json) options.report = [](const std::string& text, int) { fprintf(stderr, "%s\n", text.c_str()); };
  CDiskDevices devices;
  CSession session;
  DriveScanResult result = session.ScanDrives(devices, options);
  if (json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ScannedDisk& d : result.disks)
      list.push_back({{"number", d.number}, {"path", d.path}, {"name", d.name}, {"size_gb", d.sizeGb},
                      {"role", d.role}, {"usb_speed", d.usbSpeed}, {"holds", d.holds}, {"unfinished", d.unfinished}});
    printf("%s\n", list.dump().c_str());
  } else {
    printf("Source drives:\n");
    for (const DriveListEntry& e : result.sources)
      if (e.data != kListPrompt) printf("  %s\n", e.text.c_str());
    printf("Destination drives:\n");
    for (const DriveListEntry& e : result.destinations)
      if (e.data != kListPrompt) printf("  %s\n", e.text.c_str());
    // Disks left out because they hold another system's data, so that nobody wonders why.
    for (const ScannedDisk& d : result.disks)
      if (!d.holds.empty())
        printf("Drive %d: %uGB %s - holds %s; not offered\n", d.number, d.sizeGb, d.name.c_str(), d.holds.c_str());
  }
  if (result.needsRoot) fprintf(stderr, "Raw disks need root: some disks could not be opened.\n");
  return 0;
}
