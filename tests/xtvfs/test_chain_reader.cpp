// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the read-only chain reader returns the wrong bytes for fragmented chains or odd offsets,
// walks a looping or broken chain forever or off the table, or cuts streams of 4 GB at 32 bits.
#include <gtest/gtest.h>

#include <cstring>

#include "FixtureImage.h"
#include "FixtureStream.h"
#include "TestFiles.h"
#include "xtvfs/ChainReader.h"
#include "xtvfs/DirEntry.h"

namespace {

// Checks how cluster chains, entry sizes and directory listings are read back, mostly on disk
// images made for each test. OpenFixture writes an image into the temporary directory, opens it
// and probes it, and keeps the returned description in info as the expected result. The chain
// tests start readers at cluster numbers from that description or from a directory entry, and
// break links by changing the tables the drive holds in memory. The members of Opened are
// destroyed in reverse order, so the drive goes before the directory that holds its image.
struct Opened {
  TempDir dir;
  FixtureDiskInfo info;
  CXtvDrive drive;
};

// The ASSERT macros need a function returning void, so the result goes into the caller's object. A
// failed ASSERT ends this helper, not the test that called it.
void OpenFixture(Opened& o, const FixtureOptions& options) {
  o.info = WriteFixtureImage(o.dir.file("disk.xtv"), options);
  ASSERT_TRUE(o.drive.OpenDiskFile(o.dir.file("disk.xtv")));
  ASSERT_EQ(o.drive.ProbeDrive(false), 1);
}

TEST(ChainReader, ReadsFragmentedStreamsAtAnyOffsetInStreamOrder) {
  Opened o;
  FixtureOptions options;
  options.fragments = 4;
  options.sizeGb = 0.5;
  OpenFixture(o, options);
  const uint32_t v = o.drive.planner.layout->VideoClusterSectors;
  for (const FixtureRecording& rec : o.info.recordings) {
    SCOPED_TRACE(rec.directory);
    CChainReader reader;
    std::string error;
    // Widened before the multiplication, since a 32-bit product would wrap from 8,388,608 sectors
    // (4 GiB) on.
    const uint64_t length = uint64_t(rec.lengthSectors) * 512;
    ASSERT_TRUE(reader.Open(o.drive, rec.videoClusters[0], true, length, ChainReadMode::Strict, &error)) << error;
    EXPECT_EQ(reader.Clusters(), rec.videoClusters);
    EXPECT_EQ(reader.Size(), length);
    std::vector<uint8_t> whole(length);
    // The request is 5000 bytes longer than the buffer, so ReadAt has to stop at the stream's size
    // and return the shorter count.
    ASSERT_EQ(reader.ReadAt(whole.data(), whole.size() + 5000, 0), static_cast<int64_t>(length));
    EXPECT_TRUE(whole == FixtureStream(rec, v));
    // Pieces that start and end inside sectors and cross cluster boundaries.
    const uint64_t cluster = uint64_t(v) * 512;
    // Offset 511 with 1001 bytes takes the last byte of sector 0, all of sector 1 and 488 bytes of
    // sector 2. From cluster - 3 the same request takes 3 bytes from one cluster and 998 from the
    // next.
    for (uint64_t offset : {uint64_t(1), uint64_t(511), cluster - 3, cluster + 777, length - 9}) {
      for (uint64_t bytes : {uint64_t(1), uint64_t(1001), cluster + 13}) {
        std::vector<uint8_t> piece(bytes);
        int64_t got = reader.ReadAt(piece.data(), bytes, offset);
        // At length - 9 a request for 1001 bytes returns 9. Offsets must stay below length, or the
        // unsigned subtraction wraps.
        ASSERT_EQ(got, static_cast<int64_t>(std::min(bytes, length - offset)));
        piece.resize(static_cast<size_t>(got));
        EXPECT_TRUE(piece == FixtureStreamBytes(rec, v, false, offset, bytes)) << offset << "+" << bytes;
      }
    }
    uint8_t byte;
    // Reading exactly at the end gives 0 bytes, not an error.
    EXPECT_EQ(reader.ReadAt(&byte, 1, length), 0);
  }
}

TEST(ChainReader, RefusesChainsThatLoopOrLeaveTheTable) {
  Opened o;
  FixtureOptions options;
  options.sizeGb = 0.4;
  OpenFixture(o, options);
  const FixtureRecording& rec = o.info.recordings[5];
  // With three clusters, the link changed below is one that led on to a further cluster, not the
  // chain's end mark.
  ASSERT_GE(rec.videoClusters.size(), 3u);
  struct Case {
    const char* name;
    uint32_t link;
    const char* logged;
  } cases[] = {{"loop to the first cluster", rec.videoClusters[0], "loops back"},
               {"loop to itself", rec.videoClusters[1], "loops back"},
               {"link past the table", o.drive.volume.vfatClusters + 10, "leaves the table"},
               {"link of 0", 0, "leaves the table"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> saved = o.drive.volume.vfatImage;
    // The reader goes from cluster 0 of the list to cluster 1 and meets the bad link there, so the
    // first step is still good.
    o.drive.volume.vfatImage[rec.videoClusters[1]] = c.link;
    CChainReader reader;
    std::string error;
    EXPECT_FALSE(reader.Open(o.drive, rec.videoClusters[0], true, UINT64_MAX, ChainReadMode::Strict, &error));
    EXPECT_NE(error.find(c.logged), std::string::npos) << error;
    // Each case must see its own bad link alone.
    o.drive.volume.vfatImage = saved;
  }
  // A file chain that loops.
  std::vector<DirListEntry> root;
  std::string error;
  ASSERT_TRUE(ReadDirectoryEntries(o.drive, o.drive.RootCluster(), &root, &error)) << error;
  const DirListEntry* map = nullptr;
  for (const DirListEntry& e : root)
    if (MakeShortName(e.raw) == "OTVERT.MAP") map = &e;
  ASSERT_NE(map, nullptr);
  const uint32_t first = DirEntryFirstCluster(map->raw);
  // The map file's second cluster is taken to follow its first, so the walk becomes first, first +
  // 1, first.
  o.drive.volume.ffatImage[first + 1] = first;
  CChainReader reader;
  EXPECT_FALSE(reader.Open(o.drive, first, false, UINT64_MAX, ChainReadMode::Strict, &error));
  EXPECT_NE(error.find("loops back"), std::string::npos) << error;
}

// A stream's size has its top 8 bits in the reserved byte: 1 and 0x0002A000 give 4,294,967,296 +
// 172,032 bytes. Without both the video bit and the STR extension that byte is ignored.
TEST(ChainReader, StreamSizesTakeFortyBitsFromTheEntry) {
  struct Case {
    uint8_t attributes;
    const char* name;
    uint8_t high;
    uint32_t low;
    uint64_t size;
  } cases[] = {{kAttrVideoStream | kAttrArchive, "10001111STR", 1, 0x0002A000, 0x10002A000ull},
               {kAttrVideoStream | kAttrArchive, "10001111STR", 0, 0xFFFFFFFF, 0xFFFFFFFFull},
               {kAttrVideoStream | kAttrArchive, "10001111STR", 0xFF, 1, 0xFF00000001ull},
               {kAttrArchive, "SETUP   DAT", 1, 1024, 1024},  // byte 12 means nothing for a file
               {kAttrVideoStream, "10001111EXT", 1, 16, 16}};
  for (const Case& c : cases) {
    uint8_t entry[32];
    FormatDirEntry(MakeDirEntry(c.name, c.attributes, 5, c.low), entry);
    entry[DirField::Reserved] = c.high;
    EXPECT_EQ(EntryDataSize(entry), c.size) << c.name << " " << int(c.high);
    uint8_t written[32];
    FormatDirEntry(MakeDirEntry(c.name, c.attributes, 5, 0), written);
    // The target starts with size 0, so both parts of the size have to be written here to read
    // back the same.
    SetEntryDataSize(written, EntryDataSize(entry));
    EXPECT_EQ(EntryDataSize(written), c.size);
  }
}

TEST(ChainReader, ListsADirectoryWithoutDotDeletedOrLabelEntries) {
  Opened o;
  FixtureOptions options;
  options.sizeGb = 0.4;
  options.longNames = true;
  options.deletedStream = true;
  OpenFixture(o, options);
  std::vector<DirListEntry> root;
  std::string error;
  ASSERT_TRUE(ReadDirectoryEntries(o.drive, o.drive.RootCluster(), &root, &error)) << error;
  std::vector<std::string> names;
  for (const DirListEntry& e : root) names.push_back(MakeShortName(e.raw));
  EXPECT_EQ(std::count(names.begin(), names.end(), "SETUP.DAT"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "XTV_STR_.DSK"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "."), 0);
  for (const FixtureRecording& rec : o.info.recordings) {
    // The short name keeps its dot even when the extension is blank.
    EXPECT_EQ(std::count(names.begin(), names.end(), rec.directory + "."), 1) << rec.directory;
  }
  // Recording 2's stream is deleted: its directory lists only the extent file.
  const DirListEntry* second = nullptr;
  for (const DirListEntry& e : root)
    if (MakeShortName(e.raw) == o.info.recordings[1].directory + ".") second = &e;
  ASSERT_NE(second, nullptr);
  std::vector<DirListEntry> files;
  ASSERT_TRUE(ReadDirectoryEntries(o.drive, DirEntryFirstCluster(second->raw), &files, &error)) << error;
  // A count of one also shows that the directory's own dot entries are left out.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(MakeShortName(files[0].raw), o.info.recordings[1].directory + ".EXT");
}

}  // namespace
