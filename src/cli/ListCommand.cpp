// zarmo-cli list: the recordings a disk's planner lists, oldest first, as a table or as JSON.
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/PlatformSetting.h"
#include "cli/Commands.h"
#include "cli/PlannerScan.h"
#include "session/Session.h"
#include "xtvfs/XtvDrive.h"

namespace {

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The entries by recorded time, ascending: the text is "%Y/%m/%d %H:%M", so text order is time
// order; equal times keep the planner's order.
std::vector<const RecordingEntry*> SortedByRecorded(const CRecordingList& list) {
  std::vector<const RecordingEntry*> sorted;
  for (size_t i = 0; i < list.Size(); ++i) sorted.push_back(&list[i]);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const RecordingEntry* a, const RecordingEntry* b) { return a->recorded < b->recorded; });
  return sorted;
}

void PrintTable(const CXtvDrive& d, int platform, const std::vector<const RecordingEntry*>& sorted) {
  printf("Layout: %s, %s-endian box data, platform %d", d.layout->name, ByteOrderName(d.dataByteOrder), platform);
  std::string name = PlatformDisplayName(platform);
  printf(name.empty() ? "\n\n" : " (%s)\n\n", name.c_str());
  printf("%-16s  %-8s  %-8s  %9s  %-10s  %-20s  %s\n", "Recorded", "Dir", "Duration", "Size MB", "Type", "Channel",
         "Title");
  for (const RecordingEntry* e : sorted)
    printf("%-16s  %-8s  %-8s  %9s  %-10s  %-20s  %s\n", e->recorded.c_str(), TrimRight(e->directory).c_str(),
           e->duration.c_str(), e->sizeText.c_str(), e->type.c_str(), e->channel.c_str(), e->title.c_str());
  printf("\n%zu recording%s\n", sorted.size(), sorted.size() == 1 ? "" : "s");
}

void PrintJson(const CXtvDrive& d, int platform, const std::vector<const RecordingEntry*>& sorted) {
  nlohmann::ordered_json j;
  j["layout"] = d.layout->name;
  j["platform_type"] = platform;
  j["byte_order"] = ByteOrderName(d.dataByteOrder);
  nlohmann::ordered_json recordings = nlohmann::ordered_json::array();
  for (const RecordingEntry* e : sorted)
    recordings.push_back({{"directory", TrimRight(e->directory)},
                          {"recorded", e->recorded},
                          {"duration", e->duration},
                          {"size_mb", e->sizeText},
                          {"type", e->type},
                          {"channel", e->channel},
                          {"title", e->title},
                          {"description", e->description},
                          {"video_clusters", e->videoClusterCount},
                          {"identifier", e->identifier}});
  j["recordings"] = recordings;
  // Box texts are bytes; invalid UTF-8 is replaced rather than ending the dump.
  printf("%s\n", j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).c_str());
}

}  // namespace

int CmdList(const Args& args) {
  const char* usage = "list DISK [--json] [--platform N]";
  bool json = false;
  int platformOption = -1;
  std::string disk;
  const char* help =
      "Reads DISK's planner and shows its recordings, oldest first: recorded time, directory, duration,\n"
      "size, type, channel and title. --json prints one object with the layout, platform, byte order and\n"
      "every recording's values.\n"
      "  --platform N  XTV platform 0..7 whose layouts are tried (default: the saved setting, else the\n"
      "                country's); nothing is saved\n"
      "Exit status 0 when the planner was read, 1 when the disk holds no readable XTV planner.\n";
  int status = ParseDiskCommand(args, usage, help, {{"--json", &json}}, &disk, &platformOption);
  if (status >= 0) return status;
  const int platform = ResolvePlatform(platformOption);
  CSession session;
  session.SetPlatform(platform, false);
  if (!session.OpenSource(disk, AccessRead)) {
    PrintSourceOpenError(session, disk, true);
    return 1;
  }
  SourceScanResult scan = session.ScanSource(false);
  if (!scan.Ok()) {
    fprintf(stderr, "%s\n", CSession::ScanFailureMessage(scan, platform).c_str());
    return 1;
  }
  const CXtvDrive& drive = *session.Source();
  std::vector<const RecordingEntry*> sorted = SortedByRecorded(drive.recordings);
  if (json)
    PrintJson(drive, platform, sorted);
  else
    PrintTable(drive, platform, sorted);
  return 0;
}
