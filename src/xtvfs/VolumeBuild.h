// SPDX-License-Identifier: GPL-3.0-or-later
// Building a destination volume's structures in memory.
#pragma once

#include <cstdint>

// Builds the box's free-run list over entries 2 .. entries - 1 of a VFAT: a run starting at
// cluster 2, every later run of two or more free clusters, and a single free last cluster are
// linked in ascending order, with the list head in entry 1 and its tail in entry 0; other
// single free clusters stay 0. A zero entry is free, any other in use. entries is the VFAT
// cluster count (entries 0 and 1 included); the table must hold at least max(entries, 2).
void ChainFreeVideoRuns(uint32_t* table, uint32_t entries);
