// SPDX-License-Identifier: GPL-3.0-or-later
// Shared fixtures of the XTVFS tests: a run log to read back, and small volumes built by the
// destination-build steps on memory disks or on real files and devices.
#pragma once

#include "LogCapture.h"
#include "TestFiles.h"
#include "disk/SectorIo.h"
#include "xtvfs/XtvDrive.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The XTVFS tests' name for the run log capture.
using RunLogCapture = LogCapture;

// A small volume: two cylinders from sector 63, with a root directory and a video region of
// nine clusters (FFAT 95..102, data 103, VFAT copies 103 and 135, root cluster 3 at 167).
constexpr uint32_t kSmallStart = 63;
constexpr uint32_t kSmallEnd = 63 + 2 * 15120;

// Builds a volume on an open drive with the destination steps: BuildBootRecord, CreatePartition
// (0xFF), LockDriveVolumes, CalcDriveInfo, a root directory holding the "XTV_STR_DSK" label and
// one file HELLO.TXT with fileBytes (allocated first fit after the root, written by W_FFatChain), ChainVFat,
// CommitFatStructures and SetPartitionType (0x0C) unless finish is false. Diskless sizes come
// from the drive: an image's disk size is the partition end, a device's its size.
bool BuildTestVolume(CXtvDrive& drive, uint32_t start, uint32_t end, const std::string& fileBytes = "",
                     bool finish = true);

// The bytes of a finished small volume as an image (sector 0 holds the image signature).
std::vector<uint8_t> SmallVolumeBytes();

// Attaches bytes as a memory disk under a fault layer; block makes it stand for a physical drive
// (driveNumber) whose size is the bytes' size. Returns the fault layer, owned by the drive.
CFaultSectorIo* AttachMemoryDisk(CXtvDrive& drive, std::vector<uint8_t> bytes, bool block = false,
                                 int driveNumber = -1);

// Little-endian 32-bit word of a byte buffer.
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset);
void PutWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);
