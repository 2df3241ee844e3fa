// SPDX-License-Identifier: GPL-3.0-or-later
#include "xtvfs/JobBuffers.h"

#include "app/RunLog.h"
#include "xtvfs/BlockCopier.h"
#include "xtvfs/XtvDrive.h"

#include <cstring>

// Creates a job's data buffer and block copier on request and owns both until Release or
// destruction; a repeated request keeps what is already there.
CJobBuffers::CJobBuffers() = default;

CJobBuffers::~CJobBuffers() = default;

bool CJobBuffers::AllocDiskBuffer() {
  if (m_diskBuffer) return true;
  void* p = nullptr;
  if (posix_memalign(&p, 4096, kDiskBufferBytes) != 0) {
    LogPrintf("Could not allocate the disk buffer (%u bytes)\n", kDiskBufferBytes);
    return false;
  }
  memset(p, 0, kDiskBufferBytes);
  m_diskBuffer.reset(static_cast<uint8_t*>(p));
  return true;
}

bool CJobBuffers::CreateBlockCopier(uint32_t videoClusterSectors) {
  // An existing copier is kept even if videoClusterSectors differs; Release must come first to
  // change it.
  if (m_blockCopier) return true;
  auto copier = std::make_unique<CBlockCopier>(kMaxTransferSectors, videoClusterSectors);
  // An invalid copier is destroyed here and the member stays null, so a later call tries again.
  if (!copier->IsValid()) return false;
  m_blockCopier = std::move(copier);
  return true;
}

void CJobBuffers::Release() {
  m_diskBuffer.reset();
  m_blockCopier.reset();
}
