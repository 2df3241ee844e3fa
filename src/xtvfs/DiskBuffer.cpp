// SPDX-License-Identifier: GPL-3.0-or-later
#include "xtvfs/DiskBuffer.h"

#include "app/RunLog.h"

#include <cstdlib>
#include <cstring>

// Keeps one zero-filled, 4096-byte-aligned block behind a global pointer; allocating again keeps
// the block, and freeing clears the pointer so that a later allocation starts afresh.
uint8_t* DiskBuffer = nullptr;

bool AllocDiskBuffer() {
  if (DiskBuffer) return true;
  void* p = nullptr;
  if (posix_memalign(&p, 4096, kDiskBufferBytes) != 0) {
    LogPrintf("Could not allocate the disk buffer (%u bytes)\n", kDiskBufferBytes);
    return false;
  }
  memset(p, 0, kDiskBufferBytes);
  DiskBuffer = static_cast<uint8_t*>(p);
  return true;
}

void FreeDiskBuffer() {
  free(DiskBuffer);
  DiskBuffer = nullptr;
}
