// SPDX-License-Identifier: GPL-3.0-or-later
// zarmo-cli info: probe a disk or image without changing it and show what was found.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/Commands.h"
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
const XtvLayout* MatchedLayout(const CXtvDrive& d, int planner) { return planner == 1 ? d.planner.layout : nullptr; }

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

// Why DISK is not a disk this program can read from, with what it is instead.
std::string NotARecorderDisk(const DiskSummary& s, int probe) {
  const std::string& disk = s.path;
  if (probe < 0) return "zarmo-cli: " + disk + " could not be read; the run log names the sector and the error";
  if (!s.partialOf.empty())
    return "zarmo-cli: " + disk + " is the unfinished file of a backup to " + s.partialOf + ": the copy (process " +
           std::to_string(s.partialWriter) + ") was cut off before its end, so it is no usable image. The next copy to " +
           s.partialOf + " removes it; or delete it and back up again";
  if (s.image && s.unfinishedCopy)
    return "zarmo-cli: " + disk + " is a backup that did not finish: the copy that wrote it was cut off before its "
           "end (its partition is still marked unfinished), so it is no usable image; delete it and back up again";
  if (s.image && !s.imageSignature)
    return "zarmo-cli: " + disk + " is not a recorder disk or an .xtv image: it is a file of " +
           FormatBytes(s.fileBytes) + " that does not begin with the signature every .xtv image has";
  if (s.image && probe == 2)
    return "zarmo-cli: " + disk + " is an empty .xtv image (no volume yet): it can be a destination, not a source";
  if (probe == 2)
    return "zarmo-cli: " + disk + " is not a recorder disk: it has no partitions (an empty disk, which can be a "
           "destination)";
  if (!s.holds.empty()) return "zarmo-cli: " + disk + " is not a recorder disk: it holds " + s.holds;
  if (s.unfinishedCopy)
    return "zarmo-cli: " + disk + " holds a copy that did not finish: it can be a destination again, not a source";
  return "zarmo-cli: " + disk + " is not a recorder disk: its partition table holds no XTVFS volume (the one "
         "partition with the box's file system that a recorder disk has)";
}

void PrintSummary(const DiskSummary& s, const std::string& layoutLine, int probe) {
  printf("Disk:            %s\n", s.path.c_str());
  // A file without the signature has no virtual disk: its own size is what there is.
  const uint64_t bytes = s.image && !s.imageSignature ? s.fileBytes : s.diskBytes;
  printf("Size:            %s\n", FormatBytesWithGib(bytes).c_str());
  if (probe != 1) {
    printf("Volume:          %s\n", s.unfinishedCopy ? "an unfinished copy" : ProbeMeaning(probe));
    return;
  }
  const uint64_t partitionBytes = s.partitionEnd > s.partitionStart ? uint64_t(s.partitionEnd - s.partitionStart) * 512 : 0;
  printf("Partition:       sectors %u to %u (%s)\n", s.partitionStart, s.partitionEnd, FormatBytes(partitionBytes).c_str());
  if (s.layout.empty()) {
    printf("Layout:          no layout matches the planner\n");
    return;
  }
  printf("Layout:          %s\n", layoutLine.substr(layoutLine.find(": ") + 2).c_str());
  printf("Byte order:      %s\n", s.byteOrder.c_str());
  printf("Recordings:      %zu\n", s.recordings);
  printf("Video space:     %s used, %s free\n", FormatBytes(s.videoBytesUsed).c_str(), FormatBytes(s.videoBytesFree).c_str());
}

void PrintDetails(const CXtvDrive& d, int result, int planner) {
  printf("\nProbe result:    %d (%s)\n", result, ProbeMeaning(result));
  printf("Disk sectors:    %u\n", d.volume.diskSize);
  printf("Partition start: %u\n", d.volume.partitionStart);
  printf("Partition end:   %u\n", d.volume.partitionEnd);
  if (result != 1) return;
  printf("Planner:         %s\n", PlannerMeaning(planner));
  printf("CALC DRIVE INFO:\n");
  printf("    LBA ffat  = %08x\n", d.volume.lbaFfat);
  printf("    LBA data  = %08x\n", d.volume.lbaData);
  printf("    LBA video = %08x\n", d.volume.lbaVideo);
  printf("    Video end = %08x\n", d.volume.videoEnd);
  printf("    FFAT clus = %u\n", d.volume.ffatClusters);
  printf("    FFAT sect = %u\n", d.volume.ffatSectors);
  printf("    VFAT clus = %u\n", d.volume.vfatClusters);
  printf("    VFAT sect = %u\n", d.volume.vfatSectors);
  printf("    VFAT rsvd = %u\n", d.volume.vfatReserve);
  printf("    Root clus = %u\n", d.RootCluster());
}

void PrintJson(const CXtvDrive& d, const DiskSummary& s, const SourceScanResult& scan) {
  const int result = scan.probe, planner = scan.planner;
  nlohmann::ordered_json j;
  j["probe"] = result;
  j["disk_sectors"] = d.volume.diskSize;
  j["partition_start"] = d.volume.partitionStart;
  j["partition_end"] = d.volume.partitionEnd;
  if (result == 1) {
    j["lba_ffat"] = d.volume.lbaFfat;
    j["lba_data"] = d.volume.lbaData;
    j["lba_video"] = d.volume.lbaVideo;
    j["video_end"] = d.volume.videoEnd;
    j["ffat_clusters"] = d.volume.ffatClusters;
    j["ffat_sectors"] = d.volume.ffatSectors;
    j["vfat_clusters"] = d.volume.vfatClusters;
    j["vfat_sectors"] = d.volume.vfatSectors;
    j["vfat_reserve"] = d.volume.vfatReserve;
    j["root_cluster"] = d.RootCluster();
    const XtvLayout* layout = MatchedLayout(d, planner);
    j["layout"] = layout ? nlohmann::ordered_json(layout->name) : nlohmann::ordered_json(nullptr);
    j["byte_order"] = layout ? nlohmann::ordered_json(ByteOrderName(d.planner.dataByteOrder)) : nlohmann::ordered_json(nullptr);
  }
  j["disk"] = s.path;
  j["disk_bytes"] = s.diskBytes;
  if (result == 1 && !s.layout.empty()) {
    j["platform_type"] = s.platform;
    j["platform_found_by_search"] = scan.platformFound;
    j["recordings_count"] = s.recordings;
    j["video_bytes_used"] = s.videoBytesUsed;
    j["video_bytes_free"] = s.videoBytesFree;
  }
  printf("%s\n", j.dump().c_str());
}

}  // namespace

int CmdInfo(const DiskArgs& args) {
  CSession session;
  PrepareSession(session);
  SourceScanResult scan;
  if (!OpenAndScanSource(session, args.disk, AccessRead, &scan)) return ExitStatus::Failure;
  if (!scan.stopped.empty()) {
    fprintf(stderr, "%s\n", scan.stopped.c_str());
    return ExitStatus::Failure;
  }
  const DiskSummary summary = session.SourceSummary();
  if (scan.probe != 1) fprintf(stderr, "%s\n", NotARecorderDisk(summary, scan.probe).c_str());
  if (args.json) {
    PrintJson(*session.Source(), summary, scan);
  } else {
    PrintSummary(summary, LayoutLine(session, scan), scan.probe);
    if (scan.probe == 1 && !scan.Ok() && !Globals().quiet)
      fprintf(stderr, "%s\n", CommandLineScanMessage(scan, FirstPlatform()).c_str());
    if (args.verbose) PrintDetails(*session.Source(), scan.probe, scan.planner);
  }
  return scan.probe == 1 ? ExitStatus::Success : ExitStatus::Failure;
}
