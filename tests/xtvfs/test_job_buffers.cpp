// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a job's disk buffer is shared with another job and freed under it, handed out unaligned
// or holding stale bytes, or re-made in the middle of a job; a block copier that cannot work is
// kept as if it could.
#include "xtvfs/chain_fixture.h"
#include "xtvfs/BlockCopier.h"
#include "xtvfs/JobBuffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace chaintest;

namespace {

constexpr size_t kCluster = 32768;

Geometry Large() {
  Geometry g;
  g.ffatClusters = 1200;
  g.fileAreaClusters = 1000;
  g.vfatClusters = 3;
  return g;
}

TEST(JobBuffers, DiskBufferIsZeroFilledAlignedAndKeptUntilReleased) {
  EXPECT_EQ(kDiskBufferBytes, 12320768u);
  CJobBuffers buffers;
  EXPECT_EQ(buffers.DiskBuffer(), nullptr);
  EXPECT_EQ(buffers.BlockCopier(), nullptr);
  ASSERT_TRUE(buffers.AllocDiskBuffer());
  uint8_t* buffer = buffers.DiskBuffer();
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 4096, 0u) << "direct I/O needs page alignment";
  EXPECT_TRUE(std::all_of(buffer, buffer + kDiskBufferBytes, [](uint8_t b) { return b == 0; }));
  // Asking again within the job keeps the buffer and what it holds.
  buffer[0] = 0x5A;
  buffer[kDiskBufferBytes - 1] = 0xA5;
  ASSERT_TRUE(buffers.AllocDiskBuffer());
  EXPECT_EQ(buffers.DiskBuffer(), buffer);
  EXPECT_EQ(buffer[0], 0x5A);
  EXPECT_EQ(buffer[kDiskBufferBytes - 1], 0xA5);

  ASSERT_TRUE(buffers.CreateBlockCopier(64));
  CBlockCopier* copier = buffers.BlockCopier();
  ASSERT_NE(copier, nullptr);
  EXPECT_TRUE(copier->IsValid());
  EXPECT_EQ(copier->ClustersPerBuffer(), kMaxTransferSectors / 64);
  ASSERT_TRUE(buffers.CreateBlockCopier(64));
  EXPECT_EQ(buffers.BlockCopier(), copier);

  buffers.Release();
  EXPECT_EQ(buffers.DiskBuffer(), nullptr);
  EXPECT_EQ(buffers.BlockCopier(), nullptr);
  buffers.Release();  // nothing left: a second release is harmless

  // A video cluster larger than a copier buffer: no copier is kept.
  LogCapture log;
  CJobBuffers other;
  EXPECT_FALSE(other.CreateBlockCopier(kMaxTransferSectors + 1));
  EXPECT_EQ(other.BlockCopier(), nullptr);
  EXPECT_TRUE(log.Contains("does not fit a buffer"));
}

// Two jobs' buffers alive at once: each copy runs through its own buffer, and one job's release
// leaves the other's buffer (and the data in it) in place. Under ASan a shared buffer freed by the
// second release shows as a use after free.
TEST(JobBuffers, TwoJobsNeitherShareNorFreeEachOthersBuffers) {
  ChainVolume source{Large(), true, 21};
  ChainVolume first{Large(), false}, second{Large(), false};
  // 400 clusters: a full batch of 376, then 24 that stay at the start of the buffer.
  const std::vector<uint32_t> a = Runs({{10, 409}}), d = Runs({{500, 899}});
  Link(source.drive.volume.ffatImage, a);
  Link(first.drive.volume.ffatImage, d);
  Link(second.drive.volume.ffatImage, d);

  CJobBuffers one, two;
  ASSERT_EQ(source.drive.C_FFatChain(10, first.drive, 500, one), 500u);
  ASSERT_EQ(source.drive.C_FFatChain(10, second.drive, 500, two), 500u);
  uint8_t* const buffer = one.DiskBuffer();
  ASSERT_NE(buffer, nullptr);
  ASSERT_NE(two.DiskBuffer(), nullptr);
  EXPECT_NE(buffer, two.DiskBuffer());
  ASSERT_TRUE(one.CreateBlockCopier(64));
  ASSERT_TRUE(two.CreateBlockCopier(64));
  EXPECT_NE(one.BlockCopier(), two.BlockCopier());

  two.Release();
  EXPECT_EQ(two.DiskBuffer(), nullptr);
  ASSERT_EQ(one.DiskBuffer(), buffer);
  ASSERT_NE(one.BlockCopier(), nullptr);
  // The first job's last batch is still in its buffer.
  EXPECT_EQ(memcmp(buffer, source.FileCluster(a[376]), 24 * kCluster), 0);

  // The first job goes on copying through the same buffer.
  ChainVolume third{Large(), false};
  Link(third.drive.volume.ffatImage, d);
  ASSERT_EQ(source.drive.C_FFatChain(10, third.drive, 500, one), 500u);
  EXPECT_EQ(one.DiskBuffer(), buffer);
  for (size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(memcmp(first.FileCluster(d[i]), source.FileCluster(a[i]), kCluster), 0) << "cluster " << i;
    ASSERT_EQ(memcmp(second.FileCluster(d[i]), source.FileCluster(a[i]), kCluster), 0) << "cluster " << i;
    ASSERT_EQ(memcmp(third.FileCluster(d[i]), source.FileCluster(a[i]), kCluster), 0) << "cluster " << i;
  }
}

}  // namespace
