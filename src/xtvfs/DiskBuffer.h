// SPDX-License-Identifier: GPL-3.0-or-later
// The copy job's shared buffer for file data: 376 file clusters, moved in one batch.
#pragma once

#include <cstdint>

constexpr uint32_t kDiskBufferBytes = 0xBC0000;  // 12,320,768 bytes
constexpr uint32_t kDiskBufferClusters = kDiskBufferBytes / 32768;

// nullptr until AllocDiskBuffer; aligned for direct I/O on block devices.
extern uint8_t* DiskBuffer;

// Allocates the buffer when absent (zero-filled). False, logged, when memory runs out.
bool AllocDiskBuffer();
void FreeDiskBuffer();
