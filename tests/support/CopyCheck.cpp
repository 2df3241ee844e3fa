// SPDX-License-Identifier: GPL-3.0-or-later
#include "CopyCheck.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "VolumeReader.h"
#include "app/Endian.h"
#include "planner/DriveVolume.h"
#include "planner/PlannerFormat.h"
#include "planner/PlannerReader.h"
#include "xtvfs/VolumeBuild.h"
#include "xtvfs/VolumeFormat.h"

namespace {

// Checks a copy by reading both disks back and comparing what they hold, not where it lies, since
// clusters may differ between them. The planner's lists are compared first, then each entry of the
// source's root is looked up by name in the destination and checked by its kind: recording
// directory, special file or plain file. The video clusters met on the way are gathered, and the
// free runs are checked against them at the end. An ASSERT that fails leaves ExpectCopyOf at once,
// so later entries then go unchecked.
uint32_t Load32(const std::vector<uint8_t>& b, size_t at, bool big) {
  if (at + 4 > b.size()) return 0;
  return SwapIf(big, LoadLe32(&b[at]));
}

// The name field is taken as a fixed 11 characters, padding included, which is why the names
// compared below carry their spaces.
std::string Name(const XtvDirEntry& e) { return std::string(e.name, 11); }

std::set<std::string> Listed(CXtvDrive& drive) {
  CDriveVolume volume(drive);
  std::set<std::string> names;
  // A planner that cannot be read gives an empty set, which shows up as a difference unless the
  // other side is empty too.
  if (ReadPlannerRecordings(volume, static_cast<int>(drive.planner.layout->PlatformType), nullptr) != 1) return names;
  for (size_t i = 0; i < drive.planner.recordings.Size(); ++i) names.insert(drive.planner.recordings[i].directory.substr(0, 8));
  return names;
}

}  // namespace

bool OpenForCheck(CXtvDrive& drive, const std::string& path) {
  struct stat st {};
  // Only a block device goes through OpenDevicePath; a path that stat cannot find is handed to
  // OpenDiskFile, whose failure then makes the result false.
  bool ok = stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode) ? drive.OpenDevicePath(path, -1, AccessRead)
                                                                : drive.OpenDiskFile(path);
  return ok && drive.ProbeDrive(false) == 1;
}

void ExpectCopyOf(CXtvDrive& source, CXtvDrive& destination, const FixtureDiskInfo& info, const DirectorySet& omitted) {
  std::set<std::string> expected = Listed(source);
  const bool big = source.planner.dataByteOrder == ByteOrderBig;
  for (const std::string& d : omitted) expected.erase(d);
  EXPECT_EQ(Listed(destination), expected);

  CVolumeReader src(source), dst(destination);
  const uint32_t root = destination.RootCluster();
  EXPECT_TRUE(dst.FileChainsBeforeVideo(root));
  std::set<uint32_t> usedVideo;
  for (const XtvDirEntry& e : src.List(source.RootCluster())) {
    const std::string name = Name(e);
    if (e.attributes == kAttrLongName || (e.attributes & kAttrVolumeLabel)) continue;
    XtvDirEntry copy{};
    const bool found = dst.Find(root, name, &copy);
    // These must be absent from the copy even though the source has them.
    if (name == "RECYCLED   " || name == "RECYCLER   " || name == "SYSTEM~1   " || name == "PAGEFILESYS") {
      EXPECT_FALSE(found) << name;
      continue;
    }
    if (e.attributes & kAttrDirectory) {
      const FixtureRecording* rec = nullptr;
      for (const FixtureRecording& r : info.recordings)
        if (r.directory == name.substr(0, 8)) rec = &r;
      // A directory that the fixture did not record as a recording is not checked.
      if (!rec) continue;
      // An omitted recording must be absent. One that is merely missing from the planner is
      // skipped without a check either way.
      if (omitted.count(rec->directory) || !rec->inPlanner) {
        if (omitted.count(rec->directory)) {
          EXPECT_FALSE(found) << name;
        }
        continue;
      }
      ASSERT_TRUE(found) << name;
      std::vector<XtvDirEntry> entries = dst.List(copy.firstCluster);
      ASSERT_GE(entries.size(), 2u) << name;
      EXPECT_EQ(Name(entries[0]), kDotName);
      EXPECT_EQ(entries[0].attributes, kAttrDotEntry);
      EXPECT_EQ(entries[0].firstCluster, copy.firstCluster);
      EXPECT_EQ(Name(entries[1]), kDotDotName);
      EXPECT_EQ(entries[1].firstCluster, 0u);
      XtvDirEntry stream{}, extent{};
      ASSERT_TRUE(dst.Find(copy.firstCluster, rec->directory + "STR", &stream)) << name;
      ASSERT_TRUE(dst.Find(copy.firstCluster, rec->directory + "EXT", &extent)) << name;
      for (const XtvDirEntry& any : entries) EXPECT_NE(any.attributes, kAttrLongName) << name;
      // The directory's other files, as the source holds them.
      for (const XtvDirEntry& file : src.List(e.firstCluster)) {
        const std::string fileName = Name(file);
        // The extent file is left out because it holds disk positions, which change with the copy;
        // its words are checked further down.
        if (file.attributes & (kAttrDirectory | kAttrVolumeLabel | kAttrVideoStream) ||
            fileName == rec->directory + "EXT" || file.name[0] == kDirDeletedMarker)
          continue;
        XtvDirEntry copied{};
        ASSERT_TRUE(dst.Find(copy.firstCluster, fileName, &copied)) << name << fileName;
        EXPECT_EQ(copied.size, file.size) << name << fileName;
        EXPECT_EQ(dst.ReadFile(copied), src.ReadFile(file)) << name << fileName;
      }
      std::vector<uint32_t> chain = dst.VideoChain(stream.firstCluster);
      ASSERT_EQ(chain.size(), rec->videoClusters.size()) << name;
      const uint32_t v = destination.planner.layout->VideoClusterSectors;
      // The directory name read as hexadecimal is the recording's number in the pattern:
      // "10001111" gives 0x10001111. Together with the cluster's index it exposes a cluster from
      // another recording or one out of order.
      const uint32_t number = static_cast<uint32_t>(strtoul(rec->directory.c_str(), nullptr, 16));
      std::vector<uint8_t> cluster(size_t(v) * 512);
      for (size_t i = 0; i < chain.size(); ++i) {
        usedVideo.insert(chain[i]);
        ASSERT_NE(destination.ReadVideoClusters(chain[i], 1, cluster.data()), 0u);
        EXPECT_TRUE(HasVideoPattern(cluster.data(), v, number, static_cast<uint32_t>(i))) << name << " cluster " << i;
      }
      // A copied video lies on consecutive clusters, and its extent file says so in 16 bytes.
      EXPECT_EQ(extent.size, 16u);
      std::vector<uint8_t> ext = dst.ReadFile(extent);
      // Video clusters are numbered from 2, so a stream starting at cluster 5 begins 3 * v sectors
      // after lbaVideo.
      const uint32_t lba = destination.volume.lbaVideo + (stream.firstCluster - 2) * v;
      EXPECT_EQ(Load32(ext, 4, big), lba) << name;
      // Words 0 and 8 are compared only by their difference, the length in sectors, while words 4
      // and 12 must be the exact first sector and the one just past the end.
      EXPECT_EQ(Load32(ext, 8, big) - Load32(ext, 0, big), rec->lengthSectors) << name;
      EXPECT_EQ(Load32(ext, 12, big), lba + rec->lengthSectors) << name;
      continue;
    }
    ASSERT_TRUE(found) << name;
    if (name == "ROOT_DIRCP0") {
      // This file must mirror the destination's own root directory, not the source's, because the
      // first clusters in it are the destination's.
      EXPECT_EQ(dst.ReadFile(copy), dst.ReadClusters(root));
      std::vector<uint8_t> xfs0(1024);
      ASSERT_NE(destination.R_LBA(destination.volume.partitionStart + kXfs0Offset, 2, xfs0.data()), 0u);
      EXPECT_EQ(memcmp(xfs0.data(), "XFS0", 5), 0);
      EXPECT_EQ(memcmp(xfs0.data() + 512, "XFS0", 5), 0);
      // Both sectors must point to the root copy's first cluster, the first through word A and the
      // second through word B, and these words are little-endian whatever the planner's order.
      EXPECT_EQ(Load32(xfs0, kXfs0WordA, false), copy.firstCluster);
      EXPECT_EQ(Load32(xfs0, 512 + kXfs0WordB, false), copy.firstCluster);
    } else if (name == "OTVERT  MAP" && e.size > 86016) {
      // A longer map is expected cut to its first 86016 bytes; one of that size or less is
      // compared whole below.
      EXPECT_EQ(copy.size, 86016u);
      std::vector<uint8_t> original = src.ReadFile(e);
      original.resize(86016);
      EXPECT_EQ(dst.ReadFile(copy), original);
    } else {
      EXPECT_EQ(copy.size, e.size) << name;
      EXPECT_EQ(dst.ReadFile(copy), src.ReadFile(e)) << name;
    }
  }
  // The free video runs are linked as ChainVFat links them around the copied videos.
  std::vector<uint32_t> table(destination.volume.vfatClusters, 0);
  // Only the copied videos' entries are taken from the destination. ChainFreeVideoRuns works out
  // the rest, so a cluster wrongly marked as used or linked differs in the comparison.
  for (uint32_t c : usedVideo) table[c] = destination.volume.vfatImage[c];
  ChainFreeVideoRuns(table.data(), destination.volume.vfatClusters);
  EXPECT_EQ(table, std::vector<uint32_t>(destination.volume.vfatImage.begin(),
                                         destination.volume.vfatImage.begin() + destination.volume.vfatClusters));
}
