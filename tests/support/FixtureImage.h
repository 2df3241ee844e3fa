// SPDX-License-Identifier: GPL-3.0-or-later
// A fixture recorder disk written into a new image file, for any test binary.
#pragma once

#include "FixtureDisk.h"
#include "xtvfs/XtvDrive.h"

#include <gtest/gtest.h>

#include <string>

// Writes an image with the options; the test fails when the writer does.
inline FixtureDiskInfo WriteFixtureImage(const std::string& path, const FixtureOptions& options) {
  FixtureDiskInfo info;
  CXtvDrive drive;
  std::string error;
  EXPECT_TRUE(drive.CreateImageFile(path));
  EXPECT_TRUE(WriteFixtureDisk(drive, options, &error, &info)) << error;
  return info;
}

// Writes the fixture onto a device (e.g. a loop device over a fault disk) and probes it: info and
// the video start it was given. Call through ASSERT_NO_FATAL_FAILURE.
inline void WriteFixtureDevice(const std::string& device, const FixtureOptions& options, FixtureDiskInfo* info,
                               uint64_t* lbaVideo) {
  CXtvDrive drive;
  std::string error;
  ASSERT_TRUE(drive.OpenDevicePath(device, -1));
  ASSERT_TRUE(WriteFixtureDisk(drive, options, &error, info)) << error;
  ASSERT_EQ(drive.ProbeDrive(false), 1);
  *lbaVideo = drive.volume.lbaVideo;
}

// The LBA of a sector of a recording's stream: sector `sector` of its cluster number `index`.
inline uint64_t StreamSectorLba(const FixtureDiskInfo& info, uint64_t lbaVideo, const FixtureRecording& recording,
                                size_t index, uint32_t sector) {
  return lbaVideo + uint64_t(recording.videoClusters[index] - 2) * info.layout->VideoClusterSectors + sector;
}
