// SPDX-License-Identifier: GPL-3.0-or-later
// Memory disks with an injectable fault layer, as CXtvDrive handles.
#pragma once

#include "disk/SectorIo.h"
#include "xtvfs/XtvDrive.h"

#include <memory>

// Attaches a memory disk of the given sectors under a fault layer; returns the fault layer.
inline CFaultSectorIo* AttachFaultyMemoryDisk(CXtvDrive& drive, uint32_t sectors, bool blockDevice = false,
                                              int driveNumber = -1) {
  auto memory = std::make_unique<CMemorySectorIo>(static_cast<uint64_t>(sectors) * kSectorSize);
  memory->SetBlockDevice(blockDevice);
  auto faulty = std::make_unique<CFaultSectorIo>(std::move(memory));
  CFaultSectorIo* raw = faulty.get();
  drive.AttachIo(std::move(faulty), "memory", driveNumber);
  return raw;
}

inline CMemorySectorIo& MemoryOf(CFaultSectorIo* faulty) { return static_cast<CMemorySectorIo&>(faulty->Inner()); }
