// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: damaged or odd directories on a source (bad dot entries, deleted or doubled streams,
// directory loops, a destination too small for a video) lose recordings, leak destination
// clusters, recurse without end, or report a cut-short video as copied.
#include <gtest/gtest.h>

#include <set>

#include "ScriptedPrompt.h"
#include "SourceDisk.h"
#include "VolumeTestUtil.h"
#include "copy/DirectoryCopy.h"
#include "xtvfs/BlockCopier.h"
#include "xtvfs/VolumeFormat.h"
#include "xtvfs/JobBuffers.h"

namespace {

// Clusters reachable from the directory through file chains (directories included).
void Reachable(CXtvDrive& d, CVolumeReader& reader, uint32_t directory, std::set<uint32_t>& seen) {
  for (uint32_t c = directory; c >= 2 && c != CXtvDrive::kChainEnd && seen.insert(c).second;)
    c = d.volume.ffatImage[c] & CXtvDrive::kLinkMask;
  for (const XtvDirEntry& e : reader.List(directory)) {
    std::string name(e.name, 11);
    if (name == kDotName || name == kDotDotName || (e.attributes & (kAttrVideoStream | kAttrVolumeLabel))) continue;
    if (e.attributes & kAttrDirectory) {
      Reachable(d, reader, e.firstCluster, seen);
    } else {
      for (uint32_t c = e.firstCluster; c >= 2 && c != CXtvDrive::kChainEnd && seen.insert(c).second;)
        c = d.volume.ffatImage[c] & CXtvDrive::kLinkMask;
    }
  }
}

TEST(TreeCopyFaults, OddDirectoriesAreCopiedSoundly) {
  RunLogCapture log;
  ScriptedPrompt prompt;
  CSourceDisk disk;
  // REC5: only a deleted stream, which is recovered.
  uint32_t v5 = disk.AddVideo(1, 5);
  auto ext5 = disk.ExtentFor(v5, 1);
  uint32_t rec5 = disk.AddDirectory({{"\xE5"
                                      "EC5    STR",
                                      kAttrArchive, v5, 1000},
                                     {"REC5    EXT", kAttrArchive, disk.AddFile(ext5), 16}});
  // REC6: a live stream and a deleted twin; the twin stays deleted.
  uint32_t v6 = disk.AddVideo(1, 6), v6old = disk.AddVideo(1, 16);
  auto ext6 = disk.ExtentFor(v6, 1);
  uint32_t rec6 = disk.AddDirectory({{"\xE5"
                                      "EC6    STR",
                                      kAttrVideoStream, v6old, 1000},
                                     {"REC6    STR", kAttrVideoStream, v6, 1000},
                                     {"REC6    EXT", kAttrArchive, disk.AddFile(ext6), 16}});
  // REC7: a deleted "STREAM  STR" that would not pass the name filter once recovered.
  uint32_t v7 = disk.AddVideo(1, 7);
  auto ext7 = disk.ExtentFor(v7, 1);
  uint32_t rec7 = disk.AddDirectory({{"\xE5"
                                      "TREAM  STR",
                                      kAttrVideoStream, v7, 1000},
                                     {"REC7    EXT", kAttrArchive, disk.AddFile(ext7), 16}});
  // REC8: two extent files.
  uint32_t v8 = disk.AddVideo(1, 8);
  auto ext8 = disk.ExtentFor(v8, 1);
  uint32_t rec8 = disk.AddDirectory({{"REC8    STR", kAttrVideoStream, v8, 1000},
                                     {"REC8    EXT", kAttrArchive, disk.AddFile(ext8), 16},
                                     {"REC8    EXT", kAttrArchive, disk.AddFile(ext8), 16}});
  // REC9: a "." entry with attribute 0x10 and a ".." with a wrong name.
  FixtureEntry rec9 = disk.AddRecording("REC9", 1, 9);
  // LOOP: entries leading back to the root and to itself.
  uint32_t kept = disk.AddFile(Bytes(5, 1));
  uint32_t loop = disk.NextFileCluster();
  uint32_t loopDir = disk.AddDirectory({{"BACK       ", kAttrDirectory, disk.Drive().RootCluster(), 0},
                                        {"SELF       ", kAttrDirectory, loop, 0},
                                        {"KEPT    TXT", kAttrArchive, kept, 5}});
  ASSERT_EQ(loopDir, loop);
  disk.SetRoot({{"REC5       ", kAttrDirectory, rec5, 0},
                {"REC6       ", kAttrDirectory, rec6, 0},
                {"REC7       ", kAttrDirectory, rec7, 0},
                {"REC8       ", kAttrDirectory, rec8, 0},
                rec9,
                {"LOOP       ", kAttrDirectory, loop, 0}});
  std::vector<uint8_t> bytes = disk.Finish();
  // Damage REC9's dot entries on the source image.
  size_t rec9Sector = (size_t(disk.Drive().volume.lbaData) + size_t(rec9.cluster - 2) * kFileClusterSectors) * 512;
  bytes[rec9Sector + DirField::Attributes] = kAttrDirectory;
  bytes[rec9Sector + 32 + 1] = 'X';

  JobRun run = RunBackup(
      bytes, [&](CXtvDrive& s) { for (const char* name : {"REC5", "REC6", "REC7", "REC8", "REC9"}) ListRecording(s, name, 1); },
      nullptr, &prompt.Job());
  // REC7 (no stream) and REC8 (two extent files) cannot be copied: the job goes through but is incomplete.
  ASSERT_EQ(run.result, CopyJobResult::Incomplete) << run.error << log.Events();
  EXPECT_EQ(run.error, "Drive Backup Incomplete: 2 of the recordings to copy were not copied.");
  EXPECT_TRUE(run.sourceErrors);  // the recovered stream

  CXtvDrive dst;
  ASSERT_TRUE(OpenVolume(dst, run.destinationBytes));
  CVolumeReader reader(dst);
  const uint32_t root = dst.RootCluster();
  XtvDirEntry e, s;

  ASSERT_TRUE(reader.Find(root, "REC5       ", &e));
  ASSERT_TRUE(reader.Find(e.firstCluster, "REC5    STR", &s));
  EXPECT_TRUE(s.attributes & kAttrVideoStream);
  EXPECT_TRUE(VideoMatches(dst, s.firstCluster, 1, 5));
  EXPECT_NE(log.Text().find("Deleted REC5       .STR file was recovered\n"), std::string::npos);

  ASSERT_TRUE(reader.Find(root, "REC6       ", &e));
  ASSERT_TRUE(reader.Find(e.firstCluster, "REC6    STR", &s));
  EXPECT_TRUE(VideoMatches(dst, s.firstCluster, 1, 6));
  EXPECT_EQ(log.Text().find("Multiple STR files found!"), std::string::npos);

  ASSERT_TRUE(reader.Find(root, "REC7       ", &e));
  for (const XtvDirEntry& any : reader.List(e.firstCluster)) EXPECT_FALSE(any.attributes & kAttrVideoStream);

  // The doubled extent file stops its directory: no entry, no leaked chain, state "not copied".
  EXPECT_FALSE(reader.Find(root, "REC8       ", &e));
  EXPECT_NE(log.Text().find("Multiple EXT files found!\n"), std::string::npos);
  EXPECT_EQ(run.copyStates, (std::vector<uint32_t>{CopyDone, CopyDone, CopyNotCopied, CopyNotCopied, CopyDone}));

  ASSERT_TRUE(reader.Find(root, "REC9       ", &e));
  std::vector<XtvDirEntry> rec9List = reader.List(e.firstCluster);
  ASSERT_GE(rec9List.size(), 2u);
  EXPECT_EQ(std::string(rec9List[0].name, 11), kDotName);
  EXPECT_EQ(rec9List[0].attributes, kAttrDotEntry);
  EXPECT_EQ(std::string(rec9List[1].name, 11), kDotDotName);
  EXPECT_NE(log.Text().find("Current directory entry invalid - corrected\n"), std::string::npos);
  EXPECT_NE(log.Text().find("Parent directory entry invalid - corrected\n"), std::string::npos);

  ASSERT_TRUE(reader.Find(root, "LOOP       ", &e));
  EXPECT_TRUE(reader.Find(e.firstCluster, "KEPT    TXT", &s));
  EXPECT_FALSE(reader.Find(e.firstCluster, "BACK       ", &s));
  EXPECT_FALSE(reader.Find(e.firstCluster, "SELF       ", &s));

  // Every file cluster in use is reachable from the root: nothing leaked.
  std::set<uint32_t> seen;
  Reachable(dst, reader, root, seen);
  uint32_t used = 0;
  for (uint32_t c = dst.volume.vfatReserve + 2; c < dst.volume.ffatClusters + 2; ++c)
    if (dst.volume.ffatImage[c] != 0) ++used;
  EXPECT_EQ(used, seen.size());
}

// A destination with fewer free video clusters than the video: nothing is copied and nothing
// stays allocated, where copying onto the short chain would cut the video and report success.
TEST(TreeCopyFaults, ShortDestinationChainCopiesNothing) {
  RunLogCapture log;
  ScriptedPrompt prompt;
  CSourceDisk disk;
  uint32_t video = disk.AddVideo(4, 1);
  disk.SetRoot({});
  CXtvDrive source;
  ASSERT_TRUE(OpenVolume(source, disk.Finish()));

  CXtvDrive destination;
  CFaultSectorIo* io = AttachMemoryDisk(destination, SmallVolumeBytes());
  ASSERT_EQ(destination.ProbeDrive(false), 1);
  // Leave three free video clusters.
  for (uint32_t c = 2; c < destination.volume.vfatClusters - 3; ++c) destination.volume.vfatImage[c] = CXtvDrive::kChainEnd;
  for (uint32_t c = destination.volume.vfatClusters - 3; c < destination.volume.vfatClusters; ++c) destination.volume.vfatImage[c] = 0;
  destination.ResetChainHints();
  const std::vector<uint32_t> before = destination.volume.vfatImage;
  io->ClearTransfers();
  CJobBuffers buffers;
  ASSERT_TRUE(buffers.CreateBlockCopier(source.planner.layout->VideoClusterSectors));
  EXPECT_EQ(CopyVideoChain(video, source, destination, buffers), 0u);
  buffers.Release();
  EXPECT_EQ(destination.volume.vfatImage, before);
  for (const CFaultSectorIo::Transfer& t : io->Transfers()) EXPECT_FALSE(t.write) << "wrote at " << t.lba;
  EXPECT_NE(log.Text().find("free video clusters for a video of 4 - not copied"), std::string::npos);
}

}  // namespace
