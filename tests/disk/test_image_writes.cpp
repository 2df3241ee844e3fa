// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: an image written with its large writes cut into aligned direct pieces and buffered heads
// and tails ends up with other bytes, fills holes, gets the wrong length, takes the direct path
// where it should not (or not where it should), or loses a write error or the sector it names.
#include "job/Job.h"
#include "disk/SectorIo.h"
#include "xtvfs/XtvDrive.h"

#include "FaultDisk.h"
#include "LogCapture.h"
#include "ScriptedPrompt.h"
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint64_t kMiB = 1u << 20;
constexpr uint64_t kPage = 4096;
constexpr uint64_t kVideoCluster = 3008 * 512;

uint64_t Down(uint64_t value, uint64_t unit) { return value / unit * unit; }
uint64_t Up(uint64_t value, uint64_t unit) { return Down(value + unit - 1, unit); }

// Bytes that tell every 4-byte word of the file from every other: the word at file offset o is o / 4.
std::vector<uint8_t> Expected(uint64_t offset, uint64_t bytes) {
  std::vector<uint8_t> data(bytes);
  for (uint64_t i = 0; i < bytes; i += 4) {
    const uint32_t word = static_cast<uint32_t>((offset + i) / 4) * 2654435761u;
    memcpy(&data[i], &word, 4);
  }
  return data;
}

struct FreeBuffer {
  void operator()(uint8_t* p) const { free(p); }
};

// A copy of data in a page-aligned buffer, as the job's buffers are.
std::unique_ptr<uint8_t, FreeBuffer> Aligned(const std::vector<uint8_t>& data) {
  void* p = nullptr;
  if (posix_memalign(&p, kPage, data.size()) != 0) return nullptr;
  memcpy(p, data.data(), data.size());
  return std::unique_ptr<uint8_t, FreeBuffer>(static_cast<uint8_t*>(p));
}

// For each page of [offset, offset + bytes) (offset page-aligned), whether it is in the page cache.
std::vector<bool> CachedPages(const std::string& path, uint64_t offset, uint64_t bytes) {
  std::vector<bool> cached;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return cached;
  void* map = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(offset));
  close(fd);
  if (map == MAP_FAILED) return cached;
  std::vector<unsigned char> pages(Up(bytes, kPage) / kPage);
  if (mincore(map, bytes, pages.data()) == 0)
    for (unsigned char page : pages) cached.push_back(page & 1);
  munmap(map, bytes);
  return cached;
}

struct ImageRun {
  const char* name;
  uint64_t offset;               // of the first piece; the pieces follow one another
  std::vector<uint64_t> pieces;  // bytes of each write
  uint64_t imageBytes;           // the length asked for before the writes
};

// Runs as a backup writes them: video clusters of 3008 sectors from a video region that starts 3
// sectors past a 4 KiB boundary, and the edge cases of cutting writes into 1 MiB units.
const std::vector<ImageRun>& Runs() {
  static const std::vector<ImageRun> runs = {
      {"pieces whose heads and tails straddle units", 3 * kMiB - 1536, {3 * kVideoCluster, 3 * kVideoCluster}, 16 * kMiB},
      {"a piece from a unit's start to inside another", 4 * kMiB, {3 * kMiB + 512}, 8 * kMiB},
      {"a piece from inside a unit to a unit's start", 2 * kMiB + 512, {3 * kMiB - 512}, 8 * kMiB},
      {"whole units only", kMiB, {2 * kMiB, kMiB}, 8 * kMiB},
      {"a piece that holds no whole unit", kMiB + 512, {kMiB}, 4 * kMiB},
      {"a short final piece ending where the image does, off a unit", 12 * kMiB - 1536, {6 * kMiB, 2 * kMiB + 3072},
       20 * kMiB + 1536},
  };
  return runs;
}

using Pattern = CFileSectorIo::ImageWritePattern;
using Writes = CFileSectorIo::ImageWrites;
using Sizing = CFileSectorIo::ImageSizing;

struct NamedPattern {
  const char* name;
  Pattern pattern;
};

// The default first; the others are what the image benchmark compares it with.
const NamedPattern kPatterns[] = {
    {"default", Pattern()},
    {"direct as given", {Writes::DirectAsGiven, 0, Sizing::AtStart}},
    {"direct in 4 KiB units, length at the end", {Writes::DirectAligned, 4096, Sizing::AtEnd}},
    {"direct in 1 MiB units, length at the start", {Writes::DirectAligned, kMiB, Sizing::AtStart}},
    {"write-behind", {Writes::WriteBehind, 0, Sizing::AtStart}},
    {"write-behind, length at the end", {Writes::WriteBehind, 0, Sizing::AtEnd}},
};

struct PatternScope {
  explicit PatternScope(const Pattern& pattern) { CFileSectorIo::SetImageWritePattern(pattern); }
  ~PatternScope() { CFileSectorIo::SetImageWritePattern(Pattern()); }
};

// Writes the run into a new image at path, as CreatePartition and a copy do (length first, then
// the pieces, then a flush), and checks what the file holds and, for the patterns that write
// whole units direct, which pages the writes left in the page cache.
void WriteAndCheck(const std::string& path, const ImageRun& run, const Pattern& pattern) {
  SCOPED_TRACE(run.name);
  int error = 0;
  FileOpenOptions options;
  options.create = true;
  options.replace = true;  // each run takes the place of the last one's image
  std::unique_ptr<CFileSectorIo> io = CFileSectorIo::Open(path, options, &error);
  ASSERT_TRUE(io) << error;
  ASSERT_TRUE(io->Extend(run.imageBytes, &error)) << error;
  EXPECT_EQ(io->SizeBytes(), run.imageBytes);
  uint64_t offset = run.offset;
  for (uint64_t bytes : run.pieces) {
    auto buffer = Aligned(Expected(offset, bytes));
    ASSERT_TRUE(buffer);
    ASSERT_EQ(io->WriteAt(buffer.get(), bytes, offset, &error), static_cast<ssize_t>(bytes)) << error;
    offset += bytes;
  }
  const uint64_t end = offset;
  ASSERT_LE(end, run.imageBytes);

  if (pattern.writes == Writes::DirectAligned && io->ImageDirect()) {
    // Only the whole units inside each piece went direct (not cached); its head and tail went
    // through the page cache.
    const uint64_t unit = std::max<uint64_t>(pattern.alignment, io->DirectAlignment());
    const uint64_t first = Down(run.offset, kPage);
    const std::vector<bool> cached = CachedPages(path, first, Up(end, kPage) - first);
    ASSERT_EQ(cached.size(), (Up(end, kPage) - first) / kPage);
    uint64_t pieceStart = run.offset;
    for (uint64_t bytes : run.pieces) {
      const uint64_t pieceEnd = pieceStart + bytes;
      const uint64_t unitsFrom = Up(pieceStart, unit), unitsTo = Down(pieceEnd, unit);
      for (uint64_t page = Down(pieceStart, kPage); page < pieceEnd; page += kPage) {
        const bool direct = unitsFrom < unitsTo && page >= unitsFrom && page < unitsTo;
        EXPECT_EQ(cached[(page - first) / kPage], !direct) << "page at " << page;
      }
      pieceStart = pieceEnd;
    }
  }
  // The flush makes the length durable with the bytes: the file has it before the handle goes.
  ASSERT_TRUE(io->Flush(&error)) << error;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), run.imageBytes);
  io.reset();
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Nothing but the run's own blocks is allocated: the rest of the image stays holes.
  const uint64_t span = Up(end, kPage) - Down(run.offset, kPage);
  EXPECT_GE(static_cast<uint64_t>(st.st_blocks) * 512, span);
  EXPECT_LE(static_cast<uint64_t>(st.st_blocks) * 512, span + 64 * 1024);
  const std::vector<uint8_t> onDisk = ReadFileBytes(path, 0, run.imageBytes);
  ASSERT_EQ(onDisk.size(), run.imageBytes);
  const std::vector<uint8_t> expected = Expected(run.offset, end - run.offset);
  EXPECT_EQ(memcmp(onDisk.data() + run.offset, expected.data(), expected.size()), 0);
  EXPECT_TRUE(std::all_of(onDisk.begin(), onDisk.begin() + static_cast<ptrdiff_t>(run.offset),
                          [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(onDisk.begin() + static_cast<ptrdiff_t>(end), onDisk.end(), [](uint8_t b) { return b == 0; }));
}

TEST(ImageWrites, RunsKeepTheirBytesHolesAndLengthInEveryPattern) {
  LogCapture log;
  TempDir dir;
  for (const NamedPattern& p : kPatterns) {
    SCOPED_TRACE(p.name);
    PatternScope scope(p.pattern);
    for (const ImageRun& run : Runs()) WriteAndCheck(dir.file("image.xtv"), run, p.pattern);
  }
}

// A folder whose file system refuses O_DIRECT: every write goes buffered, with the same result.
TEST(ImageWrites, WithoutDirectIoEveryRunIsWrittenBuffered) {
  FaultDisk fuse(0, {}, {.loopDevice = false, .refuseDirect = true});
  if (!fuse.ok()) GTEST_SKIP() << fuse.skipReason();
  LogCapture log;
  for (const ImageRun& run : Runs()) {
    int error = 0;
    WriteAndCheck(fuse.diskFile(), run, Pattern());
    auto io = CFileSectorIo::Open(fuse.diskFile(), FileOpenOptions(), &error);
    ASSERT_TRUE(io);
    EXPECT_FALSE(io->ImageDirect());
  }
  EXPECT_TRUE(log.Has(fuse.diskFile() + " does not take direct I/O"));
}

// A bad sector in a piece's buffered head, in its direct middle or in its buffered tail fails the
// whole write; the retrying transfer then finds that sector, names it, and writes it once the disk
// recovers, so that the image holds every byte.
TEST(ImageWrites, AWriteErrorAnywhereInAPieceFailsItAndTheRetryNamesTheSector) {
  constexpr uint64_t kImage = 8 * kMiB;
  FaultDisk fuse(kImage, {}, {.loopDevice = false});
  if (!fuse.ok()) GTEST_SKIP() << fuse.skipReason();
  const uint32_t firstLba = (2 * kMiB - 1536) / 512, count = 2 * kVideoCluster / 512;
  struct Case {
    const char* where;
    uint32_t badLba;
  } cases[] = {
      {"in the buffered head", firstLba + 1},
      {"in the first sector of the direct middle", (2 * kMiB) / 512},
      {"inside the direct middle", (3 * kMiB + 4096) / 512},
      {"in the last sector of the direct middle", (4 * kMiB) / 512 - 1},
      {"in the buffered tail", firstLba + count - 1},
  };
  const std::vector<uint8_t> data = Expected(uint64_t(firstLba) * 512, uint64_t(count) * 512);
  auto buffer = Aligned(data);
  ASSERT_TRUE(buffer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    ASSERT_EQ(truncate(fuse.backingPath().c_str(), 0), 0);
    ASSERT_EQ(truncate(fuse.backingPath().c_str(), kImage), 0);
    fuse.setBadWriteSectors({c.badLba});
    {
      int error = 0;
      auto io = CFileSectorIo::Open(fuse.diskFile(), FileOpenOptions(), &error);
      ASSERT_TRUE(io) << error;
      if (!io->ImageDirect()) GTEST_SKIP() << "the FUSE disk does not take direct I/O here";
      EXPECT_EQ(io->WriteAt(buffer.get(), data.size(), uint64_t(firstLba) * 512, &error), -1);
      EXPECT_EQ(error, EIO);
    }
    ScriptedPrompt prompt;
    prompt.OnShow([&](const CMessageBoxDialog&) { fuse.setBadWriteSectors({}); });
    prompt.Answer(IdYes);
    CXtvDrive drive;
    prompt.Bind(drive);
    ASSERT_TRUE(drive.OpenDiskFile(fuse.diskFile()));
    EXPECT_EQ(drive.WriteVideoSectors(firstLba, count, buffer.get()), count * 512);
    ASSERT_TRUE(drive.Flush());
    drive.Close();
    ASSERT_EQ(prompt.Count(), 1u);
    char lba[16];
    snprintf(lba, sizeof lba, "at LBA %08x", c.badLba);
    EXPECT_NE(prompt.Boxes()[0].text.find(std::string("Video write error Input/output error (5) ") + lba),
              std::string::npos)
        << prompt.Boxes()[0].text;
    EXPECT_EQ(ReadFileBytes(fuse.backingPath(), uint64_t(firstLba) * 512, data.size()), data);
  }
}

// A write that the folder's file system takes only part of before it is full (a short write, then
// no space) fails as a full disk does, naming the disk; it never counts as written. Each size is
// buffered (under the direct minimum) and ends past what the folder holds.
TEST(ImageWrites, AWriteTheFolderTakesOnlyPartOfFailsAsAFullDisk) {
  TempDir small;
  if (mount("tmpfs", small.path().c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs";
  struct Unmount {
    std::string path;
    ~Unmount() { umount(path.c_str()); }
  } unmount{small.path()};
  LogCapture log;
  for (uint32_t sectors : {256u, 1000u}) {
    SCOPED_TRACE(std::to_string(sectors) + " sectors");
    const std::string image = small.file("image.xtv");
    unlink(image.c_str());
    ScriptedPrompt prompt;
    CXtvDrive drive;
    prompt.Bind(drive);
    ASSERT_TRUE(drive.CreateImageFile(image));
    const std::vector<uint8_t> data = Expected(4096, uint64_t(sectors) * 512);
    EXPECT_EQ(drive.W_LBA(8, sectors, data.data()), 0u);
    EXPECT_EQ(drive.LastError(), ENOSPC);
    EXPECT_NE(prompt.Job().StopReason().find("Destination disk is full: "), std::string::npos)
        << prompt.Job().StopReason();
    drive.Close();
  }
}

}  // namespace
