// SPDX-License-Identifier: GPL-3.0-or-later
#include "xtvfs/PartitionList.h"

#include "app/Endian.h"

// Decodes the four 16-byte partition entries of a sector 0, either as they stand or only when the
// signature bytes 0x55 0xAA are present.
PartitionList ParsePartitionEntries(const uint8_t sector[512]) {
  PartitionList list{};
  list.count = 4;
  for (int i = 0; i < 4; ++i) {
    // The last entry starts at 446 + 48 = 494 and ends at 509, right before the signature.
    const uint8_t* e = sector + 446 + 16 * i;
    list.entries[i] = {e[0], e[4], LoadLe32(e + 8), LoadLe32(e + 12)};
  }
  return list;
}

PartitionList ParsePartitionSector(const uint8_t sector[512]) {
  if (sector[510] != 0x55 || sector[511] != 0xAA) return PartitionList{};
  return ParsePartitionEntries(sector);
}
