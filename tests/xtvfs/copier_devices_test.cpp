// SPDX-License-Identifier: GPL-3.0-or-later
// The block copier over real handles: image files, and a loop block device opened for direct I/O,
// where the buffers' alignment and whole-run transfers matter.
#include "xtvfs/BlockCopier.h"
#include "xtvfs/JobBuffers.h"
#include "xtvfs/chain_fixture.h"

#include "TestFiles.h"
#include "job/Job.h"

#include <gtest/gtest.h>

#include <random>

using namespace chaintest;

namespace {

// Copies one fragmented video chain and one file chain between drives opened by path, and compares
// what arrives with the bytes first put into the source image. CopyOnto holds the whole scenario,
// and the tests differ in how they open the destination. The destination must already be open when
// it is passed in, and CopyOnto closes it before reading the result back through the path. Tables
// exist in memory alone: the images carry just data, and the chains are linked after the volume
// values are set.
constexpr uint32_t kV = 3008;

// Twenty VFAT entries give video clusters 2 to 19, and the file area spans clusters 2 to 41. The
// chains below stay within both ranges.
Geometry DeviceGeometry() {
  Geometry g;
  g.V = kV;
  g.ffatClusters = 200;
  g.fileAreaClusters = 40;
  g.vfatClusters = 20;
  return g;
}

// Byte offset of a video cluster. Cluster 2 lies at sector 256 + 40 * 64 = 2816, byte 1441792. The
// number must be at least 2, since the unsigned subtraction would wrap below that.
uint64_t VideoOffset(const Geometry& g, uint32_t c) {
  return (static_cast<uint64_t>(kLbaData) + g.fileAreaClusters * 64 + static_cast<uint64_t>(c - 2) * g.V) * 512;
}

// Writes random bytes into the video clusters of an image file and returns them per cluster.
std::vector<std::vector<uint8_t>> FillVideo(const std::string& path, const Geometry& g, uint32_t seed) {
  std::mt19937 random(seed);
  // Indexed by cluster number, so entries 0 and 1 stay empty and a chain's numbers can be used as
  // indexes directly.
  std::vector<std::vector<uint8_t>> clusters(g.vfatClusters);
  for (uint32_t c = 2; c < g.vfatClusters; ++c) {
    clusters[c].resize(static_cast<size_t>(g.V) * 512);
    for (auto& b : clusters[c]) b = static_cast<uint8_t>(random());
    EXPECT_TRUE(WriteFileBytes(path, VideoOffset(g, c), clusters[c].data(), clusters[c].size()));
  }
  return clusters;
}

class CopierDevices : public ::testing::Test {
 protected:
  // The chains, offsets and buffer size here are worked out for 3008 sectors. A failed assertion
  // in SetUp keeps the test body from running with another size.
  void SetUp() override {
    layout = kXtvLayouts[0];
    ASSERT_EQ(layout.VideoClusterSectors, kV);
  }

  // Copies a fragmented recording and a file from the source image onto the destination drive,
  // then checks the destination's bytes through its path.
  void CopyOnto(CXtvDrive& destination, const std::string& destinationPath) {
    Geometry g = DeviceGeometry();
    std::string sourcePath = dir.file("source.xtv");
    // Writing the last sector gives the image its full length before the parts inside are filled.
    ASSERT_TRUE(WriteFileBytes(sourcePath, static_cast<uint64_t>(VideoEnd(g)) * 512 - 512,
                               std::vector<uint8_t>(512).data(), 512));
    auto video = FillVideo(sourcePath, g, 9);
    std::vector<uint8_t> file(5 * 32768);
    std::mt19937 random(4);
    for (auto& b : file) b = static_cast<uint8_t>(random());
    // Three clusters past the start of the data region is cluster 5, the head of the source file
    // chain 5 to 9.
    ASSERT_TRUE(WriteFileBytes(sourcePath, static_cast<uint64_t>(kLbaData + 3 * 64) * 512, file.data(), file.size()));

    CXtvDrive source;
    ASSERT_TRUE(source.OpenDiskFile(sourcePath));
    SetVolumeValues(source, &layout, g);
    SetVolumeValues(destination, &layout, g);
    // Both chains have 13 clusters, but their runs break at different ranks: after 4 and 11 in the
    // source, after 5 in the destination.
    std::vector<uint32_t> a = Runs({{12, 15}, {3, 9}, {17, 18}}), d = Runs({{2, 6}, {10, 17}});
    Link(source.volume.vfatImage, a);
    Link(destination.volume.vfatImage, d);
    Link(source.volume.ffatImage, Runs({{5, 9}}));
    Link(destination.volume.ffatImage, Runs({{20, 21}, {30, 32}}));

    // 0x5E00 is 24064 sectors, eight clusters of 3008. The 13 clusters therefore travel as 8 and
    // 5, and the first buffer is split at the destination into clusters 2 to 6 and 10 to 12.
    CBlockCopier copier(0x5E00, kV);
    EXPECT_EQ(copier.C_VFatChain(source, 12, destination, 2), 2u);
    EXPECT_EQ(source.C_FFatChain(5, destination, 20, buffers), 20u);
    destination.Close();

    for (size_t i = 0; i < a.size(); ++i)
      EXPECT_EQ(ReadFileBytes(destinationPath, VideoOffset(g, d[i]), video[a[i]].size()), video[a[i]]) << "rank " << i;
    // The file lands in two pieces, clusters 20 to 21 and 30 to 32, at 18 and 28 clusters past the
    // start of the data. They are joined in chain order before the comparison.
    std::vector<uint8_t> copied =
        ReadFileBytes(destinationPath, static_cast<uint64_t>(kLbaData + 18 * 64) * 512, 2 * 32768);
    std::vector<uint8_t> rest =
        ReadFileBytes(destinationPath, static_cast<uint64_t>(kLbaData + 28 * 64) * 512, 3 * 32768);
    copied.insert(copied.end(), rest.begin(), rest.end());
    EXPECT_EQ(copied, file);
  }

  TempDir dir;
  XtvLayout layout;
  CJobBuffers buffers;
};

}  // namespace

TEST_F(CopierDevices, ImageFileToImageFile) {
  std::string path = dir.file("destination.xtv");
  // The destination starts as a single sector, so the copy's own writes have to extend the file.
  ASSERT_TRUE(WriteFileBytes(path, 0, std::vector<uint8_t>(512).data(), 512));
  CXtvDrive destination;
  ASSERT_TRUE(destination.OpenDiskFile(path));
  CopyOnto(destination, path);
}

TEST_F(CopierDevices, ImageFileToLoopDevice) {
  // A block device cannot grow like an image file, so it is created with the size of the whole
  // volume.
  LoopDevice loop(static_cast<uint64_t>(VideoEnd(DeviceGeometry())) * 512);
  if (!loop.ok()) GTEST_SKIP() << loop.skipReason();
  CXtvDrive destination;
  ASSERT_TRUE(destination.OpenDevicePath(loop.devicePath(), 0));
  CopyOnto(destination, loop.devicePath());
}
