// SPDX-License-Identifier: GPL-3.0-or-later
// zarmo-cli list: the recordings a disk's planner lists, oldest first, as a table or as JSON.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/PlatformSetting.h"
#include "app/Language.h"
#include "cli/Commands.h"
#include "cli/TerminalText.h"
#include "session/Session.h"
#include "xtvfs/XtvDrive.h"

namespace {

// Scans a disk and prints its recordings in time order, as a table or as JSON. CmdList accepts
// only a scan that is Ok, since both printers dereference the drive's layout. Sorting handles
// pointers into the drive's own list, so the session has to stay alive and the list unchanged
// until printing ends. Directory names lose their trailing spaces in both forms.
std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The entries by recorded time, ascending: the text is "%Y/%m/%d %H:%M", so text order is time
// order; equal times keep the planner's order.
std::vector<const RecordingEntry*> SortedByRecorded(const CRecordingList& list) {
  // Holds addresses of the list's entries, not copies, so reordering them leaves the planner's
  // list as it was.
  std::vector<const RecordingEntry*> sorted;
  for (size_t i = 0; i < list.Size(); ++i) sorted.push_back(&list[i]);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const RecordingEntry* a, const RecordingEntry* b) { return a->recorded < b->recorded; });
  return sorted;
}

// ISO 8601 in UTC with a Z.
std::string IsoUtc(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  // Zeroed first, so that strftime has defined fields even if gmtime_r cannot convert the time.
  struct tm utc {};
  gmtime_r(&t, &utc);
  char text[32];
  // gmtime_r ignores the local time zone, which is what makes the Z true: 86400 gives
  // 1970-01-02T00:00:00Z.
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// A heading padded by characters to its column's width; one as wide or wider is left as it is, as
// the two spaces between columns follow it.
std::string Heading(const char* text, size_t columns) {
  const size_t used = CharacterColumns(text);
  return std::string(text) + std::string(used < columns ? columns - used : 0, ' ');
}

void PrintTable(const CXtvDrive& d, const std::string& layoutLine, const std::vector<const RecordingEntry*>& sorted) {
  // TRANSLATORS: %s is the byte order of the box's data files: little or big.
  printf(Tr("%s\nBox data: %s-endian\n\n"), layoutLine.c_str(), ByteOrderWord(d.planner.dataByteOrder));
  // The headings padded by characters, as the translated ones may be longer or hold accents.
  // TRANSLATORS: the headings of the recordings' table; "Dir" is the recording's directory on the disk.
  printf("%s  %s  %s  %9s  %s  %s  %s\n", Heading(Tr("Recorded"), 16).c_str(), Heading(Tr("Dir"), 8).c_str(),
         Heading(Tr("Duration"), 8).c_str(), Tr("Size MB"), Heading(Tr("Type"), 10).c_str(),
         Heading(Tr("Channel"), 20).c_str(), Tr("Title"));
  for (const RecordingEntry* e : sorted)
    printf("%-16s  %-8s  %-8s  %9s  %s  %-20s  %s\n", e->recorded.c_str(), TrimRight(e->directory).c_str(),
           e->duration.c_str(), e->sizeText.c_str(), Heading(Tr(e->type.c_str()), 10).c_str(), e->channel.c_str(),
           e->title.c_str());
  printf("\n");
  printf(TrN("%zu recording\n", "%zu recordings\n", sorted.size()), sorted.size());
}

void PrintJson(const CXtvDrive& d, const DiskSummary& summary, bool platformFound,
               const std::vector<const RecordingEntry*>& sorted) {
  const uint64_t clusterBytes = static_cast<uint64_t>(d.planner.layout->VideoClusterSectors) * 512;
  nlohmann::ordered_json j;
  j["layout"] = d.planner.layout->name;
  j["platform_type"] = d.planner.layout->PlatformType;
  j["byte_order"] = ByteOrderName(d.planner.dataByteOrder);
  j["disk"] = summary.path;
  j["platform_found_by_search"] = platformFound;
  j["recordings_count"] = sorted.size();
  nlohmann::ordered_json recordings = nlohmann::ordered_json::array();
  for (const RecordingEntry* e : sorted) {
    const uint64_t videoBytes = e->videoClusterCount * clusterBytes;
    recordings.push_back({{"directory", TrimRight(e->directory)},
                          {"recorded", e->recorded},
                          {"duration", e->duration},
                          {"size_mb", e->sizeText},
                          {"type", e->type},
                          {"channel", e->channel},
                          {"title", e->title},
                          {"description", e->description},
                          {"video_clusters", e->videoClusterCount},
                          {"identifier", e->identifier},
                          {"recorded_utc", IsoUtc(e->recordedUtc)},
                          {"duration_seconds", e->durationSeconds},
                          {"video_bytes", videoBytes}});
  }
  j["video_bytes_total"] = summary.videoBytesUsed;
  j["recordings"] = recordings;
  // Box texts are bytes; invalid UTF-8 is replaced rather than ending the dump.
  printf("%s\n", j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

}  // namespace

int CmdList(const DiskArgs& args) {
  CSession session;
  PrepareSession(session);
  SourceScanResult scan;
  if (!OpenAndScanSource(session, args.disk, AccessRead, &scan)) return ExitStatus::Failure;
  if (!scan.Ok()) {
    fprintf(stderr, "%s\n", CommandLineScanMessage(scan, FirstPlatform()).c_str());
    return ExitStatus::Failure;
  }
  const CXtvDrive& drive = *session.Source();
  std::vector<const RecordingEntry*> sorted = SortedByRecorded(drive.planner.recordings);
  if (args.json) {
    if (scan.platformFound && !Globals().quiet) fprintf(stderr, "%s\n", LayoutLine(session, scan).c_str());
    PrintJson(drive, session.SourceSummary(), scan.platformFound, sorted);
  } else {
    PrintTable(drive, LayoutLine(session, scan), sorted);
  }
  return ExitStatus::Success;
}
