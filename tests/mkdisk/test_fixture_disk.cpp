// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the fixture disk is not what it claims: planner values, video chains, patterns or files that differ from it.
#include "FixtureTestUtil.h"
#include "PlannerImage.h"
#include "VolumeTestUtil.h"
#include "planner/DirectoryLookup.h"
#include "xtvfs/VolumeFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include <sys/stat.h>

namespace {

// Every video cluster along the chain carries the pattern of its recording and position.
void ExpectVideoAsWritten(CXtvDrive& d, const FixtureRecording& rec) {
  // The sector count comes from the layout row the scan chose, so the planner must have been read
  // on this drive before the helper is called.
  const uint32_t sectors = d.planner.layout->VideoClusterSectors;
  EXPECT_EQ(d.GetVFatChainLen(rec.videoClusters[0]), rec.chainLength) << rec.directory;
  std::vector<uint8_t> buffer(uint64_t(sectors) * 512);
  // The pattern is keyed by the directory name read as a hexadecimal number: "10001111" gives
  // 0x10001111.
  const uint32_t number = static_cast<uint32_t>(strtoul(rec.directory.c_str(), nullptr, 16));
  uint32_t c = rec.videoClusters[0];
  // Bounded by chainLength, not by the size of videoClusters, because a fault switch can cut the
  // chain shorter than the list. The chain is followed through the table on the disk and compared
  // with the list at each step, so a wrong link stops the walk at its position.
  for (uint32_t p = 0; p < rec.chainLength; ++p, c = d.VideoLink(c)) {
    ASSERT_EQ(c, rec.videoClusters[p]) << rec.directory << " position " << p;
    ASSERT_NE(d.ReadVideoClusters(c, 1, buffer.data()), 0u);
    EXPECT_TRUE(HasVideoPattern(buffer.data(), sectors, number, p)) << rec.directory << " position " << p;
    // The same cluster must not pass for the next position, or a checker that accepts any data
    // would go unnoticed.
    EXPECT_FALSE(HasVideoPattern(buffer.data(), sectors, number, p + 1));
  }
  // After the last step c holds the link of the final cluster, which has to be the end mark.
  EXPECT_EQ(c, kFatEnd);
}

TEST(FixtureDisk, SampleDiskProbesListsItsRecordingsAndCarriesTheVideoPattern) {
  UseTestTimeZone();
  TempDir dir;
  RunLogCapture log;
  FixtureDiskInfo info = WriteFixtureImage(dir.file("sample.xtv"), FixtureOptions());
  ASSERT_EQ(info.recordings.size(), 6u);
  CXtvDrive d;
  ASSERT_EQ(ReadFixtureImage(d, dir.file("sample.xtv"), kXtvLayouts[0]), 1);
  // Compares addresses: the scan points into the layout table, so this tells which row was taken,
  // not just that the values agree.
  EXPECT_EQ(d.planner.layout, &kXtvLayouts[0]);
  EXPECT_EQ(d.planner.dataByteOrder, ByteOrderBig);
  EXPECT_EQ(d.volume.partitionStart, 63u);
  EXPECT_GE(d.volume.partitionEnd, 4400000u);  // above the size at which mtools sees FAT16
  ExpectListedAsWritten(d, info);
  EXPECT_EQ(d.planner.recordings[0].title, "Doctor Who");
  EXPECT_EQ(d.planner.recordings[0].channel, "BBC One");
  for (const FixtureRecording& rec : info.recordings) ExpectVideoAsWritten(d, rec);
  // The image is sparse: its virtual size, but little more than its video on the disk.
  struct stat st {};
  ASSERT_EQ(stat(dir.file("sample.xtv").c_str(), &st), 0);
  // st_size counts the holes of a sparse file, while st_blocks counts the 512-byte units really
  // allocated. The limit of 200 << 20 is 209715200 bytes.
  EXPECT_EQ(uint64_t(st.st_size), uint64_t(info.partitionEnd) * 512);
  EXPECT_LT(uint64_t(st.st_blocks) * 512, 200ull << 20);
}

// Each layout row in both byte orders and both planner formats: the scan must find that row.
class FixtureLayouts : public testing::TestWithParam<std::tuple<int, bool, fixture::DbFormat>> {};

// The image is read with the platform setting of its own row, so what is tested is that the scan
// then settles on exactly that row and recovers the byte order from the disk.
TEST_P(FixtureLayouts, PlannerMatchesItsRowAndListsEveryRecording) {
  UseTestTimeZone();
  auto [row, big, format] = GetParam();
  TempDir dir;
  RunLogCapture log;
  FixtureOptions o;
  o.layoutRow = row;
  o.bigEndian = big;
  o.plannerFormat = format;
  o.recordings = 3;
  // Two clusters are the fewest that give a chain a link to follow, so position 1 of the pattern
  // is checked as well as position 0.
  o.clustersPerRecording = 2;
  FixtureDiskInfo info = WriteFixtureImage(dir.file("d.xtv"), o);
  CXtvDrive d;
  ASSERT_EQ(ReadFixtureImage(d, dir.file("d.xtv"), kXtvLayouts[row]), 1) << log.Events();
  EXPECT_EQ(d.planner.layout, &kXtvLayouts[row]);
  EXPECT_EQ(d.planner.dataByteOrder, big ? ByteOrderBig : ByteOrderLittle);
  // The video region the scan recomputes for the row is the one the video was written to.
  ExpectListedAsWritten(d, info);
  for (const FixtureRecording& rec : info.recordings) ExpectVideoAsWritten(d, rec);
  CDriveVolume volume(d);
  CDirectoryLookup root(volume, d.RootCluster());
  // Names are looked up in their raw directory form, eight characters and three, padded with
  // spaces and without a dot. The planner format decides the extension, and the file of the other
  // format must be absent.
  EXPECT_TRUE(root.Find(format == fixture::DbFormat::V3 ? "XSETUP  DB3" : "XSETUP  DBF", nullptr));
  EXPECT_FALSE(root.Find(format == fixture::DbFormat::V3 ? "XSETUP  DBF" : "XSETUP  DB3", nullptr));
}

// The generators stand in the order of the tuple: row, byte order, format. With 14 rows this makes
// 14 x 2 x 2 = 56 disks, and a new row in the table is covered without a change here.
INSTANTIATE_TEST_SUITE_P(AllRows, FixtureLayouts,
                         testing::Combine(testing::Range(0, kXtvLayoutCount), testing::Bool(),
                                          testing::Values(fixture::DbFormat::V2, fixture::DbFormat::V3)));

// Nine clusters in three fragments give each recording several runs. The chain walk proves the
// order of the clusters, the loop below counts the runs, and the extent file must agree with that
// count.
TEST(FixtureDisk, FragmentedChainsRunOutOfOrderAndTheirExtentsFollowTheRuns) {
  UseTestTimeZone();
  TempDir dir;
  RunLogCapture log;
  FixtureOptions o;
  o.recordings = 4;
  o.clustersPerRecording = 9;
  o.fragments = 3;
  o.seed = 7;
  FixtureDiskInfo info = WriteFixtureImage(dir.file("f.xtv"), o);
  CXtvDrive d;
  ASSERT_EQ(ReadFixtureImage(d, dir.file("f.xtv"), kXtvLayouts[0]), 1);
  ExpectListedAsWritten(d, info);
  int backwards = 0;
  for (const FixtureRecording& rec : info.recordings) {
    ExpectVideoAsWritten(d, rec);
    // The first cluster opens a run and each cluster that is not its predecessor plus one opens
    // another: 20 21 22 50 51 52 10 11 12 has three runs and one step backwards.
    int runs = 1;
    for (size_t p = 1; p < rec.videoClusters.size(); ++p) {
      if (rec.videoClusters[p] != rec.videoClusters[p - 1] + 1) ++runs;
      // Summed over the four recordings, since the runs of a single one may happen to lie in
      // ascending order; the test needs only one backward step on the whole disk.
      if (rec.videoClusters[p] < rec.videoClusters[p - 1]) ++backwards;
    }
    EXPECT_EQ(runs, 3) << rec.directory;
    // One extent record per run and one for the end.
    CDriveVolume volume(d);
    CDirectoryLookup root(volume, d.RootCluster());
    RawDirEntry directory, extent;
    ASSERT_TRUE(root.Find(rec.directory + "   ", &directory));
    CDirectoryLookup inside(volume, directory.FirstCluster());
    ASSERT_TRUE(inside.Find(rec.directory + "EXT", &extent));
    // Three runs and the end record make four records of 8 bytes, 32 in all.
    EXPECT_EQ(extent.Size(), 4u * 8);
  }
  EXPECT_GT(backwards, 0);
}

TEST(FixtureDisk, MtoolsListsTheRootAndCopiesOutThePlannerAndTheRootCopy) {
  TempDir dir;
  RunLogCapture log;
  const std::string image = dir.file("m.xtv");
  FixtureDiskInfo info = WriteFixtureImage(image, FixtureOptions());
  std::string listing;
  // The number after @@ is the byte offset of the partition, 63 sectors x 512 = 32256.
  // MTOOLS_SKIP_CHECK turns off the sanity checks mtools makes on a file system before using it.
  ASSERT_EQ(RunCommand("MTOOLS_SKIP_CHECK=1 mdir -i " + image + "@@32256 ::", &listing), 0) << listing;
  for (const char* name : {"Volume in drive : is XTV_STR_DSK", "XSETUP   DBF", "JOPA ", "SETUP    DAT      1024",
                           "OTVERT   MAP     86016", "10001111     <DIR>", "10006666     <DIR>", "ROOT_DIR CP0"})
    EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
  ASSERT_EQ(RunCommand("MTOOLS_SKIP_CHECK=1 mcopy -n -i " + image + "@@32256 ::JOPA " + dir.file("jopa"), &listing), 0)
      << listing;
  // Builds the planner again in memory from the records the writer reported, with row 0, V2 and
  // big-endian as on the default disk, so the copied file can be compared byte for byte.
  std::vector<uint8_t> planner =
      fixture::MakeLayoutPlanner(kXtvLayouts[0], fixture::DbFormat::V2, true, info.plannerRecords).Build();
  EXPECT_EQ(ReadWholeFile(dir.file("jopa")), std::string(planner.begin(), planner.end()));
  // The finished disk's partition is a FAT32 one (type c; ff only while it was being built).
  ASSERT_EQ(RunCommand("sfdisk -d " + image, &listing), 0) << listing;
  // The runs of spaces belong to sfdisk's dump format, so the text has to match them exactly.
  EXPECT_NE(listing.find("start=          63, size=     4882813, type=c"), std::string::npos) << listing;

  // ROOT_DIR.CP0 is the root directory as written, and XFS0 names its first cluster.
  ASSERT_EQ(
      RunCommand("MTOOLS_SKIP_CHECK=1 mcopy -n -i " + image + "@@32256 ::ROOT_DIR.CP0 " + dir.file("cp0"), &listing),
      0);
  CXtvDrive d;
  ASSERT_TRUE(d.OpenDiskFile(image));
  ASSERT_EQ(d.ProbeDrive(false), 1);
  std::vector<uint8_t> root(kFileClusterBytes);
  ASSERT_NE(d.R_FFatChain(d.RootCluster(), root.data(), 1), 0u);
  // Comparing whole strings also checks the length: the copied file must be exactly one file
  // cluster long.
  EXPECT_EQ(ReadWholeFile(dir.file("cp0")), std::string(root.begin(), root.end()));
  uint8_t xfs0[2][512];
  ASSERT_NE(d.R_LBA(d.volume.partitionStart + kXfs0Offset, 2, xfs0), 0u);
  EXPECT_EQ(Xfs0RootCopyCluster(xfs0[0]), info.rootCopyCluster);
  // Five bytes are compared, so the terminating zero of the literal must be on the disk after the
  // four letters.
  EXPECT_EQ(memcmp(xfs0[0], "XFS0", 5), 0);
  // The second sector repeats the cluster number at an offset of its own, and both copies must
  // name the same cluster.
  EXPECT_EQ(WordAt(std::vector<uint8_t>(xfs0[1], xfs0[1] + 512), kXfs0WordB * 1), info.rootCopyCluster);
}

// A seed gives one disk: the same options write the same bytes, another seed other placements.
TEST(FixtureDisk, SameSeedWritesTheSameDiskAndAnotherSeedMovesTheRuns) {
  TempDir dir;
  RunLogCapture log;
  FixtureOptions o;
  o.fragments = 3;
  o.seed = 5;
  FixtureDiskInfo a = WriteFixtureImage(dir.file("a.xtv"), o);
  FixtureDiskInfo b = WriteFixtureImage(dir.file("b.xtv"), o);
  o.seed = 6;
  FixtureDiskInfo c = WriteFixtureImage(dir.file("c.xtv"), o);
  ASSERT_EQ(a.recordings.size(), b.recordings.size());
  bool moved = false;
  for (size_t i = 0; i < a.recordings.size(); ++i) {
    EXPECT_EQ(a.recordings[i].videoClusters, b.recordings[i].videoClusters);
    EXPECT_EQ(a.recordings[i].lengthSectors, b.recordings[i].lengthSectors);
    // One recording that lies elsewhere is enough; another seed may still leave some runs in the
    // same place.
    moved |= a.recordings[i].videoClusters != c.recordings[i].videoClusters;
  }
  EXPECT_TRUE(moved);
  // Everything before the video region: partition table, boot records, tables and files.
  CXtvDrive d;
  ASSERT_TRUE(d.OpenDiskFile(dir.file("a.xtv")));
  ASSERT_EQ(d.ProbeDrive(false), 1);
  // lbaVideo counts sectors from the start of the disk, so this is the length of everything in
  // front of the first video cluster.
  const size_t bytes = size_t(d.volume.lbaVideo) * 512;
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both buffers on a mismatch.
  EXPECT_TRUE(ReadFileBytes(dir.file("a.xtv"), 0, bytes) == ReadFileBytes(dir.file("b.xtv"), 0, bytes));
  EXPECT_FALSE(ReadFileBytes(dir.file("a.xtv"), 0, bytes) == ReadFileBytes(dir.file("c.xtv"), 0, bytes));
}

// The box data files the conversion reads are in the disk's byte order, by their own markers.
TEST(FixtureDisk, BoxDataFilesAreInTheDiskByteOrder) {
  // Each file is decoded in the byte order the disk was made with and checked against a value that
  // would read differently in the other order. Testing both orders shows that the files follow the
  // option.
  for (bool big : {true, false}) {
    TempDir dir;
    RunLogCapture log;
    FixtureOptions o;
    o.bigEndian = big;
    o.recordings = 1;
    FixtureDiskInfo info = WriteFixtureImage(dir.file("b.xtv"), o);
    CXtvDrive d;
    ASSERT_TRUE(d.OpenDiskFile(dir.file("b.xtv")));
    ASSERT_EQ(d.ProbeDrive(false), 1);
    CDriveVolume volume(d);
    CDirectoryLookup root(volume, d.RootCluster());
    // The chain is read in whole clusters, so the size is rounded up for the read and the padding
    // cut off afterwards. Only EXPECT checks fit here: ASSERT returns without a value, which a
    // lambda returning bytes cannot do.
    auto load = [&](const std::string& name11) {
      RawDirEntry e;
      EXPECT_TRUE(root.Find(name11, &e)) << name11;
      uint32_t clusters = (e.Size() + kFileClusterBytes - 1) / kFileClusterBytes;
      std::vector<uint8_t> bytes(uint64_t(clusters) * kFileClusterBytes);
      EXPECT_NE(d.R_FFatChain(e.FirstCluster(), bytes.data(), clusters), 0u);
      bytes.resize(e.Size());
      return bytes;
    };
    // The bytes 12 34 56 78 give 0x12345678 on a big-endian disk and 0x78563412 on a little-endian
    // one.
    auto word = [big](const std::vector<uint8_t>& b, size_t at) {
      return big ? uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3]
                 : uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    };
    std::vector<uint8_t> setup = load("SETUP   DAT");
    ASSERT_EQ(setup.size(), 1024u);
    // The checksum starts at 1020, the number of bytes it covers, and adds each byte as a signed
    // value modulo 2^32: a first byte of 0xFE brings it to 1018. The last four bytes of the file
    // hold the result.
    uint32_t sum = 1020;
    for (size_t i = 0; i < 1020; ++i) sum += uint32_t(int32_t(int8_t(setup[i])));
    EXPECT_EQ(word(setup, 1020), sum) << big;
    // A sum that reads the same in both orders would make the check above prove nothing about the
    // order.
    EXPECT_NE(__builtin_bswap32(word(setup, 1020)), sum);
    for (const char* map : {"OTVERT  MAP", "SERVICE MAP"}) {
      std::vector<uint8_t> bytes = load(map);
      ASSERT_EQ(bytes.size() % 84, 0u);
      // Each 84-byte record carries the marker at byte 48; in the wrong order it would read
      // 0xFFFF0000.
      for (size_t r = 0; r < bytes.size(); r += 84) ASSERT_EQ(word(bytes, r + 48), 0x0000FFFFu) << map << r;
    }
    EXPECT_EQ(word(load("XSETUP  DBF"), 52), 0x12345678u);
    EXPECT_EQ(word(load("JOPA       "), 52), 0x12345678u);
    RawDirEntry recording, extent;
    ASSERT_TRUE(root.Find(info.recordings[0].directory + "   ", &recording));
    CDirectoryLookup inside(volume, recording.FirstCluster());
    ASSERT_TRUE(inside.Find(info.recordings[0].directory + "EXT", &extent));
    std::vector<uint8_t> records(kFileClusterBytes);
    ASSERT_NE(d.R_FFatChain(extent.FirstCluster(), records.data(), 1), 0u);
    // Video clusters are numbered from 2, and one takes 3008 sectors on this layout: cluster 5
    // starts 3 x 3008 = 9024 sectors into the video region. The word at byte 4 is the address of
    // the first run.
    EXPECT_EQ(word(records, 4), d.volume.lbaVideo + (info.recordings[0].videoClusters[0] - 2) * 3008);
    // Byte 8 begins the second 8-byte record. With a single run that is the end record, whose
    // first word is the total length in sectors.
    EXPECT_EQ(word(records, 8), info.recordings[0].lengthSectors);
  }
}

}  // namespace

namespace {

// A lean disk lists exactly what the full one lists and holds the same file bytes, but leaves
// its video unwritten: its file takes a fraction of the blocks.
TEST(FixtureDisk, LeanDiskListsTheSameRecordingsWithoutItsVideo) {
  UseTestTimeZone();
  TempDir dir;
  RunLogCapture log;
  FixtureOptions o;
  o.recordings = 40;
  o.clustersPerRecording = 4;
  FixtureDiskInfo full = WriteFixtureImage(dir.file("full.xtv"), o);
  o.lean = true;
  FixtureDiskInfo lean = WriteFixtureImage(dir.file("lean.xtv"), o);
  CXtvDrive a, b;
  ASSERT_EQ(ReadFixtureImage(a, dir.file("full.xtv"), kXtvLayouts[0]), 1);
  ASSERT_EQ(ReadFixtureImage(b, dir.file("lean.xtv"), kXtvLayouts[0]), 1);
  ExpectListedAsWritten(b, lean);
  ASSERT_EQ(a.planner.recordings.Size(), b.planner.recordings.Size());
  for (size_t i = 0; i < a.planner.recordings.Size(); ++i) {
    EXPECT_EQ(a.planner.recordings[i].directory, b.planner.recordings[i].directory);
    EXPECT_EQ(a.planner.recordings[i].videoClusterCount, b.planner.recordings[i].videoClusterCount);
  }
  // Every file cluster reads the same; a video cluster reads as zeros.
  std::vector<uint8_t> x(kFileClusterBytes), y(kFileClusterBytes);
  // Entries 0 and 1 of a FAT describe no cluster, so the walk starts at 2. A link of zero marks a
  // free cluster, whose content is not compared; the bound of 2000 limits the time taken.
  for (uint32_t c = 2; c < a.volume.ffatImage.size() && c < 2000; ++c) {
    if ((a.volume.ffatImage[c] & CXtvDrive::kLinkMask) == 0) continue;
    ASSERT_NE(a.ReadFileClusters(c, 1, x.data()), 0u);
    ASSERT_NE(b.ReadFileClusters(c, 1, y.data()), 0u);
    ASSERT_EQ(x, y) << c;
  }
  // Filled with 0xFF first, so that the zeros found below can only have come from the read.
  std::vector<uint8_t> video(3008 * 512, 0xFF);
  ASSERT_NE(b.ReadVideoClusters(lean.recordings[0].videoClusters[0], 1, video.data()), 0u);
  EXPECT_TRUE(std::all_of(video.begin(), video.end(), [](uint8_t v) { return v == 0; }));
  struct stat fa {}, fb {};
  ASSERT_EQ(stat(dir.file("full.xtv").c_str(), &fa), 0);
  ASSERT_EQ(stat(dir.file("lean.xtv").c_str(), &fb), 0);
  // The lean image must take less than a quarter of the blocks of the full one.
  EXPECT_LT(fb.st_blocks * 4, fa.st_blocks);
}

}  // namespace
