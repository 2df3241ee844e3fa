// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a volume laid out differently from the box's own arithmetic (wrapping included) puts the
// tables, the root or the video region where the box does not look, and the disk is unreadable.
#include "app/Endian.h"
#include "xtvfs/VolumeFormat.h"
#include "xtvfs/VolumeLayout.h"
#include "xtvfs/XtvDrive.h"
#include "xtvfs/XtvLayout.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const XtvLayout* RowWithBase(uint32_t base) {
  for (const XtvLayout& row : kXtvLayouts)
    if (row.FileAreaBaseSectors == base) return &row;
  return nullptr;
}

struct LayoutCase {
  const char* name;
  uint32_t start, end, size, base;
  uint32_t total, fatSize, share, ffat, data, video, videoEnd, ffatClusters, vfatClusters, reserve, vfatSectors,
      rootCluster;
};

// Expected values worked out by hand from the box's formulas (32-bit wrapping arithmetic).
const LayoutCase kCases[] = {
    {"160 GB whole disk", 63, 312581808, 312581808, 64, 312575760, 38153, 6251515, 95, 76401, 6251633, 312574321,
     4882803, 101838, 26, 832, 28},
    // 2 x T wraps past 2^32 before the division: the share is 15,655,749, not 58,605,422.
    {"1.5 TB whole disk", 63, 2930277168, 2930277168, 64, 2930271120, 357657, 15655749, 95, 715409, 15655825,
     2930269457, 45774308, 968956, 238, 7616, 240},
    // 2^31 sectors or more with another FAT size: 54 sectors per 10,000.
    {"2 TB whole disk", 63, 3907029168, 3907029168, 64, 3907023120, 476875, 21097908, 95, 953845, 21097973,
     3907021877, 61032333, 1291865, 318, 10176, 320},
    // A physical destination: the FAT is sized for the whole disk from the partition start.
    {"physical destination", 63, 195312500, 312581808, 64, 195305040, 38153, 3906100, 95, 76401, 3906225, 195302257,
     3050448, 63631, 26, 832, 28},
    // An image destination: the disk ends with the partition, so the FAT is sized from its end.
    {"image destination", 63, 195312500, 195312500, 64, 195305040, 23839, 3906100, 95, 47773, 3906205, 195302237,
     3050895, 63631, 16, 512, 18},
    // Foxtel IQ1's file area base is larger than this partition's clusters: no video region.
    {"too small for video", 63, 5000000, 5000000, 9800064, 4989600, 611, 99792, 95, 1317, 9899877, 9899877, 77942, 0,
     1, 32, 3},
    // A small partition on a 2 TB disk: the base share minus the disk-sized FAT wraps, as on the box.
    {"small partition of a 2 TB disk", 63, 100000000, 3907029168, 64, 99988560, 476875, 539892, 95, 953845, 539957,
     539957, 1547418, 0, 318, 10176, 320},
};

TEST(VolumeLayout, BuildBootRecordAndLayoutMatchTheWorkedExamples) {
  for (const LayoutCase& c : kCases) {
    SCOPED_TRACE(c.name);
    CXtvDrive d;
    d.volume.partitionStart = c.start;
    d.volume.partitionEnd = c.end;
    d.volume.diskSize = c.size;
    d.planner.layout = RowWithBase(c.base);
    ASSERT_NE(d.planner.layout, nullptr);
    ASSERT_TRUE(d.BuildBootRecord());
    BootFields f = ParseBootFields(d.volume.bootSector);
    EXPECT_EQ(f.totalSectors, c.total);
    EXPECT_EQ(f.fatSize, c.fatSize);
    EXPECT_EQ(f.hiddenSectors, c.start);
    EXPECT_EQ(d.volume.lbaFfat, c.ffat);
    EXPECT_EQ(d.volume.lbaData, c.data);
    EXPECT_EQ(d.volume.lbaVideo, c.video);
    EXPECT_EQ(d.volume.videoEnd, c.videoEnd);
    EXPECT_EQ(d.volume.ffatSectors, c.fatSize);
    EXPECT_EQ(d.volume.ffatClusters, c.ffatClusters);
    EXPECT_EQ(d.volume.vfatClusters, c.vfatClusters);
    EXPECT_EQ(d.volume.vfatReserve, c.reserve);
    EXPECT_EQ(d.volume.vfatSectors, c.vfatSectors);
    EXPECT_EQ(d.RootCluster(), c.rootCluster);
    VolumeLayoutValues v = ComputeLayoutValues(LayoutInputsOf(d));
    EXPECT_EQ(v.fileAreaShare, c.share);
  }
}

TEST(VolumeLayout, BootSectorAndFsInfoBytesAreTheFixedFormat) {
  CXtvDrive d;
  d.volume.partitionStart = 63;
  d.volume.partitionEnd = d.volume.diskSize = 312581808;
  d.BuildBootRecord();
  const uint8_t* b = d.volume.bootSector;
  const uint8_t head[] = {0xE9, 0x00, 0x00, 'E', 'B', 'S', 'N', 'E', 'T', ' ', ' ', 0x00, 0x02, 64, 32, 0, 2,
                          0,    0,    0,    0,   0xF8, 0, 0, 63, 0, 240, 0};
  EXPECT_EQ(memcmp(b, head, sizeof head), 0);
  EXPECT_EQ(LoadLe32(b + 28), 63u);
  EXPECT_EQ(LoadLe32(b + 32), 312575760u);
  EXPECT_EQ(LoadLe32(b + 36), 38153u);
  EXPECT_EQ(LoadLe32(b + 40), 0u);  // extended flags and version
  EXPECT_EQ(LoadLe32(b + 44), 28u);
  EXPECT_EQ(LoadLe16(b + 48), 1);
  EXPECT_EQ(LoadLe16(b + 50), 6);
  for (int i = 52; i < 64; ++i) EXPECT_EQ(b[i], 0) << i;
  EXPECT_EQ(b[64], 0x80);
  EXPECT_EQ(b[65], 0);
  EXPECT_EQ(b[66], 0x29);
  EXPECT_EQ(LoadLe32(b + 67), 0x12345678u);
  EXPECT_EQ(memcmp(b + 71, "VOLUMELABE FAT32   ", 19), 0);
  for (int i = 90; i < 510; ++i) ASSERT_EQ(b[i], 0) << i;
  EXPECT_EQ(b[510], 0x55);
  EXPECT_EQ(b[511], 0xAA);
  EXPECT_EQ(CheckBootSector(b), nullptr);

  const uint8_t* s = d.volume.fsInfo;
  EXPECT_EQ(LoadLe32(s), 0x41615252u);
  for (int i = 4; i < 484; ++i) ASSERT_EQ(s[i], 0) << i;
  EXPECT_EQ(LoadLe32(s + 484), 0x61417272u);
  EXPECT_EQ(LoadLe32(s + 488), 0xFFFFFFFFu);
  EXPECT_EQ(LoadLe32(s + 492), 0xFFFFFFFFu);
  EXPECT_EQ(LoadLe32(s + 496), 0xFFFFFFFFu);  // not 0 as on a plain FAT32 volume
  for (int i = 500; i < 508; ++i) EXPECT_EQ(s[i], 0) << i;
  EXPECT_EQ(LoadLe32(s + 508), 0xAA550000u);
}

TEST(VolumeLayout, ComputeVolumeLayoutFollowsTheLayoutRowOfTheDrive) {
  // The planner reader sets the disk's own row and runs the layout again: DirecTV's larger video
  // clusters give fewer of them over the same region.
  CXtvDrive d;
  d.volume.partitionStart = 63;
  d.volume.partitionEnd = d.volume.diskSize = 312581808;
  d.BuildBootRecord();
  const XtvLayout* directv = nullptr;
  for (const XtvLayout& row : kXtvLayouts)
    if (row.VideoClusterSectors == 4224) directv = &row;
  ASSERT_NE(directv, nullptr);
  d.planner.layout = directv;
  d.ComputeVolumeLayout();
  EXPECT_EQ(d.volume.lbaVideo, 6251633u);
  EXPECT_EQ(d.volume.vfatClusters, 72521u);
  EXPECT_EQ(d.volume.videoEnd, 312571889u);
}

// A boot sector that passes the field checks but whose FAT or regions cannot be worked on.
TEST(VolumeLayout, ProblemNamesUnsafeFatSizesAndRegions) {
  VolumeLayoutInputs good{38153, 2, 32, 312575760, 63, 312581808, 3008, 64};
  EXPECT_EQ(VolumeLayoutProblem(good, ComputeLayoutValues(good), 312581808), "");
  EXPECT_EQ(VolumeLayoutProblem(good, ComputeLayoutValues(good), 312574320).rfind("Volume regions out of order", 0),
            0u);  // the video region passes the partition end

  struct Bad {
    const char* name;
    uint32_t fatSize, total;
    const char* starts;
  } bad[] = {
      {"no FAT", 0, 312575760, "BPB FAT size is 0"},
      {"one-sector FAT", 1, 312575760, "BPB FAT size 1 holds fewer entries"},
      {"FAT one sector short", 38146, 312575760, "BPB FAT size 38146 holds fewer entries"},
      {"FAT past 28-bit clusters", 0x200001, 312575760, "BPB FAT size 2097153 is larger"},
      {"FAT larger than the partition", 0x00100000, 2000000, "Volume regions out of order"},
  };
  for (const Bad& c : bad) {
    SCOPED_TRACE(c.name);
    VolumeLayoutInputs in = good;
    in.fatSize = c.fatSize;
    in.totalSectors = c.total;
    std::string problem = VolumeLayoutProblem(in, ComputeLayoutValues(in), 312581808);
    EXPECT_EQ(problem.rfind(c.starts, 0), 0u) << problem;
  }
  // A FAT that fits its clusters but, with the start near 2^32, wraps the data start round to a
  // small sector number.
  VolumeLayoutInputs wrap{2000000, 2, 32, 4294000000u, 0xFFF00000u, 0xFFFFFFFFu, 3008, 64};
  EXPECT_EQ(VolumeLayoutProblem(wrap, ComputeLayoutValues(wrap), 0xFFFFFFFFu).rfind("Volume regions", 0), 0u);
}

// Every volume we build from a disk of 1 GB to 2 TB with a video region must pass the probe's checks.
TEST(VolumeLayout, VolumesWeBuildPassTheProbeChecks) {
  const uint32_t disks[] = {2000000,    10000000,   100000000,  312581808,  625142448,  976773168,
                            1953525168, 0x7FFFFFFF, 0x80000000, 2930277168, 3907029168, 0xFFFFFFFF};
  for (uint32_t size : disks) {
    for (uint32_t end : {size, size / 2 + size / 4}) {  // the whole disk, and three quarters of it
      SCOPED_TRACE(std::to_string(size) + " / " + std::to_string(end));
      CXtvDrive d;
      d.volume.partitionStart = 63;
      d.volume.partitionEnd = end;
      d.volume.diskSize = size;
      d.BuildBootRecord();
      ASSERT_GT(d.volume.vfatClusters, 2u);
      EXPECT_EQ(VolumeLayoutProblem(LayoutInputsOf(d), ComputeLayoutValues(LayoutInputsOf(d)), end), "");
    }
  }
}

TEST(VolumeLayout, DegenerateInputsDoNotDivideByZero) {
  VolumeLayoutInputs in{38153, 0, 32, 312575760, 63, 312581808, 3008, 64};
  EXPECT_EQ(ComputeLayoutValues(in).vfatSectors, 0u);
  in.fatCount = 2;
  in.videoClusterSectors = 0;
  VolumeLayoutValues v = ComputeLayoutValues(in);
  EXPECT_EQ(v.vfatClusters, 0u);
  EXPECT_EQ(v.videoEnd, v.lbaVideo);
}

}  // namespace
