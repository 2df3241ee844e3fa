// SPDX-License-Identifier: GPL-3.0-or-later
#include "VolumeTestUtil.h"

#include "app/RunLog.h"
#include "xtvfs/DirEntry.h"
#include "app/Endian.h"
#include "xtvfs/VolumeFormat.h"

#include <cstring>

// Lays a small XTVFS volume onto a drive and wraps byte buffers as memory disks, so tests start
// from known contents. BuildTestVolume runs the drive's own build steps in order and stops at the
// first that fails. SmallVolumeBytes runs it over a memory disk and returns the bytes, which
// AttachMemoryDisk can put under another drive.
bool BuildTestVolume(CXtvDrive& d, uint32_t start, uint32_t end, const std::string& fileBytes, bool finish) {
  d.volume.partitionStart = start;
  d.volume.partitionEnd = end;
  d.volume.diskSize = d.IsImage() ? end : d.DeviceSectors();
  if (!d.BuildBootRecord() || !d.CreatePartition(0xFF) || !d.LockDriveVolumes(true) || !d.CalcDriveInfo())
    return false;
  // The root directory in its own cluster; the file's chain is allocated first fit after it and
  // written through the chain writer.
  const uint32_t root = d.RootCluster();
  // Marked as used before AllocFileChain searches, or the first fit could hand the root's own
  // cluster to the file.
  d.volume.ffatImage[root] = kFatEnd;
  // Rounds up to whole clusters: one byte takes one, kFileClusterBytes + 1 takes two, and an empty
  // file takes none, which leaves first at 0 in its entry.
  uint32_t fileClusters = static_cast<uint32_t>((fileBytes.size() + kFileClusterBytes - 1) / kFileClusterBytes);
  uint32_t first = 0;
  if (fileClusters) {
    first = d.AllocFileChain(fileClusters);
    if (first == 0 || d.GetFFatChainLen(first) != fileClusters) return false;
  }
  std::vector<uint8_t> dir(kFileClusterBytes, 0);
  FormatDirEntry(MakeDirEntry(kRootSignature, kAttrVolumeLabel, 0, 0), dir.data());
  FormatDirEntry(MakeDirEntry("HELLO   TXT", kAttrArchive, first, static_cast<uint32_t>(fileBytes.size())),
                 dir.data() + kDirEntrySize);
  if (d.WriteFileClusters(root, 1, dir.data()) == 0) return false;
  if (fileClusters) {
    std::vector<uint8_t> data(static_cast<size_t>(fileClusters) * kFileClusterBytes, 0);
    memcpy(data.data(), fileBytes.data(), fileBytes.size());
    if (d.W_FFatChain(first, data.data(), fileClusters) == 0) return false;
  }
  if (!d.ChainVFat() || !d.CommitFatStructures()) return false;
  return !finish || d.SetPartitionType(0x0C);
}

std::vector<uint8_t> SmallVolumeBytes() {
  CXtvDrive d;
  auto io = std::make_unique<CMemorySectorIo>(512);
  CMemorySectorIo* mem = io.get();
  d.AttachIo(std::move(io), "small.xtv", -1);
  if (!BuildTestVolume(d, kSmallStart, kSmallEnd)) return {};
  std::vector<uint8_t> bytes = mem->Data();
  // Brings the image to exactly kSmallEnd sectors, 30303 * 512 = 15515136 bytes, with zeros for a
  // tail the disk does not hold.
  bytes.resize(static_cast<size_t>(kSmallEnd) * 512, 0);
  return bytes;
}

CFaultSectorIo* AttachMemoryDisk(CXtvDrive& drive, std::vector<uint8_t> bytes, bool block, int driveNumber) {
  auto mem = std::make_unique<CMemorySectorIo>(0);
  mem->Data() = std::move(bytes);
  mem->SetBlockDevice(block);
  auto fault = std::make_unique<CFaultSectorIo>(std::move(mem));
  // Taken before the move below empties fault.
  CFaultSectorIo* raw = fault.get();
  drive.AttachIo(std::move(fault), block ? "mem-disk" : "mem.xtv", block ? driveNumber : -1);
  return raw;
}

uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset) { return LoadLe32(bytes.data() + offset); }

void PutWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) { StoreLe32(bytes.data() + offset, value); }
