// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Language.h"
#include "planner/ExtentFile.h"

#include "app/RunLog.h"
#include "disk/SectorIo.h"
#include "planner/PlannerFormat.h"
#include "planner/VideoChainRepair.h"
#include "xtvfs/XtvDrive.h"

#include <vector>

namespace {
// Reads, checks and writes extent tables, whose records pair a position in the recording with a
// sector address on the disk. ParseExtentFile and LoadExtentRecords share the same path: the raw
// bytes are read after a size check, then CheckExtentTable tests them in the drive's byte order
// against the address expected for the video cluster. Parsing yields a length and may go on to
// compare the video chain, while loading hands the records out as stored. CreateExtentFile goes
// the other way and writes a table for a recording laid out in one run.
const char* ByteOrderWord(ByteOrder order) {
  switch (order) {
    case ByteOrderBig: return "big";
    case ByteOrderLittle: return "little";
    default: return "?";
  }
}
}  // namespace

bool CheckExtentTable(const uint8_t* records, uint32_t count, uint64_t expectedFirst, uint32_t lbaEnd,
                      ByteOrder order) {
  // An empty table has to be refused here, before record 0 is read.
  if (count == 0) return false;
  if (ExtentAddress(records, 0, order) >= lbaEnd) return false;
  uint32_t previous = 0;
  for (uint32_t i = 1; i < count; ++i) {
    if (ExtentAddress(records, i, order) >= lbaEnd) return false;
    uint32_t position = ExtentPosition(records, i, order);
    if (position < previous) return false;
    previous = position;
  }
  uint32_t base = ExtentPosition(records, 0, order);
  // The last record closes the table, so it must lie past the first. This also refuses a table of
  // one record.
  if (base >= ExtentPosition(records, count - 1, order)) return false;
  // Zero means that the video cluster is unknown, so there is no address to compare with.
  if (expectedFirst == 0) return true;
  // Finds the last record before the position first rises above the base. With positions 0, 0, 500
  // and addresses 1000, 4000, 4500, k is 1 and the base lies at 4000, not 1000.
  uint32_t k = count - 1;
  for (uint32_t i = 1; i < count; ++i) {
    if (ExtentPosition(records, i, order) > base) {
      k = i - 1;
      break;
    }
  }
  // Where the base position lies by piece k; 64-bit so that no sum wraps onto a real address.
  int64_t baseAddress =
      int64_t(ExtentAddress(records, k, order)) + (int64_t(base) - int64_t(ExtentPosition(records, k, order)));
  // The sign is tested first, because a negative sum cast to unsigned would become a huge address.
  return baseAddress >= 0 && uint64_t(baseAddress) == expectedFirst;
}

namespace {

// The extent file's records as stored (the size check and the read); false when unusable.
bool ReadExtentRecords(uint32_t extentCluster, IXtvVolume& source, uint32_t size, std::vector<uint8_t>* buffer) {
  uint32_t clusters = source.GetFFatChainLen(extentCluster);
  // The size comes from the caller, so it must be whole records and fit in the chain before it
  // decides how much to read.
  if (size == 0 || size % kExtentRecordSize != 0 || uint64_t(size) > uint64_t(clusters) * kFileClusterBytes) {
    LogPrintf("The length of the extent file indicates a corrupt file.\n");
    return false;
  }
  // Only the sectors that hold the size are needed; the rest of the chain is never looked at.
  // The usual extent file fits one cluster, and is read as the few sectors it fills.
  const uint32_t sectors = static_cast<uint32_t>((uint64_t(size) + kSectorSize - 1) / kSectorSize);
  // The buffer is rounded up to whole sectors here and to whole clusters below, so callers must go
  // by size, not by the buffer's length.
  if (sectors <= kFileClusterSectors) {
    buffer->resize(size_t(sectors) * kSectorSize);
    return source.R_FFatSectors(extentCluster, 0, sectors, buffer->data()) != 0;
  }
  uint32_t needed = static_cast<uint32_t>((uint64_t(size) + kFileClusterBytes - 1) / kFileClusterBytes);
  buffer->resize(uint64_t(needed) * kFileClusterBytes);
  return source.R_FFatChain(extentCluster, buffer->data(), needed) != 0;
}

// Cluster numbers start at 2, so cluster 5 lies three video clusters past lbaVideo. Lower numbers
// give 0, which turns the address test off.
uint64_t ExpectedFirstAddress(const CXtvDrive& drive, uint32_t videoCluster) {
  return videoCluster >= 2 ? uint64_t(drive.volume.lbaVideo) + uint64_t(videoCluster - 2) * drive.planner.layout->VideoClusterSectors
                           : 0;
}

}  // namespace

bool LoadExtentRecords(uint32_t extentCluster, IXtvVolume& source, uint32_t size, uint32_t videoCluster,
                       std::vector<uint8_t>* records) {
  CXtvDrive& drive = source.Drive();
  const ByteOrder order = static_cast<ByteOrder>(drive.planner.dataByteOrder);
  std::vector<uint8_t> buffer;
  if (!ReadExtentRecords(extentCluster, source, size, &buffer)) return false;
  if (!CheckExtentTable(buffer.data(), size / kExtentRecordSize, ExpectedFirstAddress(drive, videoCluster),
                        drive.volume.partitionEnd, order))
    return false;
  // Drops the padding after the last record, so the caller can take the count from the vector's
  // length. On failure *records is left untouched.
  buffer.resize(size);
  *records = std::move(buffer);
  return true;
}

uint32_t ParseExtentFile(bool repair, uint32_t extentCluster, IXtvVolume& source, uint32_t size,
                         uint32_t& videoCluster, uint32_t logValue, uint32_t& basePosition) {
  CXtvDrive& drive = source.Drive();
  const ByteOrder order = static_cast<ByteOrder>(drive.planner.dataByteOrder);
  LogPrintf("\nParsing extent file...\n  FAT=%08x\n", logValue);
  std::vector<uint8_t> buffer;
  if (!ReadExtentRecords(extentCluster, source, size, &buffer)) return 0;

  uint32_t count = size / kExtentRecordSize;
  // Worked out from the cluster as passed in, before a repair may change videoCluster.
  uint64_t expectedFirst = ExpectedFirstAddress(drive, videoCluster);
  if (CheckExtentTable(buffer.data(), count, expectedFirst, drive.volume.partitionEnd, order)) {
    LogPrintf("Auto detected %s endian\n", ByteOrderWord(order));
    // Set only once the table has passed, so it keeps the caller's value when the table is
    // refused.
    basePosition = ExtentPosition(buffer.data(), 0, order);
    // The check has shown the last position to be past the base, so this length is never 0 and
    // cannot be taken for a failure.
    if (!repair) return ExtentPosition(buffer.data(), count - 1, order) - basePosition;
    uint32_t extentLength = 0, chainLength = 0;
    if (!CompareVideoChain(buffer.data(), count, extentLength, drive, videoCluster, chainLength)) return 0;
    return extentLength;
  }
  // Reached when any test of the table fails, whether on order, addresses or positions; the byte
  // order itself is given by the drive and no other is tried.
  LogPrintf("Endian auto detect failed!\n");
  LogPrintf("Video cluster=%08lx Video LBA=%08lx End=%08lx\n", static_cast<unsigned long>(videoCluster),
            static_cast<unsigned long>(expectedFirst), static_cast<unsigned long>(drive.volume.partitionEnd));
  LogPrintf("Dump of EXT file:\n");
  HexDumpToLog(buffer.data(), 32, size);
  // Only a repair run asks the user; a plain parse just logs and returns 0.
  if (repair) drive.Job().Prompts().Ask({PromptId::Unnamed, Tr("Can not determine Endian format, or VC2 incorrect!"), "", 0, 0});
  return 0;
}

uint32_t CreateExtentFile(uint32_t newVideoCluster, uint32_t length, uint32_t basePosition, IXtvVolume& destination) {
  CXtvDrive& drive = destination.Drive();
  uint32_t cluster = destination.AllocFileChain(1);
  if (cluster == 0) return 0;
  // Zeroed so that the rest of the cluster after the two records holds no stray data.
  std::vector<uint8_t> buffer(kFileClusterBytes, 0);
  // The subtraction is unsigned, so newVideoCluster must be at least 2.
  uint32_t address = drive.volume.lbaVideo + (newVideoCluster - 2) * drive.planner.layout->VideoClusterSectors;
  const ByteOrder order = static_cast<ByteOrder>(drive.planner.dataByteOrder);
  // Swapping is its own inverse, so the function that converts from file order also converts to
  // it.
  StoreLe32(&buffer[0], FileToHost32(order, basePosition));
  StoreLe32(&buffer[4], FileToHost32(order, address));
  // The second record marks the end. Base 0, length 1000 and address 5000 give (0, 5000) and
  // (1000, 6000), from which ParseExtentFile gets back the length 1000. This holds only if the
  // copy's clusters are consecutive.
  StoreLe32(&buffer[8], FileToHost32(order, basePosition + length));
  StoreLe32(&buffer[12], FileToHost32(order, address + length));
  if (destination.W_FFatChain(cluster, buffer.data(), 1) == 0) {
    // The cluster would otherwise stay allocated with no entry pointing at it.
    destination.FreeFileChain(cluster);
    return 0;
  }
  HexDumpToLog(buffer.data(), 8, 16);
  return cluster;
}
