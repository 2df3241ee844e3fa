// SPDX-License-Identifier: GPL-3.0-or-later
// The partition list of a disk as the probe sees it, read from the master boot record in
// sector 0 (on an image file, its signature sector).
#pragma once

#include <cstdint>

struct PartitionListEntry {
  uint8_t bootFlag;
  uint8_t type;
  uint32_t firstSector;
  uint32_t sectorCount;
};

struct PartitionList {
  int count;  // 4 when sector 0 carries a table, 0 when it has no 0x55AA signature
  PartitionListEntry entries[4];
};

// The four entries of sector 0; count is 0 (entries zero) without the boot signature.
PartitionList ParsePartitionSector(const uint8_t sector[512]);
// The four entries whatever the signature (an image's table is taken as it stands).
PartitionList ParsePartitionEntries(const uint8_t sector[512]);
// Whether sector 0 lists only partition 1, of type 0xFF, as the copy job writes it before the
// volume is finished: not active, a whole number of cylinders inside the disk, CHS as EncodeChs.
bool IsUnfinishedCopyTable(const uint8_t sector[512], uint32_t diskSectors);
