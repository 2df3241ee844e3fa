// SPDX-License-Identifier: GPL-3.0-or-later
// Comparing a recording's VFAT chain with its extent records, and rebuilding the chain from the
// extents, in the source drive's in-memory VFAT only (the source disk is never written).
#pragma once

#include <cstdint>
#include <vector>

#include "planner/PlannerFormat.h"

class CXtvDrive;

constexpr uint32_t kExtentRecordSize = 8;

// Record i of a table of raw extent records stored in the given order, through FileToHost32.
uint32_t ExtentPosition(const uint8_t* records, uint32_t i, ByteOrder order);
uint32_t ExtentAddress(const uint8_t* records, uint32_t i, ByteOrder order);

// True when the chain from videoCluster agrees with the extents, or disagrees and was rebuilt
// from them (asking the user through the source's job, unless a "to all" answered for the job);
// false when declined or
// when the extents point outside the video clusters 2..V-1 (nothing changed then). The records
// are read in the source's planner byte order (its dataByteOrder).
bool CompareVideoChain(const uint8_t* records, uint32_t count, uint32_t& extentLength, CXtvDrive& source,
                       uint32_t& videoCluster, uint32_t& chainLength);

// Whether the chain from videoCluster agrees with the extents on the recording's length, the two
// logged side by side; extentLength and chainLength in sectors. Nothing is changed or asked.
bool VideoChainAgrees(const uint8_t* records, uint32_t count, CXtvDrive& source, uint32_t videoCluster,
                      uint32_t& extentLength, uint32_t& chainLength);

// The video clusters the extents name, in the order the recording plays: the chain a repair would
// build, without changing the table. False when a piece lies outside the video clusters.
bool VideoClustersFromExtents(const uint8_t* records, uint32_t count, const CXtvDrive& source,
                              std::vector<uint32_t>* clusters);
