// SPDX-License-Identifier: GPL-3.0-or-later
// Test disks for the planner reader: a memory volume with recording directories and a planner
// written by the fixture builder, a recording view and a scan task that record what they see.
#pragma once

#include "MemoryVolume.h"
#include "PlannerImage.h"
#include "planner/PlannerReader.h"

#include <string>
#include <vector>

// Records the calls a recording view gets, as "suspend", "show NAME", "refresh NAME", "remove NAME",
// "resume".
class CRecordingViewLog : public IRecordingView {
 public:
  void ShowEntry(RecordingEntry& entry) override {
    events.push_back((entry.view == this ? "refresh " : "show ") + entry.directory);
    entry.view = this;
  }
  void RemoveEntry(RecordingEntry& entry) override { events.push_back("remove " + entry.directory); }
  void SuspendRedraw() override { events.push_back("suspend"); }
  void ResumeRedraw() override { events.push_back("resume"); }
  std::vector<std::string> events;
};

class CScanTaskLog : public IPlannerScanTask {
 public:
  void SetProgress(int percent) override { progress.push_back(percent); }
  void Pause(unsigned milliseconds) override { pauses.push_back(milliseconds); }
  std::vector<int> progress;
  std::vector<unsigned> pauses;
};

// A recording directory whose stream has `clusters` consecutive video clusters from `first`
// and whose extent file agrees with it; stored in the given byte order.
inline uint32_t AddGoodRecording(CMemoryVolume& volume, const std::string& name8, uint32_t first, uint32_t clusters,
                                 bool big) {
  std::vector<uint32_t> chain;
  for (uint32_t i = 0; i < clusters; ++i) chain.push_back(first + i);
  const uint32_t s = volume.Drive().planner.layout->VideoClusterSectors;
  uint32_t length = clusters * s - 100;
  return volume.AddRecording(
      name8, chain,
      fixture::MakeExtentFile({{0, volume.VideoLba(first)}, {length, volume.VideoLba(first) + length}}, big));
}

// Adds a planner file to the root with the directory size given (default: the file's length);
// returns its first cluster.
inline uint32_t AddPlannerFile(CMemoryVolume& volume, const std::string& name11, const std::vector<uint8_t>& bytes,
                               uint16_t date = 0x3C21, uint16_t time = 0x6000, int64_t size = -1) {
  uint32_t cluster = volume.AddFile(bytes);
  volume.AddRootEntry(CMemoryVolume::Entry(
      name11, 0x20, cluster, size < 0 ? static_cast<uint32_t>(bytes.size()) : static_cast<uint32_t>(size), date, time));
  return cluster;
}
