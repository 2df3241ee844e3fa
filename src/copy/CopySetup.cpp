// SPDX-License-Identifier: GPL-3.0-or-later
#include "copy/CopySetup.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>

#include "app/Language.h"
#include "app/Paths.h"
#include "app/PlatformSetting.h"
#include "app/RunLog.h"
#include "job/PromptPort.h"
#include "xtvfs/VolumeFormat.h"
#include "xtvfs/XtvDrive.h"

namespace {

// The status texts, English (the log's), shown translated.
constexpr char kDriveSpaceText[] = N_("Insufficient space on destination drive.");
constexpr char kImageSpaceText[] =
    N_("Insufficient disk space for image file.  Omit some recordings or select a different drive.");
// TRANSLATORS: 'Start Copy' is the window's button: use its translation.
constexpr char kReadyText[] = N_("Click 'Start Copy' to begin...");

}  // namespace

std::string CCopySetup::StatusText() const { return Tr(m_status.c_str()); }

namespace {

// Any answer other than IdYes counts as a refusal.
bool AskYes(CPromptPort& prompts, PromptId id, const std::string& text) {
  return prompts.Ask(id, text) == IdYes;
}

// Gives the destination the layout row, the source's byte order and partition start, and the
// size, and builds its boot record.
void ShapeDestination(const CXtvDrive& source, CXtvDrive& destination, const XtvLayout* layout, uint32_t end,
                      uint32_t disk) {
  // The boot record is built last because it works from the fields assigned here. Whoever changes
  // the layout row or the size has to come through here again before asking DestinationHolds,
  // which reads the region sizes of the current shape.
  destination.planner.layout = layout;
  destination.planner.dataByteOrder = source.planner.dataByteOrder;
  destination.volume.partitionStart = source.volume.partitionStart;
  destination.volume.partitionEnd = end;
  destination.volume.diskSize = disk;
  destination.BuildBootRecord();
}

}  // namespace

// On failure only error is set and the three sizes keep what the caller put in them. available
// counts the blocks open to an unprivileged process, while free also includes those the file
// system reserves, so available can be the smaller.
bool QueryFolderFreeSpace(const std::string& folder, uint64_t& available, uint64_t& total, uint64_t& free, int& error) {
  struct statvfs st {};
  if (statvfs(folder.c_str(), &st) != 0) {
    error = errno;
    return false;
  }
  available = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  total = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
  free = static_cast<uint64_t>(st.f_bfree) * st.f_frsize;
  return true;
}

uint32_t SourceFileClustersInUse(const CXtvDrive& source) {
  // Entries 0 and 1 of a FAT describe no cluster, so cluster numbers run from 2 to the count plus
  // 1. The table's real length caps the walk, so a short table is not read past its end.
  uint64_t end = std::min<uint64_t>(uint64_t(source.volume.ffatClusters) + 2, source.volume.ffatImage.size());
  uint64_t reservedEnd = uint64_t(source.volume.vfatReserve) + 2;
  uint32_t used = 0;
  for (uint64_t i = 2; i < end; ++i)
    if (i >= reservedEnd && (source.volume.ffatImage[i] & CXtvDrive::kLinkMask) != 0) ++used;
  return used;
}

// Judges the destination as it was last shaped, so ShapeDestination must have run for the size in
// question. The video clusters and the file area have to fit separately; room to spare in one does
// not help the other.
bool DestinationHolds(const CXtvDrive& source, const CXtvDrive& destination, const RecordingSet& leftOut) {
  uint64_t needVideo = source.planner.recordings.KeptVideoClusters(leftOut) + 2;
  if (destination.volume.vfatClusters < needVideo) return false;
  // The file area is what lies between lbaData and lbaVideo. The comparison keeps the unsigned
  // subtraction from wrapping to a huge area when the video region does not lie after the data.
  uint64_t fileArea = destination.volume.lbaVideo > destination.volume.lbaData
                          ? (destination.volume.lbaVideo - destination.volume.lbaData) / kFileClusterSectors
                          : 0;
  // The source's count leaves out its own reserved clusters, and the destination's reserve is
  // added instead, since the two can differ when the layout rows do.
  return fileArea >= uint64_t(destination.volume.vfatReserve) + SourceFileClustersInUse(source);
}

// Starts from an estimate and adds one cylinder at a time until the shaped destination holds the
// copy. Returns 0 when no 32-bit sector count is enough, and leaves the destination in the last
// shape tried.
uint32_t ComputeImageSize(const CXtvDrive& source, CXtvDrive& destination, const RecordingSet& leftOut) {
  const XtvLayout& layout = *source.planner.layout;
  const uint64_t need = source.planner.recordings.KeptVideoClusters(leftOut) + 2;
  // Dividing by 98 and multiplying by 100 adds about two per cent to the video sectors: 9,800
  // become 10,000. The estimate need not be exact, as the loop below makes up any shortfall.
  uint64_t size = layout.FileAreaBaseSectors + ((uint64_t(layout.VideoClusterSectors) * need) / 98) * 100;
  if (size < 65536) size = 65536;
  for (;;) {
    size += kCylinderSectors;
    // Tested in 64 bits before the casts below, which would otherwise cut the size down to a
    // small, wrong one.
    if (size > 0xFFFFFFFFull) {
      LogPrintf("No image size below 2^32 sectors holds %llu video clusters\n", static_cast<unsigned long long>(need));
      return 0;
    }
    ShapeDestination(source, destination, source.planner.layout, static_cast<uint32_t>(size), static_cast<uint32_t>(size));
    if (DestinationHolds(source, destination, leftOut)) return static_cast<uint32_t>(size);
  }
}

CCopySetup::CCopySetup(CXtvDrive& source, CXtvDrive& destination, std::string imagePath, RecordingSet leftOut)
    : m_source(source), m_destination(destination), m_imagePath(std::move(imagePath)), m_leftOut(std::move(leftOut)) {}

void CCopySetup::UpdateSizeControls() {
  // Puts back the source's row, since an earlier ConfirmStart may have left another platform's row
  // here.
  m_destination.planner.layout = m_source.planner.layout;
  if (m_destination.IsImage()) {
    m_imageSize = ComputeImageSize(m_source, m_destination, m_leftOut);
    // An image has one size, so both ends of the range are equal; the 1 added covers the part of a
    // GB the division drops.
    m_low = m_high = m_imageSize / kSectorsPerGb + 1;
  } else {
    // A disk under 20 GB offers its own size alone rather than an empty range.
    m_high = m_destination.volume.diskSize / kSectorsPerGb;
    m_low = std::min<uint32_t>(20, m_high);
  }
  CheckFreeSpace();
  SetSizeGb(m_high);
}

bool CCopySetup::SetSizeGb(uint32_t gb) {
  m_sizeGb = gb;
  return CheckFreeSpace();
}

// Sets the status text, the start state and the byte counts for the current choice, and leaves the
// destination shaped to it. ConfirmStart later reads the partition end from that shape.
bool CCopySetup::CheckFreeSpace() {
  bool passed = false;
  if (m_destination.IsImage()) {
    if (m_imageSize == 0) {
      m_status = kImageSpaceText;
      m_neededBytes = m_availableBytes = 0;
    } else {
      ShapeDestination(m_source, m_destination, m_destination.planner.layout, m_imageSize, m_imageSize);
      std::string folder = GetFolderOfPath(m_imagePath);
      LogPrintf("Check disk free space for path %s\n", folder.c_str());
      uint64_t available = 0, total = 0, free = 0;
      int error = 0;
      if (!m_query(folder, available, total, free, error)) {
        LogPrintf("Error getting disk free space %s\n", FormatSystemError(error).c_str());
        m_status = N_("Error getting disk free space.");
        m_startState = 0;
        return false;
      }
      LogPrintf("Available=%lld Total=%lld Free=%lld\n", static_cast<long long>(available),
                static_cast<long long>(total), static_cast<long long>(free));
      // Free space is turned into sectors to compare with the image's end. The capacity is tested
      // again although the image size was computed to hold the copy, because ConfirmStart may have
      // switched the layout row since.
      passed = available / 512 >= m_destination.volume.partitionEnd && DestinationHolds(m_source, m_destination, m_leftOut);
      m_neededBytes = uint64_t(m_destination.volume.partitionEnd) * 512;
      m_availableBytes = available;
      if (!passed) m_status = kImageSpaceText;
    }
  } else {
    passed = HoldsAt(PartitionEndFor(m_sizeGb));
    // Read straight after HoldsAt, which has just set partitionEnd to a whole number of cylinders;
    // the search on the next line would change it. Both byte counts are measured from the
    // partition start.
    m_availableBytes = uint64_t(m_destination.volume.partitionEnd - m_source.volume.partitionStart) * 512;
    m_neededBytes = passed ? 0 : SmallestHoldingSectors() * 512;
    HoldsAt(PartitionEndFor(m_sizeGb));  // the search reshaped the destination
    if (!passed) m_status = kDriveSpaceText;
  }
  m_startState = passed ? 1 : 0;
  if (passed) m_status = kReadyText;
  return passed;
}

// A whole GB figure stands for a range of sectors, so the source's and the disk's own sizes map to
// their exact ends. With a source ending at 298.1 GB and a disk of 465.8 GB, 298 gives the
// source's end, 465 the whole disk, and 400 the 401 GB mark.
uint32_t CCopySetup::PartitionEndFor(uint32_t gb) const {
  const uint32_t srcEnd = m_source.volume.partitionEnd, disk = m_destination.volume.diskSize;
  if (gb == srcEnd / kSectorsPerGb && disk > srcEnd) return srcEnd;
  if (gb == disk / kSectorsPerGb) return disk;
  return static_cast<uint32_t>(std::min<uint64_t>((uint64_t(gb) + 1) * kSectorsPerGb, disk));
}

// Rounds the partition down to whole cylinders from the source's start and leaves the destination
// shaped that way, whatever the answer. An end at or before the start gives length 0, which never
// holds.
bool CCopySetup::HoldsAt(uint32_t end) {
  const uint32_t start = m_source.volume.partitionStart;
  const uint32_t length = end > start ? (end - start) / kCylinderSectors * kCylinderSectors : 0;
  ShapeDestination(m_source, m_destination, m_destination.planner.layout, start + length, m_destination.volume.diskSize);
  return length != 0 && DestinationHolds(m_source, m_destination, m_leftOut);
}

// Returns the length from the partition start, or 0 when even the largest 32-bit end is too small.
// The destination is left in the shape of the last probe, so the caller has to shape it again.
uint64_t CCopySetup::SmallestHoldingSectors() {
  // The volume grows with its partition: search the cylinder count, past the disk's end if need be,
  // so that a disk too small still learns how much the copy needs.
  const uint32_t start = m_source.volume.partitionStart, disk = m_destination.volume.diskSize;
  // The highest count keeps start plus length within 32 bits, so the casts in holds lose nothing.
  uint64_t low = 1, high = (0xFFFFFFFFull - start) / kCylinderSectors;
  auto holds = [&](uint64_t cylinders) {
    const uint64_t end = start + cylinders * kCylinderSectors;
    ShapeDestination(m_source, m_destination, m_destination.planner.layout, static_cast<uint32_t>(end),
                     static_cast<uint32_t>(std::max<uint64_t>(end, disk)));
    return DestinationHolds(m_source, m_destination, m_leftOut);
  };
  const bool any = holds(high);
  // high always holds and everything below low does not. With 1 to 8 cylinders and an answer of 6,
  // the probes are 4 (no), 6 (yes) and 5 (no), and both bounds meet at 6.
  while (any && low < high) {
    const uint64_t middle = low + (high - low) / 2;
    if (holds(middle))
      high = middle;
    else
      low = middle + 1;
  }
  // The probes may have raised diskSize past the real disk, and PartitionEndFor and HoldsAt take
  // it as the limit.
  m_destination.volume.diskSize = disk;
  return any ? low * kCylinderSectors : 0;
}

// Returns -1 when no size in the range holds the copy. Signed bounds let high drop to -1 when size
// 0 holds, which ends the loop instead of wrapping.
int64_t CCopySetup::SmallestHoldingGb() {
  if (m_destination.IsImage()) return m_low;
  int64_t found = -1;
  // PartitionEndFor grows with the size: the first size that holds, by halving the range.
  int64_t low = m_low, high = m_high;
  while (low <= high) {
    const int64_t middle = low + (high - low) / 2;
    if (HoldsAt(PartitionEndFor(static_cast<uint32_t>(middle)))) {
      found = middle;
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  // Gives the destination back the shape of the chosen size after the probes.
  HoldsAt(PartitionEndFor(m_sizeGb));
  return found;
}

bool CCopySetup::ConfirmStart(int platformSetting, CPromptPort& prompts,
                              const std::function<std::string()>& confirmText) {
  const uint32_t srcGb = m_source.volume.partitionEnd / kSectorsPerGb, dstGb = m_destination.volume.partitionEnd / kSectorsPerGb;
  // A source of 298 GB asks for any destination from 270 GB up, even one of equal size; a source
  // of 320 GB asks only above 750 GB.
  if (((srcGb < 300 && dstGb >= 270) || dstGb > 750) &&
      !AskYes(prompts, PromptId::LargePartitionWarning,
              Tr("WARNING: Partition sizes over 507GB may not be fully supported by your box!\nFor example the Full "
                 "System Reset function does not work for drives over this limit and your drive will be formatted to "
                 "a lower capacity.\nTo regain the missing space you will have to use this utility to clone up from a "
                 "'supported' disk size.\n\nAre you sure you want to continue?")))
    return false;
  m_destination.planner.layout = m_source.planner.layout;
  const uint32_t disk = m_destination.volume.diskSize;
  // 0x80000000 sectors of 512 bytes are 1 TiB. The two exact sector counts are let through without
  // the question.
  if (!m_destination.IsImage() && disk >= 0x80000000u && disk != 2930277167u && disk != 2930277168u &&
      !AskYes(prompts, PromptId::OverOneTbWarning,
              Tr("WARNING: Non-Standard disk size over 1TB detected!\n\nPlease ensure you destination box is running "
                 "the Darwin (open source software) EPG release.\nUnless your box has the latest Sky software you will "
                 "have serious recording overwriting and corruption issues later.\n\nAre you sure you have the Darwin "
                 "release and wish to continue?")))
    return false;
  if (static_cast<int>(m_source.planner.layout->PlatformType) != platformSetting) {
    // TRANSLATORS: the two platforms' names (Sky+ UK, MySky Italia).
    const std::string text =
        Format(Tr("WARNING: Copying between different XTV platforms may not be supported or may have unpredictable "
                  "results!\n\nSource Platform: %s\nDestination Platform: %s\n\nAre you sure you wish to continue?"),
               PlatformDisplayName(static_cast<int>(m_source.planner.layout->PlatformType)).c_str(),
               PlatformDisplayName(platformSetting).c_str());
    if (!AskYes(prompts, PromptId::PlatformMismatchWarning, text)) return false;
    // Video clusters are copied one for one, so only a row with the same cluster size can take over.
    for (const XtvLayout& row : kXtvLayouts) {
      if (static_cast<int>(row.PlatformType) != platformSetting ||
          row.VideoClusterSectors != m_source.planner.layout->VideoClusterSectors)
        continue;
      m_destination.planner.layout = &row;
      // Another row can change the room for files and video, so the destination is shaped and
      // tested again before the copy may start.
      if (!CheckFreeSpace()) {
        LogPrintf("%s\n", m_status.c_str());
        return false;
      }
      break;
    }
  }
  // The text is made only now, so it can reflect a layout row switched above. This prompt is
  // accepted with IdOk, not IdYes.
  return prompts.Ask(PromptId::CopyConfirm, confirmText ? confirmText()
                                                      : Tr("You are about to begin copying your Sky+ drive.\n\n"
                                                           "Press 'OK' to begin, or 'Cancel' to abort the copy.")) == IdOk;
}
