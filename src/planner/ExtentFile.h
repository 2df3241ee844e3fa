// SPDX-License-Identifier: GPL-3.0-or-later
// Extent files (.EXT): the recorder's list of where a recording's data lies on the disk, by
// sector address. Parsing and checking them, comparing them with the recording's VFAT chain
// (and rebuilding the chain from them when the user agrees), and writing one for a copy.
#pragma once

#include "planner/PlannerFormat.h"
#include "planner/VideoChainRepair.h"
#include "planner/XtvVolume.h"

#include <cstdint>
#include <vector>

class CXtvDrive;

// True when the table, read in the given byte order, is consistent: addresses below lbaEnd,
// positions non-decreasing, the last position past the first, and (unless expectedFirst is 0)
// the base position lying at expectedFirst on the disk.
bool CheckExtentTable(const uint8_t* records, uint32_t count, uint64_t expectedFirst, uint32_t lbaEnd,
                      ByteOrder order);

// Loads and checks the extent file of a recording whose stream starts at videoCluster. Returns the
// recording's length in sectors and its base position, or 0 when the file is unusable. With repair
// the chain is compared with the extents (and may be rebuilt, changing videoCluster); a declined
// or failed repair gives 0. logValue only goes to the log. The file is read in the source drive's
// planner byte order (its dataByteOrder), which the parser leaves as it is.
uint32_t ParseExtentFile(bool repair, uint32_t extentCluster, IXtvVolume& source, uint32_t size,
                         uint32_t& videoCluster, uint32_t logValue, uint32_t& basePosition);

// Reads the extent file of a recording whose stream starts at videoCluster and checks it as
// ParseExtentFile does, without comparing or repairing anything: its raw records (size bytes) in
// *records. False, logged, when the file is unusable.
bool LoadExtentRecords(uint32_t extentCluster, IXtvVolume& source, uint32_t size, uint32_t videoCluster,
                       std::vector<uint8_t>* records);

// Writes a one-cluster extent file on the destination for a recording copied to consecutive
// clusters from newVideoCluster on, in the destination drive's planner byte order (its
// dataByteOrder). Returns its first cluster, or 0 (nothing left allocated).
uint32_t CreateExtentFile(uint32_t newVideoCluster, uint32_t length, uint32_t basePosition, IXtvVolume& destination);
