// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/DiskSignature.h"

#include "app/Language.h"
#include "app/RunLog.h"
#include "disk/SectorIo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <blkid/blkid.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Looks up one result of the current probing round. A missing value comes back as an empty string,
// which the caller tests for. The length libblkid reports can include the closing zero byte, so
// strnlen leaves it out of the text.
std::string Value(blkid_probe probe, const char* name) {
  const char* data = nullptr;
  size_t length = 0;
  if (blkid_probe_lookup_value(probe, name, &data, &length) != 0 || !data) return "";
  return std::string(data, strnlen(data, length));
}

// Only the type is compared, and the first entry keeps its usage. A "gpt" already reported by
// libblkid is therefore not listed again after HasGptHeader.
void AddOnce(std::vector<DiskSignature>& found, DiskSignature signature) {
  for (const DiskSignature& s : found)
    if (s.type == signature.type) return;
  found.push_back(std::move(signature));
}

// A GPT header at LBA 1 or in the disk's last sector: libblkid reports a GPT only behind a valid
// protective MBR.
bool HasGptHeader(int fd, uint64_t bytes) {
  uint8_t sector[512];
  // Below two sectors there is no LBA 1, and for an empty disk the last-sector sum would wrap
  // around.
  if (bytes < 1024) return false;
  // A disk of 1 MiB has 2048 sectors, so LBA 1 and LBA 2047 are read.
  for (uint64_t lba : {uint64_t{1}, bytes / 512 - 1})
    if (pread(fd, sector, sizeof sector, static_cast<off_t>(lba * 512)) == static_cast<ssize_t>(sizeof sector) &&
        IsGptHeader(sector))
      return true;
  return false;
}

// Copies bytes at offset from the disk into the in-memory copy.
bool CopyRange(ISectorIo& io, int memory, uint64_t offset, uint64_t bytes, int* error) {
  std::vector<uint8_t> buffer(static_cast<size_t>(bytes));
  ssize_t got = io.ReadAt(buffer.data(), buffer.size(), offset, error);
  if (got < 0) return false;
  // Only the bytes really read are written; after a short read the rest of the range stays zero in
  // the copy.
  return pwrite(memory, buffer.data(), static_cast<size_t>(got), static_cast<off_t>(offset)) == got ||
         ((*error = errno), false);
}

}  // namespace

// Checks the signature alone and no checksum, so a damaged header still counts. The sector must
// hold at least 8 bytes.
bool IsGptHeader(const uint8_t* sector) { return memcmp(sector, "EFI PART", 8) == 0; }

DiskSignatureProbe ProbeDiskSignatures(ISectorIo& io, bool partitionTables) {
  constexpr uint64_t kHead = 2ull << 20, kTail = 1ull << 20;
  DiskSignatureProbe result;
  const uint64_t bytes = io.SizeBytes() / kSectorSize * kSectorSize;
  int memory = memfd_create("zarmo-probe", MFD_CLOEXEC);
  int error = 0;
  bool copied = memory >= 0 && ftruncate(memory, static_cast<off_t>(bytes)) == 0;
  if (!copied) error = errno;
  if (copied) copied = CopyRange(io, memory, 0, std::min(bytes, kHead), &error);
  if (copied && bytes > kHead) {
    uint64_t tailStart = std::max(kHead, bytes - kTail);
    copied = CopyRange(io, memory, tailStart, bytes - tailStart, &error);
  }
  blkid_probe probe = copied ? blkid_new_probe() : nullptr;
  if (copied && (!probe || blkid_probe_set_device(probe, memory, 0, 0) != 0)) {
    copied = false;
    error = ENOMEM;
  }
  if (!copied) {
    result.error = error ? error : EIO;
    LogPrintf("Could not probe the disk for signatures (%s)\n", FormatSystemError(result.error).c_str());
    if (probe) blkid_free_probe(probe);
    if (memory >= 0) close(memory);
    return result;
  }
  blkid_probe_enable_superblocks(probe, 1);
  // Damaged checksums still count: a header with a bad checksum is still somebody's data.
  blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_USAGE | BLKID_SUBLKS_BADCSUM);
  blkid_probe_enable_partitions(probe, partitionTables ? 1 : 0);
  if (partitionTables) blkid_probe_set_partitions_flags(probe, BLKID_PARTS_MAGIC);
  int rc;
  // Every prober of every chain in turn, so that a disk with two signatures names both.
  while ((rc = blkid_do_probe(probe)) == 0) {
    std::string type = Value(probe, "TYPE"), usage = Value(probe, "USAGE");
    std::string table = Value(probe, "PTTYPE");
    if (!type.empty()) AddOnce(result.found, {type, usage});
    if (!table.empty()) AddOnce(result.found, {table, "partition table"});
  }
  blkid_free_probe(probe);
  if (HasGptHeader(memory, bytes)) AddOnce(result.found, {"gpt", "partition table"});
  close(memory);
  if (rc < 0) {
    result.error = EIO;
    LogPrintf("Probe of the disk for signatures failed\n");
    return result;
  }
  result.ok = true;
  for (const DiskSignature& s : result.found) LogPrintf("Found %s\n", InEnglish([&] { return DescribeSignature(s); }).c_str());
  return result;
}

std::string DescribeSignature(const DiskSignature& signature) {
  const char first = signature.type.empty() ? 'x' : static_cast<char>(tolower(signature.type[0]));
  const bool vowel = strchr("aeiox", first) != nullptr || signature.type.rfind("LVM", 0) == 0;
  const char* type = signature.type.c_str();
  // TRANSLATORS: %s is the kind blkid names (ext4, crypto_LUKS, dos, gpt): what a disk holds, in
  // "The disk holds an ext4 file system". English picks "a" or "an" by its sound; pick your article.
  if (signature.usage == "filesystem") return Format(vowel ? Tr("an %s file system") : Tr("a %s file system"), type);
  // TRANSLATORS: as above, for a partition table (dos, gpt).
  if (signature.usage == "partition table")
    return Format(vowel ? Tr("an %s partition table") : Tr("a %s partition table"), type);
  // TRANSLATORS: as above, for another volume (crypto_LUKS, LVM2_member, linux_raid_member).
  return Format(vowel ? Tr("an %s volume") : Tr("a %s volume"), type);
}

std::string DescribeSignatures(const std::vector<DiskSignature>& found) {
  std::string text;
  for (size_t i = 0; i < found.size(); ++i) {
    if (i == 0)
      text = DescribeSignature(found[i]);
    else if (i + 1 == found.size())
      // TRANSLATORS: the list of what a disk holds so far, and its last item: "an ext4 file system and a dos partition table".
      text = Format(Tr("%s and %s"), text.c_str(), DescribeSignature(found[i]).c_str());
    else
      // TRANSLATORS: the list of what a disk holds so far, and its next item.
      text = Format(Tr("%s, %s"), text.c_str(), DescribeSignature(found[i]).c_str());
  }
  return text;
}
