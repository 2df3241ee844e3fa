// SPDX-License-Identifier: GPL-3.0-or-later
// A copy job's transfer buffers: DiskBuffer for file data (376 file clusters, moved in one batch)
// and the block copier for video chains. The job owns them for its life.
#pragma once

#include <cstdint>
#include <memory>

#include "disk/TransferBuffer.h"

class CBlockCopier;

constexpr uint32_t kDiskBufferBytes = 0xBC0000;  // 12,320,768 bytes
constexpr uint32_t kDiskBufferClusters = kDiskBufferBytes / 32768;

// Made at the job's start and passed by reference to the copies that need it; the job-end
// routine may release it early, and the destructor frees whatever is still held on any way out.
// Two objects never share a buffer or a copier.
class CJobBuffers {
 public:
  CJobBuffers();
  ~CJobBuffers();
  CJobBuffers(const CJobBuffers&) = delete;
  CJobBuffers& operator=(const CJobBuffers&) = delete;

  // Allocates DiskBuffer when absent: kDiskBufferBytes, a zero-filled transfer buffer. False,
  // logged, when memory runs out.
  bool AllocDiskBuffer();
  // Creates the block copier when absent (buffers of kMaxTransferSectors); false, logged, when
  // it cannot.
  bool CreateBlockCopier(uint32_t videoClusterSectors);
  // Frees the buffer and destroys the copier (either may be absent).
  void Release();

  // nullptr until AllocDiskBuffer, and again after Release.
  uint8_t* DiskBuffer() const { return m_diskBuffer.get(); }
  // nullptr until CreateBlockCopier, and again after Release.
  CBlockCopier* BlockCopier() const { return m_blockCopier.get(); }

 private:
  TransferBuffer m_diskBuffer;
  std::unique_ptr<CBlockCopier> m_blockCopier;
};
