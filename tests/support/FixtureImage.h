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
