// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a fault switch writes no fault or the wrong one; the tool's options or a block device output go astray.
#include "FixtureTestUtil.h"
#include "VolumeTestUtil.h"
#include "planner/DirectoryLookup.h"
#include "xtvfs/DirEntry.h"
#include "xtvfs/VolumeFormat.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The tool tests start the built program by this path, which puts its option parsing and exit
// codes under test along with the writer.
const std::string kMkdisk = std::string(ZARMO_BIN_DIR) + "/zarmo-mkdisk";

// What a fault check gets to look at: the open drive, the writer's account of what it wrote, and
// the scan's result. It holds references only, so it must not outlive the drive and the info it
// was made from.
struct DiskView {
  CXtvDrive& d;
  const FixtureDiskInfo& info;
  int scan;
  // The raw entries of a directory (its first cluster only).
  std::vector<RawDirEntry> Entries(uint32_t cluster) {
    std::vector<uint8_t> bytes(kFileClusterBytes);
    EXPECT_NE(d.R_FFatChain(cluster, bytes.data(), 1), 0u);
    std::vector<RawDirEntry> out;
    // A first byte of zero ends a FAT directory. Deleted entries and long-name parts are kept, so
    // the checks below can rely on fixed positions: ".", "..", stream, extent.
    for (size_t i = 0; i < kDirEntriesPerCluster && bytes[i * 32] != 0; ++i) {
      RawDirEntry e;
      memcpy(e.raw, &bytes[i * 32], 32);
      out.push_back(e);
    }
    return out;
  }
  bool Find(const std::string& name11, RawDirEntry* found = nullptr) {
    CDriveVolume volume(d);
    return CDirectoryLookup(volume, d.RootCluster()).Find(name11, found);
  }
  // Takes the index of a recording in info and finds its directory through the root, so the
  // cluster comes from the disk and not from the writer's account.
  uint32_t DirectoryOf(size_t recording) {
    RawDirEntry e;
    EXPECT_TRUE(Find(info.recordings[recording].directory + "   ", &e));
    return e.FirstCluster();
  }
};

// One switch and the check that belongs to it. The pointer to member lets a single test body turn
// on any of the switches.
struct FaultCase {
  const char* name;
  bool FixtureOptions::*option;
  std::function<void(DiskView&)> check;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

// Each case runs on the default disk with one switch on: six recordings, layout row 0, big-endian.
// A fault that adds a planner record puts it seventh, which is why the checks look at back() or
// index 6. Scan results and positions are asserted before use, since the checks index straight
// into the vectors.
const FaultCase kFaults[] = {
    {"MissingDirectory", &FixtureOptions::missingDirectory,
     [](DiskView& v) {
       ASSERT_EQ(v.info.plannerRecords.size(), 7u);
       EXPECT_EQ(v.info.plannerRecords.back().directory, "20000003");
       EXPECT_FALSE(v.Find("20000003   "));
       EXPECT_EQ(v.d.planner.recordings.Find("20000003"), nullptr);
     }},
    {"ZeroIdentifier", &FixtureOptions::zeroIdentifier,
     [](DiskView& v) {
       // The directory does exist, so the zero identifier is the only thing that keeps the
       // recording off the list.
       EXPECT_EQ(v.info.plannerRecords.back().id, 0u);
       EXPECT_TRUE(v.Find("20000001   "));
       EXPECT_EQ(v.d.planner.recordings.Find("20000001"), nullptr);
     }},
    {"SkipRecord", &FixtureOptions::skipRecord,
     [](DiskView& v) {
       EXPECT_EQ(v.info.plannerRecords.back().skip, 1u);
       EXPECT_TRUE(v.Find("20000002   "));
       EXPECT_EQ(v.d.planner.recordings.Find("20000002"), nullptr);
     }},
    {"DuplicateRecord", &FixtureOptions::duplicateRecord,
     [](DiskView& v) {
       // The seventh record names the directory of record 1 again under a higher identifier. The
       // list keeps one entry per directory, with the repeat's title, so its size stays at six.
       ASSERT_EQ(v.info.plannerRecords.size(), 7u);
       EXPECT_EQ(v.info.plannerRecords[1].directory, v.info.plannerRecords[6].directory);
       EXPECT_GT(v.info.plannerRecords[6].id, v.info.plannerRecords[1].id);
       RecordingEntry* e = v.d.planner.recordings.Find(v.info.recordings[1].directory);
       ASSERT_NE(e, nullptr);
       EXPECT_EQ(e->title, "Grand Designs (repeat)");
       EXPECT_EQ(v.d.planner.recordings.Size(), 6u);
     }},
    {"DeletedStream", &FixtureOptions::deletedStream,
     [](DiskView& v) {
       std::vector<RawDirEntry> entries = v.Entries(v.DirectoryOf(1));
       ASSERT_EQ(entries.size(), 4u);
       // 0xE5 in the first byte is FAT's mark for a deleted entry. It overwrites the first
       // character, so the name is compared from the second one on; the cluster number is still
       // there.
       EXPECT_EQ(entries[2].raw[0], 0xE5);
       EXPECT_EQ(entries[2].Name11().substr(1), v.info.recordings[1].directory.substr(1) + "STR");
       EXPECT_EQ(entries[2].FirstCluster(), v.info.recordings[1].videoClusters[0]);
       EXPECT_NE(v.d.planner.recordings.Find(v.info.recordings[1].directory), nullptr);  // still listed
       EXPECT_EQ(v.Entries(v.DirectoryOf(0))[2].raw[0], '1');                    // only that one
     }},
    {"ExtentMismatch", &FixtureOptions::extentMismatch,
     [](DiskView& v) {
       const FixtureRecording& rec = v.info.recordings[2];
       // The chain is cut to half while the extents still cover the whole recording: with six
       // clusters the chain has three and the list still shows six. Recording 1 shows that the
       // other chains are left alone.
       EXPECT_EQ(v.d.GetVFatChainLen(rec.videoClusters[0]), rec.videoClusters.size() / 2);
       RecordingEntry* e = v.d.planner.recordings.Find(rec.directory);
       ASSERT_NE(e, nullptr);
       EXPECT_EQ(e->videoClusterCount, rec.videoClusters.size());  // sized by its extents
       EXPECT_EQ(v.d.GetVFatChainLen(v.info.recordings[1].videoClusters[0]), v.info.recordings[1].videoClusters.size());
     }},
    {"ExtentOutside", &FixtureOptions::extentOutside,
     [](DiskView& v) {
       const FixtureRecording& rec = v.info.recordings[2];
       EXPECT_EQ(v.d.GetVFatChainLen(rec.videoClusters[0]), rec.videoClusters.size() / 2);
       RecordingEntry* e = v.d.planner.recordings.Find(rec.directory);
       ASSERT_NE(e, nullptr);  // listed, sized by its extents
       EXPECT_EQ(e->videoClusterCount, rec.videoClusters.size());
       // The extent file's second record lies below the video region.
       std::vector<RawDirEntry> entries = v.Entries(v.DirectoryOf(2));
       ASSERT_EQ(entries.size(), 4u);
       std::vector<uint8_t> extent(kFileClusterBytes);
       ASSERT_NE(v.d.R_FFatChain(entries[3].FirstCluster(), extent.data(), 1), 0u);
       EXPECT_EQ(entries[3].Size(), 24u);
       // Records are 8 bytes with the sector address in their second word, so the second record's
       // address is at 8 + 4 = 12. The size of 24 is two runs and the end record.
       EXPECT_EQ(FileToHost32(ByteOrderBig, LoadLe32(&extent[12])), v.d.volume.lbaData);
       EXPECT_LT(v.d.volume.lbaData, v.d.volume.lbaVideo);
     }},
    {"EightBitNames", &FixtureOptions::eightBitNames,
     [](DiskView& v) {
       RawDirEntry e;
       // A hex escape takes in every hex digit that follows it. It ends here because T is not one;
       // a letter from A to F in that place would become part of the escape.
       ASSERT_TRUE(v.Find("\xE9T\xE9     DAT", &e));
       EXPECT_EQ(e.Size(), 300u);
       // FAT stores a first character of 0xE5 as 0x05, because 0xE5 itself would mark the entry as
       // deleted.
       ASSERT_TRUE(v.Find("\x05NGEL   TXT", &e));
       EXPECT_EQ(e.Size(), 200u);
     }},
    {"DirectoryFanOut", &FixtureOptions::directoryFanOut,
     [](DiskView& v) {
       RawDirEntry top;
       ASSERT_TRUE(v.Find("FANOUT     ", &top));
       uint32_t cluster = top.FirstCluster();
       // All entries of one level point to the same cluster, so following the first of them is
       // enough to reach the next level. The disk holds a few clusters, but the number of paths
       // through them multiplies by kFanOutEntries at each level. The last level holds files
       // instead of directories.
       for (int level = 0; level < 3; ++level) {
         SCOPED_TRACE(level);
         std::vector<RawDirEntry> entries = v.Entries(cluster);
         ASSERT_EQ(entries.size(), 2u + kFanOutEntries);
         EXPECT_EQ(entries[0].FirstCluster(), cluster);  // "."
         for (size_t i = 2; i < entries.size(); ++i) {
           EXPECT_EQ(entries[i].Attributes(), level == 2 ? kAttrArchive : kAttrDirectory);
           EXPECT_EQ(entries[i].FirstCluster(), entries[2].FirstCluster());
         }
         cluster = entries[2].FirstCluster();
       }
     }},
    {"CrossLinked", &FixtureOptions::crossLinked,
     [](DiskView& v) {
       // Recording 1's directory: ".", "..", its stream and extent file, and five links to recording 0's.
       std::vector<RawDirEntry> entries = v.Entries(v.DirectoryOf(1));
       ASSERT_EQ(entries.size(), 9u);
       // With its own entry in the root, recording 0's directory can now be reached by six paths,
       // which matters to code that walks the tree and counts or copies what it meets.
       for (size_t i = 4; i < entries.size(); ++i) {
         EXPECT_EQ(entries[i].Name11(), v.info.recordings[0].directory + "   ");
         EXPECT_EQ(entries[i].Attributes(), kAttrDirectory);
         EXPECT_EQ(entries[i].FirstCluster(), v.DirectoryOf(0));
       }
       EXPECT_EQ(v.info.recordings[1].crossLinkedTo, v.DirectoryOf(0));
     }},
    {"PlannerCountPlusOne", &FixtureOptions::plannerCountPlusOne,
     [](DiskView& v) {
       RawDirEntry jopa;
       ASSERT_TRUE(v.Find("JOPA       ", &jopa));
       std::vector<uint8_t> header(kFileClusterBytes);
       ASSERT_NE(v.d.R_FFatChain(jopa.FirstCluster(), header.data(), 1), 0u);
       // The record count is the big-endian word at byte 44 of the planner file, and it claims one
       // record more than were written.
       EXPECT_EQ(FileToHost32(ByteOrderBig, LoadLe32(&header[44])), v.info.plannerRecords.size() + 1);
       EXPECT_NE(v.scan, 1);  // the scan does not take the planner
     }},
    {"FsnData", &FixtureOptions::fsnData,
     [](DiskView& v) {
       EXPECT_TRUE(v.Find("FSN_DATA   "));
       // This -1 comes from the planner scan itself; a failed open or probe would have given -2.
       EXPECT_EQ(v.scan, -1);
     }},
    {"LongNames", &FixtureOptions::longNames,
     [](DiskView& v) {
       std::vector<RawDirEntry> root = v.Entries(v.d.RootCluster());
       int longNames = 0;
       for (size_t i = 0; i < root.size(); ++i)
         if (root[i].Attributes() == kAttrLongName) {
           ++longNames;
           // Looking one entry ahead is enough: a long-name entry followed by a short one consists
           // of a single part.
           EXPECT_NE(root[i + 1].Attributes(), kAttrLongName) << "each long name is one part";
         }
       EXPECT_EQ(longNames, 2);
       std::vector<RawDirEntry> recording = v.Entries(v.DirectoryOf(0));
       ASSERT_EQ(recording.size(), 6u);  // ".", "..", two long-name parts, stream, extent
       EXPECT_EQ(recording[2].Attributes(), kAttrLongName);
       // Long-name parts are stored last part first, and the last one has 0x40 added to its
       // number: 0x40 + 2 = 0x42. The two parts push the stream from index 2 to index 4.
       EXPECT_EQ(recording[2].raw[0], 0x42);
       EXPECT_EQ(recording[4].Name11(), v.info.recordings[0].directory + "STR");
     }},
    {"StrayWindows", &FixtureOptions::strayWindows,
     [](DiskView& v) {
       RawDirEntry e;
       for (const char* name : {"RECYCLED   ", "RECYCLER   ", "SYSTEM~1   "}) {
         ASSERT_TRUE(v.Find(name, &e)) << name;
         EXPECT_TRUE(IsDirectoryEntry(e.raw)) << name;
       }
       ASSERT_TRUE(v.Find("PAGEFILESYS", &e));
       EXPECT_FALSE(IsDirectoryEntry(e.raw));
       EXPECT_EQ(e.Size(), kFileClusterBytes);
     }},
    {"OversizedOtvert", &FixtureOptions::oversizedOtvert,
     [](DiskView& v) {
       RawDirEntry e;
       ASSERT_TRUE(v.Find("OTVERT  MAP", &e));
       // Three times the usual 86016 bytes, 258048 in all, and the chain must have grown to match
       // the size in the entry.
       EXPECT_EQ(e.Size(), 3u * 86016);
       EXPECT_EQ(v.d.GetFFatChainLen(e.FirstCluster()), 8u);
     }},
    {"BadDotEntry", &FixtureOptions::badDotEntry,
     [](DiskView& v) {
       std::vector<RawDirEntry> entries = v.Entries(v.DirectoryOf(3));
       EXPECT_EQ(entries[0].Name11(), ".          ");
       EXPECT_EQ(entries[0].Attributes(), kAttrDirectory);
       EXPECT_EQ(entries[0].FirstCluster(), v.DirectoryOf(3));
       // Recording 2 shows the attribute an ordinary "." entry has on this disk. The fault changes
       // only the attribute: name and cluster stay right, and the recording is still listed.
       EXPECT_EQ(v.Entries(v.DirectoryOf(2))[0].Attributes(), kAttrDotEntry);
       EXPECT_NE(v.d.planner.recordings.Find(v.info.recordings[3].directory), nullptr);
     }},
};

class FixtureFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(FixtureFaults, SwitchWritesItsFault) {
  UseTestTimeZone();
  TempDir dir;
  RunLogCapture log;
  FixtureOptions o;
  o.*(GetParam().option) = true;
  FixtureDiskInfo info = WriteFixtureImage(dir.file("f.xtv"), o);
  CXtvDrive d;
  int scan = ReadFixtureImage(d, dir.file("f.xtv"), kXtvLayouts[0]);
  // -2 means the image could not be opened or probed, which no switch may cause. -1 is let through
  // because a check may expect it.
  ASSERT_GE(scan, -1);
  DiskView view{d, info, scan};
  // An ASSERT that fails inside the check returns from the lambda only, so the listing below is
  // still compared.
  GetParam().check(view);
  // Apart from its fault the disk lists as it was written.
  if (scan == 1) ExpectListedAsWritten(d, info);
}

// The names become part of the test names, where GoogleTest allows only letters, digits and
// underscores and wants each one to be unique.
INSTANTIATE_TEST_SUITE_P(Each, FixtureFaults, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

TEST(FixtureFaults, AllFaultsTogetherStillProbeAndListTheSoundRecordings) {
  UseTestTimeZone();
  TempDir dir;
  RunLogCapture log;
  std::string out;
  // The faults above touch recordings 0 to 3, so five recordings leave each of them its target. A
  // scan result of 1 also requires that --all-faults leaves out the switches that make the scan
  // reject the planner on their own.
  ASSERT_EQ(RunCommand(kMkdisk + " " + dir.file("all.xtv") + " --all-faults --fragments 2 --recordings 5", &out), 0)
      << out;
  CXtvDrive d;
  ASSERT_EQ(ReadFixtureImage(d, dir.file("all.xtv"), kXtvLayouts[0]), 1);
  // Five recordings listed; the records with identifier 0, skip 1 and no directory are not.
  EXPECT_EQ(d.planner.recordings.Size(), 5u);
  EXPECT_EQ(d.planner.recordings.Find("20000001"), nullptr);
  EXPECT_EQ(d.planner.recordings.Find("20000002"), nullptr);
}

TEST(MkdiskTool, OptionsReachTheDiskAndBadOnesAreUsageErrors) {
  UseTestTimeZone();
  TempDir dir;
  RunLogCapture log;
  std::string out;
  ASSERT_EQ(RunCommand(kMkdisk + " " + dir.file("nz.xtv") +
                           " --layout 11 --byte-order little --planner v3 --recordings 2 --clusters 3 --size 8",
                       &out),
            0)
      << out;
  CXtvDrive d;
  ASSERT_EQ(ReadFixtureImage(d, dir.file("nz.xtv"), kXtvLayouts[11]), 1);
  EXPECT_EQ(d.planner.layout, &kXtvLayouts[11]);
  EXPECT_EQ(d.planner.dataByteOrder, ByteOrderLittle);
  // The --size option counts in units of 1953125 sectors, which is 1000000000 bytes, so 8 gives
  // 15625000 sectors.
  EXPECT_EQ(d.volume.partitionEnd, 8u * 1953125);
  ASSERT_EQ(d.planner.recordings.Size(), 2u);
  EXPECT_EQ(d.planner.recordings[1].videoClusterCount, 3u);

  EXPECT_EQ(RunCommand(kMkdisk + " --help", &out), 0);
  EXPECT_NE(out.find("--extent-mismatch"), std::string::npos);
  // Exit code 2 stands for a command line that is refused, 1 for a valid one whose disk cannot be
  // written. The first case has no path at all and the last has two; layout 14 is one past the
  // last row.
  for (const char* bad : {"", "x.xtv --layout 14", "x.xtv --byte-order middle", "x.xtv --planner v4", "x.xtv --size -1",
                          "x.xtv --clusters 0", "x.xtv --frobnicate", "a.xtv b.xtv"})
    EXPECT_EQ(RunCommand(kMkdisk + " " + bad, &out), 2) << bad;
  // A disk too small for the row's file area is refused with the reason.
  EXPECT_EQ(RunCommand(kMkdisk + " " + dir.file("small.xtv") + " --layout 6 --size 2.5", &out), 1);
  EXPECT_NE(out.find("too small for layout Australia Foxtel IQ1"), std::string::npos) << out;
  // 100 x 20 = 2000 video clusters of 3008 sectors come to about 3.08 GB, more than the 2.5 GB of
  // the default disk.
  EXPECT_EQ(RunCommand(kMkdisk + " " + dir.file("full.xtv") + " --recordings 100 --clusters 20", &out), 1);
  EXPECT_NE(out.find("video region"), std::string::npos) << out;
  // In process: a closed drive and a row outside the table are refused before anything is written.
  CXtvDrive closed;
  std::string error;
  EXPECT_FALSE(WriteFixtureDisk(closed, FixtureOptions(), &error));
  EXPECT_EQ(error, "the drive is not open");
  CXtvDrive open;
  ASSERT_TRUE(open.CreateImageFile(dir.file("row.xtv")));
  FixtureOptions badRow;
  // The row count is the smallest index outside the table, so this catches a bound that is off by
  // one.
  badRow.layoutRow = kXtvLayoutCount;
  EXPECT_FALSE(WriteFixtureDisk(open, badRow, &error));
  EXPECT_EQ(error, "no layout row 14");
  EXPECT_EQ(open.ProbeDrive(false), 2);
}

TEST(MkdiskTool, WritesOntoALoopDevice) {
  UseTestTimeZone();
  LoopDevice loop(4500000ull * 512);
  // The test is skipped, not failed, where a loop device cannot be set up.
  if (!loop.ok()) GTEST_SKIP() << loop.skipReason();
  RunLogCapture log;
  FixtureDiskInfo info;
  {
    CXtvDrive d;
    // The drive that writes goes out of scope before the device is opened again, so the checks
    // below read through a new object and not from what the first one still held.
    ASSERT_TRUE(d.OpenDevicePath(loop.devicePath(), 0));
    FixtureOptions o;
    o.fragments = 2;
    std::string error;
    ASSERT_TRUE(WriteFixtureDisk(d, o, &error, &info)) << error;
  }
  // The size in sectors must be that of the device, as no size is set in the options.
  EXPECT_EQ(info.diskSize, 4500000u);
  CXtvDrive d;
  ASSERT_TRUE(d.OpenDevicePath(loop.devicePath(), 0));
  ASSERT_EQ(d.ProbeDrive(false), 1);
  CDriveVolume volume(d);
  // ReadFixtureImage opens image files only, so its steps are repeated here for a device path,
  // with 0 as the platform setting.
  ASSERT_EQ(ReadPlannerRecordings(volume, 0, nullptr), 1);
  ExpectListedAsWritten(d, info);
  std::string listing;
  ASSERT_EQ(RunCommand("MTOOLS_SKIP_CHECK=1 mdir -i " + loop.devicePath() + "@@32256 ::", &listing), 0) << listing;
  EXPECT_NE(listing.find("10006666     <DIR>"), std::string::npos) << listing;
}

// A write that fails part way leaves a partition of type ff, which no reader takes for a volume.
TEST(MkdiskTool, AFailedWriteLeavesTheBuildingPartitionType) {
  TempDir dir;
  RunLogCapture log;
  const std::string image = dir.file("half.xtv");
  {
    // The image has to exist before the faulty access is laid over it, so it is created and closed
    // first.
    CXtvDrive made;
    ASSERT_TRUE(made.CreateImageFile(image));
  }
  int error = 0;
  // The wrapper passes access on to the real file and fails the write of the sector named below.
  // The sector must be added before the wrapper is moved into the drive, which owns it from then
  // on.
  auto fault = std::make_unique<CFaultSectorIo>(CFileSectorIo::Open(image, FileOpenOptions(), &error));
  fault->AddBadWriteSector(0x507);  // the first VFAT sector of the sample disk
  CXtvDrive d;
  d.AttachIo(std::move(fault), image, -1);
  std::string text;
  EXPECT_FALSE(WriteFixtureDisk(d, FixtureOptions(), &text));
  // The text names the step that failed, which shows that the write got as far as the tables and
  // did not stop earlier.
  EXPECT_EQ(text, "could not write the allocation tables");
  d.Close();
  std::string out;
  ASSERT_EQ(RunCommand("sfdisk -d " + image, &out), 0) << out;
  EXPECT_NE(out.find("type=ff"), std::string::npos) << out;
  CXtvDrive again;
  ASSERT_TRUE(again.OpenDiskFile(image));
  // The result is 0 and not 1: the partition is there, but its type keeps the probe from taking it
  // for a volume.
  EXPECT_EQ(again.ProbeDrive(false), 0);
}

// The fixture tests' loop devices must go away with their test, also over an odd-sized file.
TEST(LoopDeviceHelper, OddSizedBackingFileStillNamesAndDetachesItsDevice) {
  std::string backing;
  {
    LoopDevice loop(2300000000ull);  // not whole sectors: losetup warns on its output
    if (!loop.ok()) GTEST_SKIP() << loop.skipReason();
    // rfind with position 0 tests for a prefix. A warning from losetup mixed into the path would
    // fail here or in the stat below.
    EXPECT_EQ(loop.devicePath().rfind("/dev/loop", 0), 0u) << loop.devicePath();
    struct stat st {};
    ASSERT_EQ(stat(loop.devicePath().c_str(), &st), 0) << loop.devicePath();
    EXPECT_TRUE(S_ISBLK(st.st_mode));
    // Kept in a string outside the block, because the helper is gone by the time the device list
    // is searched.
    backing = loop.backingPath();
  }
  // A scan of every loop device (udev's, where it runs) that has ours open at the moment of the
  // detach delays it until it closes, so give the detach up to half a minute.
  std::string attached;
  // 300 tries with a pause of 100000 microseconds make 30 seconds; the loop ends as soon as the
  // device is gone.
  for (int tries = 0; tries < 300; ++tries) {
    RunCommand("losetup -a", &attached);
    // Searched by backing file and not by device name, since the system may give a freed loop
    // number to someone else at once.
    if (attached.find(backing) == std::string::npos) break;
    usleep(100000);
  }
  EXPECT_EQ(attached.find(backing), std::string::npos) << attached;
}

}  // namespace
