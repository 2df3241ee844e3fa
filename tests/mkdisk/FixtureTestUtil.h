// SPDX-License-Identifier: GPL-3.0-or-later
// Fixture disks for tests: written in process to an image in a temporary folder, and read back
// through the probe and the planner reader.
#pragma once

#include "FixtureDisk.h"
#include "FixtureImage.h"
#include "TestFiles.h"
#include "planner/DriveVolume.h"
#include "planner/PlannerReader.h"
#include "planner/RecordingFields.h"
#include "xtvfs/XtvDrive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Probes the image and reads its planner with the layout row's platform setting.
inline int ReadFixtureImage(CXtvDrive& drive, const std::string& path, const XtvLayout& row) {
  if (!drive.OpenDiskFile(path) || drive.ProbeDrive(false) != 1) return -2;
  CDriveVolume volume(drive);
  return ReadPlannerRecordings(volume, static_cast<int>(row.PlatformType), nullptr);
}

// The recordings the scan must list, each compared with the list entry of its directory.
inline void ExpectListedAsWritten(const CXtvDrive& drive, const FixtureDiskInfo& info) {
  size_t listed = 0;
  for (const FixtureRecording& rec : info.recordings) {
    RecordingEntry* e = drive.planner.recordings.Find(rec.directory);
    if (!rec.inPlanner) {
      EXPECT_EQ(e, nullptr) << rec.directory;
      continue;
    }
    ++listed;
    if (!e) {
      ADD_FAILURE() << rec.directory << " not listed";
      continue;
    }
    const fixture::PlannerRecording& p = rec.planner;
    const XtvLayout& row = *info.layout;
    EXPECT_EQ(e->directory, rec.directory + "   ");
    EXPECT_EQ(e->identifier, static_cast<int32_t>(p.id));
    EXPECT_EQ(e->channel, p.channel);
    EXPECT_EQ(e->title, p.title);
    EXPECT_EQ(e->description, p.description);
    EXPECT_EQ(e->recorded, FormatRecordedTime(p.recorded));
    EXPECT_EQ(e->duration, row.fields[DurationSlot].tag == -1 ? "" : FormatDuration(p.durationMs));
    EXPECT_EQ(e->size, p.sizeKb);
    EXPECT_EQ(e->sizeText, FormatSizeText(p.sizeKb));
    EXPECT_EQ(e->type, row.fields[TypeSlot].tag == -1 ? "User" : TypeCategoryName(row, p.type));
    EXPECT_EQ(e->videoStartCluster, rec.videoClusters[0]);
    EXPECT_EQ(e->videoClusterCount, rec.videoClusters.size());
  }
  EXPECT_EQ(drive.planner.recordings.Size(), listed);
}

// Local time of the recorded texts, fixed for the test process.
inline void UseTestTimeZone() {
  setenv("TZ", "Europe/London", 1);
  tzset();
}
