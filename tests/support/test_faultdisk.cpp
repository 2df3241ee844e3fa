// SPDX-License-Identifier: GPL-3.0-or-later
// Checks FaultDisk against the real kernel: a loop device over zarmo-faultfs
// must fail exactly the chosen sectors and pass everything else through.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "FaultDisk.h"

namespace {

// Reads and writes single sectors and whole pages of a fault device with plain system calls, and
// judges them by return value, errno and content. The read tests first put a known pattern into
// the backing file and then expect it back through the device. The write test goes the other way,
// writing to the device and looking at the backing file. Each test is skipped when the device
// can't be set up.
constexpr size_t kSector = 512;
constexpr uint64_t kDiskSize = 1 << 20;

// Memory from aligned_alloc must go back through free, not delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using AlignedBuf = std::unique_ptr<unsigned char, FreeDeleter>;

AlignedBuf alignedBuffer(size_t size) {
  // O_DIRECT needs an aligned buffer. The size should be a multiple of 4096, as aligned_alloc asks
  // for a multiple of the alignment.
  return AlignedBuf(static_cast<unsigned char*>(std::aligned_alloc(4096, size)));
}

// Content of a sector in the prepared disk: unique per sector, so a read that
// lands on the wrong sector is caught.
unsigned char patternByte(uint64_t sector, size_t i) {
  // Sector 5 starts with 5 * 131 + 1 = 656, cut to 144, and sector 4 with 525, cut to 13. As 131
  // is odd, the first bytes differ within any 256 sectors in a row.
  return static_cast<unsigned char>((sector * 131 + i * 7 + 1) & 0xff);
}

void fillSector(unsigned char* buf, uint64_t sector) {
  for (size_t i = 0; i < kSector; ++i) buf[i] = patternByte(sector, i);
}

bool sectorMatches(const unsigned char* buf, uint64_t sector) {
  for (size_t i = 0; i < kSector; ++i) {
    if (buf[i] != patternByte(sector, i)) return false;
  }
  return true;
}

// Writes the pattern into the first sectors of the backing file directly.
void preparePattern(const std::string& backing, uint64_t sectors) {
  // The function returns void because the ASSERT macros leave it with a plain return.
  int fd = open(backing.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  unsigned char buf[kSector];
  for (uint64_t s = 0; s < sectors; ++s) {
    fillSector(buf, s);
    ASSERT_EQ(pwrite(fd, buf, kSector, static_cast<off_t>(s * kSector)), ssize_t(kSector));
  }
  close(fd);
}

// Closes the descriptor also when an ASSERT leaves the test early. Declared after the FaultDisk,
// it is destroyed first, so the device is no longer held open when the disk goes.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

TEST(FaultDisk, DirectReadsFailOnlyOnBadSectorUntilCleared) {
  FaultDisk disk(kDiskSize, {5});
  if (!disk.ok()) GTEST_SKIP() << disk.skipReason();
  preparePattern(disk.backingPath(), 16);

  Fd fd(open(disk.devicePath().c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC));
  ASSERT_GE(fd.get(), 0) << std::strerror(errno);
  auto buf = alignedBuffer(4096);

  // Both neighbours lie in the same 4096-byte page as sector 5, so good reads here show that the
  // fault is one sector wide.
  for (uint64_t s : {4u, 6u}) {
    // Cleared so that bytes left from an earlier read can't pass for a good one.
    std::memset(buf.get(), 0, kSector);
    ASSERT_EQ(pread(fd.get(), buf.get(), kSector, static_cast<off_t>(s * kSector)), ssize_t(kSector))
        << "sector " << s << ": " << std::strerror(errno);
    EXPECT_TRUE(sectorMatches(buf.get(), s)) << "sector " << s;
  }

  // Reset so that EIO can only come from the read that follows.
  errno = 0;
  EXPECT_EQ(pread(fd.get(), buf.get(), kSector, 5 * kSector), -1);
  EXPECT_EQ(errno, EIO);

  // The descriptor stays open, so the change must reach a device already in use.
  disk.setBadSectors({});
  std::memset(buf.get(), 0, kSector);
  ASSERT_EQ(pread(fd.get(), buf.get(), kSector, 5 * kSector), ssize_t(kSector)) << std::strerror(errno);
  EXPECT_TRUE(sectorMatches(buf.get(), 5));
}

TEST(FaultDisk, BufferedReadLosesTheWholePageAroundABadSector) {
  FaultDisk disk(kDiskSize, {5});
  if (!disk.ok()) GTEST_SKIP() << disk.skipReason();
  preparePattern(disk.backingPath(), 16);

  Fd fd(open(disk.devicePath().c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(fd.get(), 0) << std::strerror(errno);
  std::string page(4096, '\0');
  errno = 0;
  // Without O_DIRECT the read goes through the page cache. The page at offset 0 holds sectors 0 to
  // 7, and bad sector 5 makes all of it fail.
  EXPECT_EQ(pread(fd.get(), page.data(), page.size(), 0), -1);
  EXPECT_EQ(errno, EIO);

  // Once the fault is gone (and the cache dropped), the same read succeeds.
  disk.setBadSectors({});
  ASSERT_EQ(pread(fd.get(), page.data(), page.size(), 0), ssize_t(page.size())) << std::strerror(errno);
  for (uint64_t s = 0; s < 8; ++s) {
    EXPECT_TRUE(sectorMatches(reinterpret_cast<unsigned char*>(page.data()) + s * kSector, s)) << "sector " << s;
  }
}

TEST(FaultDisk, WriteFaultsRejectTheWriteAndLeaveBackingUntouched) {
  FaultDisk disk(kDiskSize, {});
  if (!disk.ok()) GTEST_SKIP() << disk.skipReason();
  disk.setBadWriteSectors({9});

  Fd fd(open(disk.devicePath().c_str(), O_RDWR | O_DIRECT | O_CLOEXEC));
  ASSERT_GE(fd.get(), 0) << std::strerror(errno);
  auto buf = alignedBuffer(4096);

  // Sector 8 is the control: it shows that writes do reach the backing file, so zeros in sector 9
  // mean something.
  fillSector(buf.get(), 8);
  ASSERT_EQ(pwrite(fd.get(), buf.get(), kSector, 8 * kSector), ssize_t(kSector)) << std::strerror(errno);
  fillSector(buf.get(), 9);
  errno = 0;
  EXPECT_EQ(pwrite(fd.get(), buf.get(), kSector, 9 * kSector), -1);
  EXPECT_EQ(errno, EIO);

  Fd backing(open(disk.backingPath().c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(backing.get(), 0) << std::strerror(errno);
  unsigned char sector[kSector];
  ASSERT_EQ(pread(backing.get(), sector, kSector, 8 * kSector), ssize_t(kSector));
  EXPECT_TRUE(sectorMatches(sector, 8));
  ASSERT_EQ(pread(backing.get(), sector, kSector, 9 * kSector), ssize_t(kSector));
  EXPECT_EQ(sector[0], 0);
  // Comparing the sector with itself moved by one byte shows that all bytes are equal, and the
  // first is known to be 0. The rejected pattern would start with 156.
  EXPECT_EQ(std::memcmp(sector, sector + 1, kSector - 1), 0) << "sector 9 must still be zeros";
}

// Held sectors catch a reader at a known point: the read waits, is counted, and ends with the
// right data once the set lets it go; reads elsewhere go on meanwhile. No loop device needed.
TEST(FaultDisk, AHeldReadWaitsUntilTheSetLetsItGo) {
  FaultDisk disk(kDiskSize, {}, {.loopDevice = false});
  if (!disk.ok()) GTEST_SKIP() << disk.skipReason();
  EXPECT_EQ(disk.devicePath(), "");
  preparePattern(disk.backingPath(), 16);
  disk.setHeldSectors({5});
  Fd fd(open(disk.diskFile().c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(fd.get(), 0) << std::strerror(errno);
  std::atomic<bool> done{false};
  unsigned char held[kSector] = {};
  std::thread reader([&] {
    EXPECT_EQ(pread(fd.get(), held, kSector, 5 * kSector), ssize_t(kSector));
    done = true;
  });
  // A generous bound against a hang, polled.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (disk.heldReads() < 1 && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(disk.heldReads(), 1);
  EXPECT_FALSE(done);
  unsigned char other[kSector];
  ASSERT_EQ(pread(fd.get(), other, kSector, 4 * kSector), ssize_t(kSector));
  EXPECT_TRUE(sectorMatches(other, 4));
  disk.setHeldSectors({});
  reader.join();
  EXPECT_TRUE(sectorMatches(held, 5));
  EXPECT_EQ(disk.heldReads(), 0);
}

// The count a test takes of what a program read: every byte read through the mount, also a sector
// read again (nothing is served from a cache), and nothing written.
TEST(FaultDisk, ReadsAreCountedByteForByteBelowEveryCache) {
  FaultDisk disk(kDiskSize, {}, {.loopDevice = false});
  if (!disk.ok()) GTEST_SKIP() << disk.skipReason();
  preparePattern(disk.backingPath(), 16);
  const int64_t before = disk.bytesRead();
  ASSERT_GE(before, 0);
  Fd fd(open(disk.diskFile().c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_GE(fd.get(), 0) << std::strerror(errno);
  unsigned char buf[4 * kSector];
  ASSERT_EQ(pread(fd.get(), buf, sizeof buf, 0), ssize_t(sizeof buf));
  ASSERT_EQ(pread(fd.get(), buf, kSector, 0), ssize_t(kSector));
  ASSERT_EQ(pwrite(fd.get(), buf, kSector, 8 * kSector), ssize_t(kSector));
  ASSERT_EQ(pread(fd.get(), buf, kSector, 3 * kSector), ssize_t(kSector));
  EXPECT_EQ(disk.bytesRead() - before, int64_t(6 * kSector));
}

}  // namespace
