// SPDX-License-Identifier: GPL-3.0-or-later
#include "xtvfs/JobBuffers.h"

#include "app/RunLog.h"
#include "disk/TransferBuffer.h"
#include "xtvfs/BlockCopier.h"
#include "xtvfs/XtvDrive.h"


// Allocates a copy job's two buffers on first request and keeps them until they are released or
// the object dies.
CJobBuffers::CJobBuffers() = default;

// Defined here because deleting the copier needs the complete CBlockCopier, which the header only
// declares.
CJobBuffers::~CJobBuffers() = default;

bool CJobBuffers::AllocDiskBuffer() {
  if (m_diskBuffer) return true;
  m_diskBuffer.reset(AllocTransferBuffer(kDiskBufferBytes));
  if (!m_diskBuffer) {
    LogPrintf("Could not allocate the disk buffer (%u bytes)\n", kDiskBufferBytes);
    return false;
  }
  return true;
}

bool CJobBuffers::CreateBlockCopier(uint32_t videoClusterSectors) {
  // An existing copier is kept even if videoClusterSectors differs; another size needs Release
  // first.
  if (m_blockCopier) return true;
  auto copier = std::make_unique<CBlockCopier>(kMaxTransferSectors, videoClusterSectors);
  if (!copier->IsValid()) return false;
  m_blockCopier = std::move(copier);
  return true;
}

void CJobBuffers::Release() {
  m_diskBuffer.reset();
  m_blockCopier.reset();
}
