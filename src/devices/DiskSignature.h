// SPDX-License-Identifier: GPL-3.0-or-later
// What a whole disk already holds, found before anything is offered that would write to it: file
// systems, encrypted volumes, RAID and LVM members and partition tables (libblkid), and a GPT
// header whose protective MBR is gone (our own look at its first and last sectors).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DiskSignature {
  std::string type;   // "crypto_LUKS", "ext4", "LVM2_member", "gpt"
  std::string usage;  // "filesystem", "crypto", "raid", "partition table", ...
};

struct DiskSignatureProbe {
  bool ok = false;  // false: the disk could not be probed (error says why); treat it as not blank
  int error = 0;
  std::vector<DiskSignature> found;
};

class ISectorIo;

// Probes a disk through its open handle, reading only its first 2 MiB and last 1 MiB (where every
// header libblkid knows lies) into a sparse in-memory copy of the disk's size. With
// partitionTables false a DOS partition table itself is not reported (a disk whose MBR lists no
// partition), only what lies beyond it.
DiskSignatureProbe ProbeDiskSignatures(ISectorIo& io, bool partitionTables = true);

// "a crypto_LUKS volume", "an ext4 file system", "a gpt partition table".
std::string DescribeSignature(const DiskSignature& signature);
// The signatures joined ("an ext4 file system and a gpt partition table"); "" when none.
std::string DescribeSignatures(const std::vector<DiskSignature>& found);
// Whether a 512-byte sector is a GPT header ("EFI PART" at its start).
bool IsGptHeader(const uint8_t* sector);
