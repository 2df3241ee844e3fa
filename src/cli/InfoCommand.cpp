// SPDX-License-Identifier: GPL-3.0-or-later
// zarmo-cli info: probe a disk or image without changing it and show what was found.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "app/Language.h"
#include "cli/Commands.h"
#include "cli/TerminalText.h"
#include "session/Session.h"
#include "xtvfs/XtvDrive.h"

namespace {

const char* ProbeMeaning(int result) {
  switch (result) {
    case 1:
      return Tr("valid XTVFS volume");
    case 2:
      return Tr("unpartitioned");
    case 0:
      return Tr("not an XTVFS disk");
    default:
      return Tr("error or invalid volume");
  }
}

// The planner's layout row, when the scan matched one.
const XtvLayout* MatchedLayout(const CXtvDrive& d, int planner) { return planner == 1 ? d.planner.layout : nullptr; }

const char* PlannerMeaning(int planner) {
  switch (planner) {
    case 1:
      // TRANSLATORS: what became of the planner (the box's recording list): it was read.
      return Tr("read");
    case -1:
      return Tr("newer EPG (FSN_DATA), not read");
    default:
      return Tr("none usable");
  }
}

// Why DISK is not a disk this program can read from, with what it is instead.
std::string NotARecorderDisk(const DiskSummary& s, int probe) {
  // TRANSLATORS: in these messages the first %s is the disk or image file given.
  const char* disk = s.path.c_str();
  if (probe < 0) return Format(Tr("zarmo-cli: %s could not be read; the run log names the sector and the error"), disk);
  if (!s.partialOf.empty() && s.partialResumable)
    // TRANSLATORS: the file given, the backup file it was written for, the process that wrote it, and
    // that backup file again.
    return Format(Tr("zarmo-cli: %s is the unfinished file of a backup to %s: the copy (process %ld) stopped "
                     "before its end, so it is no usable image yet. The same copy to %s started again resumes it"),
                  disk, s.partialOf.c_str(), s.partialWriter, s.partialOf.c_str());
  if (!s.partialOf.empty())
    // TRANSLATORS: the file given, the backup file it was written for, the process that wrote it, and
    // that backup file again.
    return Format(Tr("zarmo-cli: %s is the unfinished file of a backup to %s: the copy (process %ld) was cut off "
                     "before its end, so it is no usable image. The next copy to %s removes it; or delete it and "
                     "back up again"),
                  disk, s.partialOf.c_str(), s.partialWriter, s.partialOf.c_str());
  if (s.image && s.unfinishedCopy)
    return Format(Tr("zarmo-cli: %s is a backup that did not finish: the copy that wrote it was cut off before its "
                     "end (its partition is still marked unfinished), so it is no usable image; delete it and back "
                     "up again"),
                  disk);
  if (s.image && !s.imageSignature)
    // TRANSLATORS: the file given, and its size ("1.50 GB").
    return Format(Tr("zarmo-cli: %s is not a recorder disk or an .xtv image: it is a file of %s that does not begin "
                     "with the signature every .xtv image has"),
                  disk, FormatBytes(s.fileBytes).c_str());
  if (s.image && probe == 2)
    return Format(Tr("zarmo-cli: %s is an empty .xtv image (no volume yet): it can be a destination, not a source"),
                  disk);
  if (probe == 2)
    return Format(Tr("zarmo-cli: %s is not a recorder disk: it has no partitions (an empty disk, which can be a "
                     "destination)"),
                  disk);
  // TRANSLATORS: the disk, and what was found on it ("an ext4 file system").
  if (!s.holds.empty()) return Format(Tr("zarmo-cli: %s is not a recorder disk: it holds %s"), disk, s.holds.c_str());
  if (s.unfinishedCopy)
    return Format(Tr("zarmo-cli: %s holds a copy that did not finish: it can be a destination again, not a source"),
                  disk);
  return Format(Tr("zarmo-cli: %s is not a recorder disk: its partition table holds no XTVFS volume (the one "
                   "partition with the box's file system that a recorder disk has)"),
                disk);
}

// One line of the summary: the label in a column of its own, then the value.
void Field(const char* label, const std::string& value) {
  printf("%s%s\n", PadRight(label, 17).c_str(), value.c_str());
}

void PrintSummary(const DiskSummary& s, const std::string& layoutText, int probe) {
  Field(Tr("Disk:"), s.path);
  // A file without the signature has no virtual disk: its own size is what there is.
  const uint64_t bytes = s.image && !s.imageSignature ? s.fileBytes : s.diskBytes;
  Field(Tr("Size:"), FormatBytesWithGib(bytes));
  if (probe != 1) {
    Field(Tr("Volume:"), s.unfinishedCopy ? Tr("an unfinished copy") : ProbeMeaning(probe));
    return;
  }
  const uint64_t partitionBytes = s.partitionEnd > s.partitionStart ? uint64_t(s.partitionEnd - s.partitionStart) * 512 : 0;
  // TRANSLATORS: the first and the last sector, and the partition's size.
  Field(Tr("Partition:"), Format(Tr("sectors %u to %u (%s)"), s.partitionStart, s.partitionEnd,
                                 FormatBytes(partitionBytes).c_str()));
  // TRANSLATORS: a label of the disk's summary, as in "Layout: the layout's name (platform 0, Sky+ UK)".
  const char* layout = Tr("Layout:");
  if (s.layout.empty()) {
    Field(layout, Tr("no layout matches the planner"));
    return;
  }
  Field(layout, layoutText);
  Field(Tr("Byte order:"), ByteOrderWord(s.byteOrder == "little" ? ByteOrderLittle : s.byteOrder == "big" ? ByteOrderBig : ByteOrderUnknown));
  Field(Tr("Recordings:"), std::to_string(s.recordings));
  // TRANSLATORS: the video space used, and the space free.
  Field(Tr("Video space:"), Format(Tr("%s used, %s free"), FormatBytes(s.videoBytesUsed).c_str(),
                                   FormatBytes(s.videoBytesFree).c_str()));
}

void PrintDetails(const CXtvDrive& d, int result, int planner) {
  printf("\n");
  Field(Tr("Probe result:"), Format("%d (%s)", result, ProbeMeaning(result)));
  Field(Tr("Disk sectors:"), std::to_string(d.volume.diskSize));
  Field(Tr("Partition start:"), std::to_string(d.volume.partitionStart));
  Field(Tr("Partition end:"), std::to_string(d.volume.partitionEnd));
  if (result != 1) return;
  // TRANSLATORS: the planner is the box's list of recordings.
  Field(Tr("Planner:"), PlannerMeaning(planner));
  // The volume's raw values, named as in its structures, for support.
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
    PrintSummary(summary, LayoutText(session, scan), scan.probe);
    if (scan.probe == 1 && !scan.Ok() && !Globals().quiet)
      fprintf(stderr, "%s\n", CommandLineScanMessage(scan, FirstPlatform()).c_str());
    if (args.verbose) PrintDetails(*session.Source(), scan.probe, scan.planner);
  }
  return scan.probe == 1 ? ExitStatus::Success : ExitStatus::Failure;
}
