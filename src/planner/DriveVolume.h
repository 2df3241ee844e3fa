// SPDX-License-Identifier: GPL-3.0-or-later
// The planner reader's view of a real volume: a CXtvDrive whose tables are loaded.
#pragma once

#include "planner/XtvVolume.h"
#include "xtvfs/XtvDrive.h"

// Lets code written against IXtvVolume work on a CXtvDrive by passing the calls straight on to it.
// NextFileCluster differs: it follows the chain in the drive's ffatImage in memory, which must be
// loaded beforehand, and returns kChainEnd for a cluster outside the table.
class CDriveVolume : public IXtvVolume {
 public:
  explicit CDriveVolume(CXtvDrive& drive) : m_drive(drive) {}
  CXtvDrive& Drive() override { return m_drive; }
  uint32_t RootDirectoryCluster() override { return m_drive.RootCluster(); }
  uint32_t NextFileCluster(uint32_t cluster) override;
  uint32_t GetFFatChainLen(uint32_t first) override { return m_drive.GetFFatChainLen(first); }
  uint32_t GetVFatChainLen(uint32_t first) override { return m_drive.GetVFatChainLen(first); }
  uint32_t R_FFatChain(uint32_t first, void* buffer, uint32_t count) override {
    return m_drive.R_FFatChain(first, buffer, count);
  }
  uint32_t R_FFatSectors(uint32_t cluster, uint32_t firstSector, uint32_t count, void* buffer) override {
    return m_drive.R_FFatSectors(cluster, firstSector, count, buffer);
  }
  uint32_t W_FFatChain(uint32_t first, const void* buffer, uint32_t count) override {
    return m_drive.W_FFatChain(first, buffer, count);
  }
  bool Flush() override { return m_drive.Flush(); }
  uint32_t AllocFileChain(uint32_t n) override { return m_drive.AllocFileChain(n); }
  void FreeFileChain(uint32_t first) override { m_drive.FreeFileChain(first); }
  void ComputeVolumeLayout() override { m_drive.ComputeVolumeLayout(); }

 private:
  // Held by reference: the drive must outlive this object, and allocations, writes and layout
  // changes made here act on the caller's own drive.
  CXtvDrive& m_drive;
};
