// zarmo-cli info: probe a disk or image without changing it and show what was found.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/Commands.h"
#include "cli/PlannerScan.h"
#include "session/Session.h"
#include "xtvfs/XtvDrive.h"

namespace {

const char* ProbeMeaning(int result) {
  switch (result) {
    case 1:
      return "valid XTVFS volume";
    case 2:
      return "unpartitioned";
    case 0:
      return "not an XTVFS disk";
    default:
      return "error or invalid volume";
  }
}

// The planner's layout row, when the scan matched one.
const XtvLayout* MatchedLayout(const CXtvDrive& d, int planner) { return planner == 1 ? d.layout : nullptr; }

const char* PlannerMeaning(int planner) {
  switch (planner) {
    case 1:
      return "read";
    case -1:
      return "newer EPG (FSN_DATA), not read";
    default:
      return "none usable";
  }
}

void PrintText(const CXtvDrive& d, int result, int planner) {
  printf("Probe result:    %d (%s)\n", result, ProbeMeaning(result));
  printf("Disk sectors:    %u\n", d.diskSize);
  printf("Partition start: %u\n", d.partitionStart);
  printf("Partition end:   %u\n", d.partitionEnd);
  if (result != 1) return;
  printf("Planner:         %s\n", PlannerMeaning(planner));
  if (const XtvLayout* layout = MatchedLayout(d, planner)) {
    printf("Layout:          %s\n", layout->name);
    printf("Byte order:      %s\n", ByteOrderName(d.dataByteOrder));
  }
  printf("CALC DRIVE INFO:\n");
  printf("    LBA ffat  = %08x\n", d.lbaFfat);
  printf("    LBA data  = %08x\n", d.lbaData);
  printf("    LBA video = %08x\n", d.lbaVideo);
  printf("    Video end = %08x\n", d.videoEnd);
  printf("    FFAT clus = %u\n", d.ffatClusters);
  printf("    FFAT sect = %u\n", d.ffatSectors);
  printf("    VFAT clus = %u\n", d.vfatClusters);
  printf("    VFAT sect = %u\n", d.vfatSectors);
  printf("    VFAT rsvd = %u\n", d.vfatReserve);
  printf("    Root clus = %u\n", d.RootCluster());
}

void PrintJson(const CXtvDrive& d, int result, int planner) {
  nlohmann::ordered_json j;
  j["probe"] = result;
  j["disk_sectors"] = d.diskSize;
  j["partition_start"] = d.partitionStart;
  j["partition_end"] = d.partitionEnd;
  if (result == 1) {
    j["lba_ffat"] = d.lbaFfat;
    j["lba_data"] = d.lbaData;
    j["lba_video"] = d.lbaVideo;
    j["video_end"] = d.videoEnd;
    j["ffat_clusters"] = d.ffatClusters;
    j["ffat_sectors"] = d.ffatSectors;
    j["vfat_clusters"] = d.vfatClusters;
    j["vfat_sectors"] = d.vfatSectors;
    j["vfat_reserve"] = d.vfatReserve;
    j["root_cluster"] = d.RootCluster();
    const XtvLayout* layout = MatchedLayout(d, planner);
    j["layout"] = layout ? nlohmann::ordered_json(layout->name) : nlohmann::ordered_json(nullptr);
    j["byte_order"] = layout ? nlohmann::ordered_json(ByteOrderName(d.dataByteOrder)) : nlohmann::ordered_json(nullptr);
  }
  printf("%s\n", j.dump().c_str());
}

}  // namespace

int CmdInfo(const Args& args) {
  const char* usage = "info DISK [--json] [--platform N]";
  bool json = false;
  int platformOption = -1;
  std::string disk;
  const char* help =
      "Probes DISK without writing to it: the probe result (1 valid XTVFS volume, 2 unpartitioned,\n"
      "0 not an XTVFS disk, -1 error or invalid volume) and, for a valid volume, its layout. When the\n"
      "planner matches a platform layout, the layout values are those of that layout, with its name\n"
      "and the byte order of the box data.\n"
      "  --platform N  XTV platform 0..7 whose layouts are tried (default: the saved setting, else the\n"
      "                country's); nothing is saved\n"
      "Exit status 0 for a valid volume, 1 otherwise.\n";
  int status = ParseDiskCommand(args, usage, help, {{"--json", &json}}, &disk, &platformOption);
  if (status >= 0) return status;
  CSession session;
  session.SetPlatform(ResolvePlatform(platformOption), false);
  if (!session.OpenSource(disk, AccessRead)) {
    PrintSourceOpenError(session, disk, true);
    return 1;
  }
  SourceScanResult scan = session.ScanSource(false);
  if (!scan.stopped.empty()) {
    fprintf(stderr, "%s\n", scan.stopped.c_str());
    return 1;
  }
  if (json)
    PrintJson(*session.Source(), scan.probe, scan.planner);
  else
    PrintText(*session.Source(), scan.probe, scan.planner);
  return scan.probe == 1 ? 0 : 1;
}
