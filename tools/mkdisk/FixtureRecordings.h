// SPDX-License-Identifier: GPL-3.0-or-later
// What a fixture disk holds: its recordings and planner records from the options, and where
// their video lies in the VFAT.
#pragma once

#include "FixtureDisk.h"

#include <string>

class CXtvDrive;

// Fills info.recordings and info.plannerRecords for the options and layout row (no I/O).
void PlanFixtureRecordings(const FixtureOptions& options, const XtvLayout& row, FixtureDiskInfo& info);

// Gives each recording its video clusters and links its VFAT chain in the drive's table: first
// fit, or with options.fragments above 1 runs shuffled over the video region. False with
// *error when the video region is too small.
bool PlaceFixtureVideo(const FixtureOptions& options, CXtvDrive& drive, std::vector<FixtureRecording>& recordings,
                       std::string* error);
