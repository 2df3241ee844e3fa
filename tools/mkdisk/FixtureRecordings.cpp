// SPDX-License-Identifier: GPL-3.0-or-later
#include "FixtureRecordings.h"

#include "FixtureFiles.h"
#include "xtvfs/VolumeFormat.h"
#include "xtvfs/XtvDrive.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

// Decides which recordings a fixture disk has and where their video lies. Planning runs first: it
// fills the info with directories and planner records, leaves the cluster lists sized but zero,
// and turns fault options into flags or extra entries. Placement then puts real cluster numbers
// into those lists, either from the drive's allocator or by linking shuffled runs in the VFAT
// image, and last cuts the chains that planning flagged. Random choices come from generators
// seeded by the options.
std::string HexName(uint32_t number) {
  char text[16];
  snprintf(text, sizeof text, "%08X", number);
  return text;
}

// A text as the planner stores it: cut to the field, one byte short so that it stays terminated.
std::string Stored(const XtvLayout& row, FieldSlot slot, std::string text) {
  // A field of 32 keeps 31 characters; a field of 1 or less keeps none.
  const size_t room = row.fields[slot].repeat > 1 ? static_cast<size_t>(row.fields[slot].repeat - 1) : 0;
  if (text.size() > room) text.resize(room);
  return text;
}

// An extra recording directory for a planner record the scan must not list.
FixtureRecording ExtraRecording(uint32_t number, uint32_t clusters, uint32_t sectors) {
  FixtureRecording rec;
  rec.directory = HexName(number);
  rec.inPlanner = false;
  rec.videoClusters.assign(clusters, 0);
  rec.lengthSectors = clusters * sectors;
  return rec;
}

}  // namespace

void PlanFixtureRecordings(const FixtureOptions& o, const XtvLayout& row, FixtureDiskInfo& info) {
  const auto& sample = fixture::SampleRecordings();
  const uint32_t v = row.VideoClusterSectors;
  std::mt19937 rng(o.seed);
  std::vector<int32_t> typeCodes;
  for (const TypeCategory& t : row.types)
    if (t.name[0] != '\0') typeCodes.push_back(t.code);
  const int count = o.recordings < 0 ? static_cast<int>(sample.size()) : o.recordings;

  for (int i = 0; i < count; ++i) {
    const fixture::SampleRecording& s = sample[static_cast<size_t>(i) % sample.size()];
    // The first recording gets 0x10001111, the second 0x10002222. The wide step leaves room for
    // the duplicate record's id, 0x10 higher.
    const uint32_t id = 0x10000000u + 0x1111u * static_cast<uint32_t>(i + 1);
    const uint32_t clusters = o.clustersPerRecording ? o.clustersPerRecording : s.clusters;
    FixtureRecording rec;
    rec.directory = HexName(id);
    // Placeholders: placement reads the size of this list and overwrites the zeros.
    rec.videoClusters.assign(clusters, 0);
    // The last cluster is partly used, as on a real recording.
    rec.lengthSectors = clusters * v - static_cast<uint32_t>(rng() % (v / 2));
    fixture::PlannerRecording& p = rec.planner;
    p.id = id;
    p.directory = rec.directory;
    // Each further pass through the sample moves a week on, so with six samples recording 6
    // repeats recording 0, 604800 seconds later and titled with " (2)".
    p.recorded = s.recorded + static_cast<uint32_t>(i / static_cast<int>(sample.size())) * 7 * 86400;
    p.durationMs = s.durationMs;
    std::string title = s.title;
    if (i >= static_cast<int>(sample.size())) {
      char suffix[32];
      snprintf(suffix, sizeof suffix, " (%d)", i / static_cast<int>(sample.size()) + 1);
      title += suffix;
    }
    std::string channel = s.channel;
    if (o.oddNames && i < 2) {
      channel = ".BBC/One\\";
      // The literal is split after \x07 because the "e" of "end" would otherwise be read as
      // another hex digit.
      title = "Who: \"Part|1\" <*?>\x07" "end";
      p.recorded = sample[0].recorded;
    }
    p.channel = Stored(row, ChannelSlot, channel);
    p.title = Stored(row, TitleSlot, title);
    p.description = Stored(row, DescriptionSlot, s.description);
    p.type =
        typeCodes.empty() || row.fields[TypeSlot].tag == -1 ? 0 : typeCodes[static_cast<size_t>(i) % typeCodes.size()];
    // Two 512-byte sectors make one KB.
    p.sizeKb = rec.lengthSectors / 2;
    // Both lists take copies, so a later change to a record has to be made in each.
    info.recordings.push_back(rec);
    info.plannerRecords.push_back(p);
  }

  // Clamps to the last regular recording: with only one, wanted 1, 2 and 3 all give recording 0.
  // The pointer is good only until something is appended to the recordings.
  auto target = [&](int wanted) -> FixtureRecording* {
    if (count == 0) return nullptr;
    return &info.recordings[static_cast<size_t>(std::min(wanted, count - 1))];
  };
  if (o.duplicateRecord && target(1)) {
    FixtureRecording& rec = *target(1);
    fixture::PlannerRecording again = rec.planner;
    again.id += 0x10;
    again.title = Stored(row, TitleSlot, again.title + " (repeat)");
    again.description = Stored(row, DescriptionSlot, "Shown again.");
    info.plannerRecords.push_back(again);
    rec.planner = again;  // the record with the greater identifier is the one listed
  }
  if (o.deletedStream && target(1)) target(1)->streamDeleted = true;
  // Half of a single cluster would be a chain of length 0, and placement indexes chainLength - 1.
  if (o.extentMismatch && target(2) && target(2)->videoClusters.size() >= 2) target(2)->extentsDisagree = true;
  if (o.extentOutside && target(2) && target(2)->videoClusters.size() >= 2)
    target(2)->extentsDisagree = target(2)->extentsOutside = true;
  if (o.badDotEntry && target(3)) target(3)->badDotEntry = true;

  // Adds only the planner record. The caller stores the returned copy with a directory, or drops
  // it so that the record points at nothing.
  auto extraRecord = [&](uint32_t number, uint32_t id, uint8_t skip) {
    fixture::PlannerRecording p;
    p.id = id;
    p.directory = HexName(number);
    p.recorded = sample[0].recorded;
    p.durationMs = 60000;
    p.channel = Stored(row, ChannelSlot, "Test Channel");
    p.title = Stored(row, TitleSlot, "Not listed");
    p.skip = skip;
    p.sizeKb = v;
    info.plannerRecords.push_back(p);
    return p;
  };
  if (o.zeroIdentifier) {
    info.recordings.push_back(ExtraRecording(0x20000001, 2, v));
    info.recordings.back().planner = extraRecord(0x20000001, 0, 0);
  }
  if (o.skipRecord) {
    info.recordings.push_back(ExtraRecording(0x20000002, 2, v));
    info.recordings.back().planner = extraRecord(0x20000002, 0x20000002, 1);
  }
  if (o.missingDirectory) extraRecord(0x20000003, 0x20000003, 0);
}

bool PlaceFixtureVideo(const FixtureOptions& o, CXtvDrive& d, std::vector<FixtureRecording>& recordings,
                       std::string* error) {
  const uint64_t available = d.volume.vfatClusters > 2 ? d.volume.vfatClusters - 2 : 0;
  uint64_t wanted = 0;
  // Three clusters for each one wanted is the worst case when fragmented: runs of a single
  // cluster, each followed by two free ones.
  for (const FixtureRecording& rec : recordings) wanted += rec.videoClusters.size() * (o.fragments > 1 ? 3 : 1);
  auto tooSmall = [&]() {
    char text[160];
    snprintf(text, sizeof text, "the video region of %llu clusters is too small for the recordings",
             static_cast<unsigned long long>(available));
    *error = text;
    return false;
  };
  if (wanted > available) return tooSmall();

  if (o.fragments <= 1) {
    for (FixtureRecording& rec : recordings) {
      const uint32_t n = static_cast<uint32_t>(rec.videoClusters.size());
      uint32_t c = d.AllocVideoChain(n);
      // A chain shorter than requested is refused, since the loop below follows exactly n links.
      if (c == 0 || d.GetVFatChainLen(c) != n) return tooSmall();
      for (uint32_t p = 0; p < n; ++p, c = d.VideoLink(c)) rec.videoClusters[p] = c;
    }
  } else {
    // Every recording's runs, shuffled and laid out with one or two free clusters between them.
    struct Run {
      size_t recording;
      uint32_t index, size, start;
    };
    std::vector<Run> runs;
    for (size_t r = 0; r < recordings.size(); ++r) {
      const uint32_t n = static_cast<uint32_t>(recordings[r].videoClusters.size());
      // Never more runs than clusters, so no run is empty. Eight clusters in three runs become 3,
      // 3 and 2.
      const uint32_t parts = std::min(o.fragments, n);
      for (uint32_t k = 0; k < parts; ++k) runs.push_back({r, k, n / parts + (k < n % parts ? 1 : 0), 0});
    }
    std::mt19937 rng(o.seed ^ 0x9E3779B9u);
    std::shuffle(runs.begin(), runs.end(), rng);
    // Clusters 0 and 1 are reserved. Runs are laid from 2 upwards without looking for used
    // entries, so the region must hold no chains yet.
    uint64_t cursor = 2;
    for (Run& run : runs) {
      if (cursor + run.size > d.volume.vfatClusters) return tooSmall();
      run.start = static_cast<uint32_t>(cursor);
      cursor += run.size + 1 + rng() % 2;
    }
    // Back to stream order, with the shuffled start clusters kept; the loop below appends runs in
    // this order.
    std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
      return a.recording != b.recording ? a.recording < b.recording : a.index < b.index;
    });
    std::vector<uint32_t> filled(recordings.size(), 0);
    for (const Run& run : runs)
      for (uint32_t k = 0; k < run.size; ++k)
        recordings[run.recording].videoClusters[filled[run.recording]++] = run.start + k;
    for (FixtureRecording& rec : recordings) {
      for (size_t p = 0; p + 1 < rec.videoClusters.size(); ++p)
        d.volume.vfatImage[rec.videoClusters[p]] = rec.videoClusters[p + 1];
      if (!rec.videoClusters.empty()) d.volume.vfatImage[rec.videoClusters.back()] = kFatEnd;
    }
    // The links above went straight into the image, bypassing the allocator.
    d.ResetChainHints();
  }
  for (FixtureRecording& rec : recordings) {
    rec.chainLength = static_cast<uint32_t>(rec.videoClusters.size());
    if (rec.extentsDisagree) {
      // The chain ends halfway; the clusters after it keep their links, lost to the recording.
      rec.chainLength /= 2;
      // Has to follow the linking, as it overwrites one link. Of 5 clusters the chain keeps 2,
      // while videoClusters still lists all 5 for comparison with the extents.
      d.volume.vfatImage[rec.videoClusters[rec.chainLength - 1]] = kFatEnd;
    }
  }
  return true;
}
