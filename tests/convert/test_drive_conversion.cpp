// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the conversion walk converts the wrong files, converts a file twice, stops half way
// through a file, writes a rejected file, loops on a damaged tree, or reports failure as success.
#include "LogCapture.h"
#include "MemoryVolume.h"
#include "PlannerImage.h"
#include "ScriptedPrompt.h"
#include "TestFiles.h"
#include "job/Job.h"
#include "app/Progress.h"
#include "convert/ConversionJournal.h"
#include "convert/DriveConversion.h"
#include "planner/ExtentFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

using fixture::CPlannerImage;
using fixture::DbFormat;

namespace {

using Bytes = std::vector<uint8_t>;

// Counts the chain writes and can run a hook before and after each.
class CCountingVolume : public CMemoryVolume {
 public:
  CCountingVolume() { Drive().driveNumber = -1; }  // an image: no lock needed
  // The write is recorded before it is carried out, so a write that fails still counts.
  // beforeWrite sees the volume as it was and a list without this write; afterWrite runs when the
  // data is already in place, which lets a test abort right after a finished file.
  uint32_t W_FFatChain(uint32_t first, const void* buffer, uint32_t count) override {
    if (beforeWrite) beforeWrite(first);
    writes.push_back({first, count});
    uint32_t result = CMemoryVolume::W_FFatChain(first, buffer, count);
    if (afterWrite) afterWrite();
    return result;
  }
  struct Write {
    uint32_t first, count;
  };
  std::vector<Write> writes;
  std::function<void()> afterWrite;
  std::function<void(uint32_t first)> beforeWrite;

  // Follows the chain from cluster and cuts the last cluster to size: 40000 bytes read two
  // clusters of 32768 and drop the rest. The mask removes the four upper bits, which FAT32 does
  // not count as part of the link. The chain must hold at least size bytes, as an end mark is not
  // looked for.
  Bytes FileBytes(uint32_t cluster, size_t size) {
    Bytes out;
    while (out.size() < size) {
      const Bytes& c = ClusterBytes(cluster);
      out.insert(out.end(), c.begin(), c.end());
      cluster = Ffat()[cluster] & 0x0FFFFFFF;
    }
    out.resize(size);
    return out;
  }
  // Adds a file to the root (or returns the entry for a sub-directory).
  uint32_t AddRootFile(const std::string& name11, const Bytes& bytes, uint8_t attributes = 0x20) {
    uint32_t cluster = AddFile(bytes);
    AddRootEntry(Entry(name11, attributes, cluster, uint32_t(bytes.size())));
    return cluster;
  }
};

// Four 32-bit numbers, 16 bytes in all, which is why the tests read and declare 16 for these
// files. The big and the little form are built separately, so the expected result does not come
// from the converter.
Bytes Extent(bool big) { return fixture::MakeExtentFile({{0x100, 0x20000}, {0x2000, 0x30000}}, big); }

// A little-endian SETUP.DAT of 80 bytes with a valid checksum.
Bytes SetupDat() {
  Bytes b(80);
  // The checksum starts at 76, the number of bytes it covers, and adds each of them as a signed
  // value. At i = 26 the byte is 131 and counts as -125, so adding the bytes unsigned would give
  // another sum.
  int32_t sum = 76;
  for (size_t i = 0; i < 76; ++i) sum += static_cast<int8_t>(b[i] = uint8_t(i * 5 + 1));
  // The sum goes low byte first into bytes 76 to 79, right after the bytes it covers.
  for (int i = 0; i < 4; ++i) b[76 + i] = uint8_t(uint32_t(sum) >> (8 * i));
  return b;
}

// Calling this again with only big changed gives the file a conversion has to produce. Each record
// gets its own numbers and title, so records that were mixed up or passed over show in the
// comparison. The 900-byte text brings a record to about 1 KB.
CPlannerImage Planner(DbFormat format, bool big, uint32_t records) {
  CPlannerImage image(format, big, 3, 1, {{0x00, 0x126, 1}, {0x01, 0x12, 900}, {0x02, 0x05, 1}});
  for (uint32_t r = 0; r < records; ++r) {
    image.AddRecord();
    image.SetNumber(r, 0x00, 1000 + r);
    image.SetText(r, 0x01, "Title " + std::to_string(r));
    image.SetNumber(r, 0x02, 0xA0B0C0D0 + r);
  }
  return image;
}

class DriveConversion : public ::testing::Test {
 protected:
  // The conversion as a job of its own whose questions and progress are the test's.
  ConvertOutcome Convert(IXtvVolume& v, const ConvertJournalOptions& options = ConvertJournalOptions()) {
    job = std::make_unique<CJob>("Convert", prompt.Prompts(), &progress);
    return ConvertDrive(*job, v, options);
  }
  LogCapture log;
  ScriptedPrompt prompt;
  CProgressModel progress;
  std::unique_ptr<CJob> job;  // the last conversion's
  CCountingVolume volume;
};

TEST_F(DriveConversion, ChoosesTheConverterByNameAndPassesOverStreamsAndEmptyFiles) {
  struct File {
    const char* name11;
    Bytes before, after;  // after: what the file must hold once converted
    uint8_t attributes = 0x20;
    uint32_t cluster = 0;
  };
  // 40 records of 1 KB: a planner of two clusters, written back in one chain write.
  std::vector<File> files = {
      {"JOPA       ", Planner(DbFormat::V2, false, 2).Build(), Planner(DbFormat::V2, true, 2).Build()},
      {"XSETUP  DBF", Planner(DbFormat::V2, false, 1).Build(), Planner(DbFormat::V2, true, 1).Build()},
      {"JOPA    DB3", Planner(DbFormat::V3, false, 40).Build(), Planner(DbFormat::V3, true, 40).Build()},
      {"xsetup  db3", Planner(DbFormat::V3, false, 1).Build(), Planner(DbFormat::V3, true, 1).Build()},
      {"REC1    EXT", Extent(false), Extent(true)},
      {"SETUP      ", SetupDat(), SetupDat()},
      {"NOTES   TXT", Bytes(100, 0x11), Bytes(100, 0x11)},
      // A stream whose first cluster is a video cluster: never read as a file.
      {"VIDEO   EXT", Extent(false), Extent(false), 0x40},
  };
  for (File& f : files) f.cluster = volume.AddRootFile(f.name11, f.before, f.attributes);
  volume.AddRootEntry(CMemoryVolume::Entry("EMPTY   EXT", 0x20, volume.AddFile(Extent(false)), 0));
  volume.AddRootEntry(CMemoryVolume::Entry("NOCLUST EXT", 0x20, 0, 16));
  // SETUP.DAT is converted in whatever directory it stands.
  Bytes setup = SetupDat();
  uint32_t setupCluster = volume.AddFile(setup);
  uint32_t sub = volume.AddDirectory({CMemoryVolume::Entry("SETUP   DAT", 0x20, setupCluster, 80)});
  volume.AddRootEntry(CMemoryVolume::Entry("SETTINGS   ", 0x10, sub, 0));

  // The walk shows its progress on the display of the job the drive works for.
  CJob walk("Convert", prompt.Prompts(), &progress);
  CJobBinding bound(volume.Drive(), walk);
  ASSERT_EQ(ConvertDirectory(volume.RootDirectoryCluster(), volume, 1, "[ROOT]", ByteOrderBig), 1);
  for (const File& f : files) EXPECT_EQ(volume.FileBytes(f.cluster, f.before.size()), f.after) << f.name11;
  Bytes setupAfter = volume.FileBytes(setupCluster, 80);
  EXPECT_NE(setupAfter, setup);
  EXPECT_EQ(setupAfter[0], setup[3]);

  // One chain write per converted file, over its whole chain: four planners, the EXT, SETUP.DAT.
  ASSERT_EQ(volume.writes.size(), 6u);
  auto planner = std::find_if(volume.writes.begin(), volume.writes.end(),
                              [&](const CCountingVolume::Write& w) { return w.first == files[2].cluster; });
  ASSERT_NE(planner, volume.writes.end());
  EXPECT_EQ(planner->count, 2u);
  EXPECT_EQ(log.Count("No known conversion required for this file\n"), 2u);  // SETUP and NOTES.TXT
  EXPECT_FALSE(log.Has("ERROR"));  // the stream, the empty file and the one without a cluster: silently
  EXPECT_TRUE(log.Has("  Converting file: JOPA....\n"));
  EXPECT_TRUE(log.Has("  Converting file: SETUP....\n"));
  EXPECT_TRUE(log.Has("\nConverting directory SETTINGS   \n"));
  EXPECT_TRUE(log.Has("Finished converting directory: SETTINGS    (3 files).\n"));
  EXPECT_TRUE(log.Has("Finished converting directory: [ROOT] (11 files).\n"));
  EXPECT_EQ(progress.Snapshot().upper[int(ProgressBar::Overall)], 11u);
  EXPECT_EQ(progress.Snapshot().pos[int(ProgressBar::Overall)], 11u);
}

TEST_F(DriveConversion, DispatchByName) {
  struct Case {
    const char* name;
    FileConverter expected;
  };
  // Planner files and SETUP.DAT must match by their whole name, which is why MYSETUP.DAT is
  // refused, while for an EXT file the extension decides. Case does not matter. The dot does:
  // "EXT" alone is a name, not an extension.
  for (const Case& c : {Case{"JOPA.", FileConverter::Dbf}, Case{"xsetup.dbf", FileConverter::Dbf},
                        Case{"JOPA.DB3", FileConverter::Db3}, Case{"SETUP.DAT", FileConverter::SetupDat},
                        Case{"setup.dat", FileConverter::SetupDat}, Case{"SETUP.", FileConverter::None},
                        Case{"OTVERT.MAP", FileConverter::Map}, Case{"REC.EXT", FileConverter::Ext},
                        Case{"JOPA.DBX", FileConverter::None}, Case{"MYSETUP.DAT", FileConverter::None},
                        Case{"EXT", FileConverter::None}})
    EXPECT_EQ(SelectConverter(c.name), c.expected) << c.name;
  // The display names that the directory's raw names give.
  struct Name {
    const char* raw;
    const char* display;
  };
  // Spaces are dropped inside a name as well as at its end, so "AB C" becomes "ABC".
  for (const Name& n : {Name{"SETUP   DAT", "SETUP.DAT"}, Name{"JOPA       ", "JOPA."}, Name{"AB C    X  ", "ABC.X"}})
    EXPECT_EQ(MakeShortName(reinterpret_cast<const uint8_t*>(n.raw)), n.display);
}

TEST_F(DriveConversion, AFileWhoseSizeTheChainCannotHoldIsSkipped) {
  // One cluster, but the entry claims more; and a first cluster outside the table.
  Bytes ext(32768);
  for (size_t i = 0; i < ext.size(); ++i) ext[i] = uint8_t(i);
  uint32_t cluster = volume.AddFile(ext);
  volume.AddRootEntry(CMemoryVolume::Entry("LONG    EXT", 0x20, cluster, 32768 + 8));
  volume.AddRootEntry(CMemoryVolume::Entry("FAR     EXT", 0x20, 0x0FFFFFF0, 16));
  // A file that cannot be read does not make the walk fail: it still returns 1, and the log alone
  // tells of the skipped files.
  ASSERT_EQ(ConvertDirectory(volume.RootDirectoryCluster(), volume, 1, "[ROOT]", ByteOrderBig), 1);
  EXPECT_EQ(log.Count("ERROR reading file!\n"), 2u);
  EXPECT_TRUE(volume.writes.empty());
  EXPECT_EQ(volume.FileBytes(cluster, ext.size()), ext);
}

TEST_F(DriveConversion, ADirectoryLeadingBackToTheRootOrAnAncestorIsSkipped) {
  uint32_t extCluster = volume.AddRootFile("REC1    EXT", Extent(false));
  uint32_t root = volume.RootDirectoryCluster();
  // PARENT holds CHILD, and CHILD holds UP (the root) and BACK (PARENT, patched in afterwards).
  uint32_t child = volume.AddDirectory(
      {CMemoryVolume::Entry("UP         ", 0x10, root, 0), CMemoryVolume::Entry("BACK       ", 0x10, 0, 0)});
  uint32_t parent = volume.AddDirectory({CMemoryVolume::Entry("CHILD      ", 0x10, child, 0)});
  volume.AddRootEntry(CMemoryVolume::Entry("PARENT     ", 0x10, parent, 0));
  // The cycle cannot be built in one go, since PARENT gets its cluster only after CHILD exists.
  // BACK is therefore created with cluster 0 and filled in here. It is the fourth entry, after
  // ".", ".." and UP, so it starts at byte 3 * 32 = 96.
  Bytes patched = volume.ClusterBytes(child);
  SetDirEntryFirstCluster(&patched[3 * 32], parent);
  // Naming the base class goes past the counting override, so this repair of the test data does
  // not appear among the conversion's writes.
  volume.CMemoryVolume::W_FFatChain(child, patched.data(), 1);

  ASSERT_EQ(ConvertDirectory(root, volume, 1, "[ROOT]", ByteOrderBig), 1);
  // Converted exactly once: a second visit of the root would have turned it back.
  EXPECT_EQ(volume.FileBytes(extCluster, 16), Extent(true));
  EXPECT_EQ(volume.writes.size(), 1u);
  char line[96];
  snprintf(line, sizeof line, "Directory UP         : cluster %08x was reached before, skipped\n", root);
  EXPECT_TRUE(log.Has(line)) << log.Text();
  snprintf(line, sizeof line, "Directory BACK       : cluster %08x was reached before, skipped\n", parent);
  EXPECT_TRUE(log.Has(line));
  // The root, PARENT and CHILD are entered once each. UP and BACK are refused before their heading
  // is logged, though CHILD's count of 4 still includes them.
  EXPECT_EQ(log.Count("\nConverting directory "), 3u);
  EXPECT_TRUE(log.Has("Finished converting directory: CHILD       (4 files).\n"));
}

// Two links to one target are enough to convert it twice without any cycle, so reached clusters
// are remembered for files as well as directories. The first entry in directory order does the
// work; B.EXT and DIR2 are logged and passed over.
TEST_F(DriveConversion, CrossLinkedDirectoriesAndFilesAreConvertedOnce) {
  Bytes ext = Extent(false);
  uint32_t shared = volume.AddFile(ext);
  volume.AddRootEntry(CMemoryVolume::Entry("A       EXT", 0x20, shared, 16));
  volume.AddRootEntry(CMemoryVolume::Entry("B       EXT", 0x20, shared, 16));
  uint32_t inner = volume.AddFile(ext);
  uint32_t directory = volume.AddDirectory({CMemoryVolume::Entry("X       EXT", 0x20, inner, 16)});
  volume.AddRootEntry(CMemoryVolume::Entry("DIR1       ", 0x10, directory, 0));
  volume.AddRootEntry(CMemoryVolume::Entry("DIR2       ", 0x10, directory, 0));

  ASSERT_EQ(ConvertDirectory(volume.RootDirectoryCluster(), volume, 1, "[ROOT]", ByteOrderBig), 1);
  EXPECT_EQ(volume.FileBytes(shared, 16), Extent(true));
  EXPECT_EQ(volume.FileBytes(inner, 16), Extent(true));
  EXPECT_EQ(volume.writes.size(), 2u);
  EXPECT_TRUE(log.Has("File B.EXT: cluster "));
  EXPECT_TRUE(log.Has("Directory DIR2       : cluster "));
}

TEST_F(DriveConversion, ATreeDeeperThanAnyRecorderWritesIsCutOff) {
  // 70 nested directories, the deepest holding an extent file.
  uint32_t ext = volume.AddFile(Extent(false));
  uint32_t inner = volume.AddDirectory({CMemoryVolume::Entry("DEEP    EXT", 0x20, ext, 16)});
  // One directory exists already, so 69 more make 70. The root is level 1 and the topmost NEST
  // level 2, which puts the one holding the file at level 71, well past the limit.
  for (int level = 0; level < 69; ++level)
    inner = volume.AddDirectory({CMemoryVolume::Entry("NEST       ", 0x10, inner, 0)});
  volume.AddRootEntry(CMemoryVolume::Entry("NEST       ", 0x10, inner, 0));
  ASSERT_EQ(ConvertDirectory(volume.RootDirectoryCluster(), volume, 1, "[ROOT]", ByteOrderBig), 1);
  // Level 64 is still entered and level 65 is not. One line is enough, because nothing below the
  // refused directory is visited.
  EXPECT_EQ(log.Count("Directory NEST        lies 65 levels deep, skipped\n"), 1u);
  EXPECT_EQ(volume.FileBytes(ext, 16), Extent(false));
}

TEST_F(DriveConversion, AbortIsSeenBetweenFilesAndTheCurrentFileIsFinished) {
  std::vector<uint32_t> clusters;
  for (const char* name : {"A       EXT", "B       EXT", "C       EXT"})
    clusters.push_back(volume.AddRootFile(name, Extent(false)));
  volume.afterWrite = [&] { volume.Drive().Job().RequestStop(); };  // the user aborts while A is written
  EXPECT_EQ(ConvertDirectory(volume.RootDirectoryCluster(), volume, 1, "[ROOT]", ByteOrderBig), 0);
  EXPECT_EQ(volume.FileBytes(clusters[0], 16), Extent(true));
  EXPECT_EQ(volume.FileBytes(clusters[1], 16), Extent(false));
  EXPECT_EQ(volume.FileBytes(clusters[2], 16), Extent(false));
  EXPECT_FALSE(log.Has("Finished converting directory"));
}

TEST_F(DriveConversion, FailuresInsideTheTreeAreLoggedAndTheWalkGoesOn) {
  uint32_t unreadable = volume.AddRootFile("BAD     EXT", Extent(false));
  volume.FailRead(unreadable);
  uint32_t rejected = volume.AddRootFile("SHORT   EXT", Bytes(8, 1));
  uint32_t badDirectory = volume.AddDirectory({});
  volume.FailRead(badDirectory);
  volume.AddRootEntry(CMemoryVolume::Entry("BADDIR     ", 0x10, badDirectory, 0));
  uint32_t empty = volume.AddDirectory({});
  volume.AddRootEntry(CMemoryVolume::Entry("EMPTY      ", 0x10, empty, 0));
  // Added last on purpose: its conversion proves that the walk got past the unreadable file, the
  // rejected one, the unreadable directory and the empty one.
  uint32_t good = volume.AddRootFile("GOOD    EXT", Extent(false));

  ASSERT_EQ(ConvertDirectory(volume.RootDirectoryCluster(), volume, 1, "[ROOT]", ByteOrderBig), 1);
  EXPECT_TRUE(log.Has("ERROR reading file!\n"));
  EXPECT_TRUE(log.Has("File too small to be EXT file\n"));
  EXPECT_TRUE(log.Has("ERROR reading directory!\n"));
  EXPECT_TRUE(log.Has("Finished converting directory: EMPTY       (2 files).\n"));
  EXPECT_EQ(volume.FileBytes(rejected, 8), Bytes(8, 1));
  EXPECT_EQ(volume.FileBytes(good, 16), Extent(true));
  ASSERT_EQ(volume.writes.size(), 1u);  // a rejected file is not written back

  volume.FailWrites(true);
  volume.AddRootFile("MORE    EXT", Extent(false));
  // Clearing the log makes the count below cover the second walk alone. GOOD.EXT is taken up again
  // there, because the clusters reached are remembered for one walk and not from call to call.
  // Failed writes, too, leave the result at 1.
  log.Clear();
  EXPECT_EQ(ConvertDirectory(volume.RootDirectoryCluster(), volume, 1, "[ROOT]", ByteOrderBig), 1);
  EXPECT_EQ(log.Count("Error writing file!\n"), 2u);  // GOOD.EXT and MORE.EXT
}

TEST_F(DriveConversion, JobConvertsFromThePlannersOrderAndLeavesItAsItWas) {
  struct Case {
    int32_t plannerOrder;
    bool fileBig;
    const char* line;
  };
  for (const Case& c : {Case{ByteOrderBig, true, "Convert to little endian\n"},
                        Case{ByteOrderLittle, false, "Convert to big endian\n"},
                        Case{ByteOrderUnknown, false, "Convert to big endian\n"}}) {
    SCOPED_TRACE(c.line);
    CCountingVolume v;
    uint32_t jopa = v.AddRootFile("JOPA    DB3", Planner(DbFormat::V3, c.fileBig, 2).Build());
    v.Drive().planner.dataByteOrder = c.plannerOrder;
    v.Drive().volume.totalSectorsCorrected = true;
    log.Clear();
    EXPECT_EQ(Convert(v), ConvertOutcome::Success);
    EXPECT_EQ(v.FileBytes(jopa, Planner(DbFormat::V3, !c.fileBig, 2).Build().size()),
              Planner(DbFormat::V3, !c.fileBig, 2).Build());
    EXPECT_TRUE(log.Has(c.line));
    EXPECT_TRUE(log.Has("Convert Endian started at "));
    EXPECT_TRUE(log.Has("Locking drive...\nConverting files...\n"));
    EXPECT_TRUE(log.Has("Drive Conversion Successful.\n"));
    EXPECT_EQ(progress.Snapshot().statusText, "Drive Conversion Successful.");
    EXPECT_EQ(v.Drive().planner.dataByteOrder, c.plannerOrder);
    // A volume whose size was corrected counts as source errors of the job.
    EXPECT_TRUE(job->SourceErrors());
  }
  EXPECT_EQ(prompt.Count(), 0u);
}

TEST_F(DriveConversion, JobEndsWithItsMessageOnLockFailureUnreadableRootAndAbort) {
  {
    CCountingVolume v;
    uint32_t ext = v.AddRootFile("A       EXT", Extent(false));
    v.Drive().driveNumber = 3;  // a physical drive that is not open: the lock fails
    EXPECT_EQ(Convert(v), ConvertOutcome::LockFailed);
    EXPECT_EQ(v.FileBytes(ext, 16), Extent(false));
  }
  {
    CCountingVolume v;
    v.FailRead(v.RootDirectoryCluster());
    EXPECT_EQ(Convert(v), ConvertOutcome::Failed);
  }
  {
    CCountingVolume v;
    v.AddRootFile("A       EXT", Extent(false));
    v.AddRootFile("B       EXT", Extent(false));
    v.afterWrite = [&v] { v.Drive().Job().RequestStop(); };
    EXPECT_EQ(Convert(v), ConvertOutcome::Aborted);
  }
  std::vector<ScriptedPrompt::Shown> boxes = prompt.Boxes();
  ASSERT_EQ(boxes.size(), 2u);  // an abort ends without a message
  EXPECT_EQ(boxes[0].text, "Error locking drive.");
  EXPECT_EQ(boxes[1].text, "Error converting files.");
  EXPECT_EQ(boxes[1].style & 0xF0, 0x10u);
  EXPECT_EQ(log.Count("Drive Conversion Successful."), 0u);
}

// The journal is on the disk, header and "begin" record, before a file is written, and it is
// removed only after a flush that followed the last write; a flush that fails keeps it, and
// finishing from it then writes no file a second time.
TEST_F(DriveConversion, TheJournalPrecedesEachWriteAndGoesOnlyAfterTheFlushThatFollowsTheLast) {
  TempDir dir;
  ConvertJournalOptions options;
  options.identity = "memory-disk";
  options.path = dir.file("conversions/memory-disk.journal");
  auto readJournal = [&](ConversionJournal* j) {
    bool header = false;
    ReadConversionJournal(options.path, j, &header);
    return header;
  };
  for (bool flushFails : {false, true}) {
    SCOPED_TRACE(flushFails ? "the flush fails" : "the flush succeeds");
    CCountingVolume v;
    std::vector<uint32_t> files;
    for (const char* name : {"A       EXT", "B       EXT", "C       EXT"})
      files.push_back(v.AddRootFile(name, Extent(false)));
    int writesWithoutBegin = 0;
    v.beforeWrite = [&](uint32_t first) {
      ConversionJournal j;
      const bool header = readJournal(&j);
      auto it = j.files.find(first);
      if (!header || it == j.files.end() || it->second.done) ++writesWithoutBegin;
    };
    // Each flush: the writes before it, and whether the journal was still there.
    std::vector<std::pair<size_t, bool>> flushes;
    v.afterFlush = [&] { flushes.push_back({v.writes.size(), access(options.path.c_str(), F_OK) == 0}); };
    v.FailFlush(flushFails);
    const size_t shown = prompt.Count();
    EXPECT_EQ(Convert(v, options), flushFails ? ConvertOutcome::Failed : ConvertOutcome::Success) << log.Text();
    ASSERT_EQ(v.writes.size(), files.size());
    EXPECT_EQ(writesWithoutBegin, 0);
    ASSERT_FALSE(flushes.empty());
    EXPECT_EQ(flushes.back().first, files.size()) << "no flush after the last write";
    EXPECT_TRUE(flushes.back().second) << "the journal was gone before the flush";
    for (uint32_t f : files) EXPECT_EQ(v.FileBytes(f, Extent(true).size()), Extent(true));
    ConversionJournal left;
    if (!flushFails) {
      EXPECT_NE(access(options.path.c_str(), F_OK), 0);
      continue;
    }
    ASSERT_TRUE(readJournal(&left));
    ASSERT_EQ(left.files.size(), files.size());
    for (uint32_t f : files) EXPECT_TRUE(left.files.at(f).done);
    ASSERT_EQ(prompt.Count(), shown + 1);
    EXPECT_EQ(prompt.Boxes()[shown].text, "Error converting files.");
    // Finished once the disk flushes: every file is found converted, none is written again.
    v.FailFlush(false);
    options.finish = &left;
    EXPECT_EQ(Convert(v, options), ConvertOutcome::Success) << log.Text();
    options.finish = nullptr;
    EXPECT_EQ(v.writes.size(), files.size());
    for (uint32_t f : files) EXPECT_EQ(v.FileBytes(f, Extent(true).size()), Extent(true));
    EXPECT_NE(access(options.path.c_str(), F_OK), 0);
  }
}

TEST_F(DriveConversion, AnEmptyRootIsASuccess) {
  EXPECT_EQ(Convert(volume), ConvertOutcome::Success);
  EXPECT_TRUE(log.Has("Finished converting directory: [ROOT] (0 files).\n"));
}

}  // namespace
