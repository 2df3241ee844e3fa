// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: `verify` calls different disks equal (or equal ones different) without naming what
// differs; `extract` writes streams that differ from what the box stored, unsafe or clashing file
// names, or files outside readers do not recognise.
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "FaultDisk.h"
#include "FixtureImage.h"
#include "FixtureStream.h"
#include "TestFiles.h"

namespace {

// Writes fixture disks whose stream bytes can be computed again, runs copy, verify and extract on
// them as child processes, and checks the results byte for byte. For verify, OffsetIn finds where
// a file lies in an image and FlipByteAt damages it there, so the report has a known difference to
// name. For extract, the output files are compared with what FixtureStream or FixtureStreamBytes
// gives for the same recording. Tests that need a block device skip themselves when it cannot be
// set up.
const std::string kCli = std::string(ZARMO_BIN_DIR) + "/zarmo-cli";

// The locale gives the platform tried first where nothing is saved (en_GB: the UK's).
int Cli(const TempDir& env, const std::string& args, std::string* out, const std::string& locale = "en_GB.UTF-8") {
  return RunCommand("TZ=UTC LANG=" + locale + " LC_ALL= ZARMO_LOG_DIR=" + env.path() + " XDG_CONFIG_HOME=" +
                        env.path() + " XDG_STATE_HOME=" + env.path() + " " + kCli + " " + args + " </dev/null 2>&1",
                    out);
}

// Every file of a folder by name.
std::map<std::string, std::string> FilesIn(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::string listing;
  RunCommand("ls -1A " + folder, &listing);
  for (size_t at = 0, end; (end = listing.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string name = listing.substr(at, end - at);
    files[name] = ReadWholeFile(folder + "/" + name);
  }
  return files;
}

// Needed for names with spaces or brackets. The text must not hold a single quote itself, as that
// would end the quoting early.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// A fatal assertion here leaves only this function; the calling test carries on with the failure
// recorded.
void FlipByteAt(const std::string& path, uint64_t offset) {
  int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  uint8_t b = 0;
  ASSERT_EQ(pread(fd, &b, 1, static_cast<off_t>(offset)), 1);
  // Flipping one bit changes the byte whatever its value was, which writing a fixed value would
  // not guarantee. A second flip at the same offset would undo the first.
  b ^= 0x01;
  ASSERT_EQ(pwrite(fd, &b, 1, static_cast<off_t>(offset)), 1);
  close(fd);
}

uint64_t OffsetIn(const std::string& image, const std::string& directory, const std::string& file) {
  // The drive object is gone when this returns, so it no longer exists when FlipByteAt opens the
  // same image to write.
  CXtvDrive drive;
  EXPECT_TRUE(drive.OpenDiskFile(image));
  EXPECT_EQ(drive.ProbeDrive(false), 1);
  uint64_t offset = ImageOffsetOf(drive, directory, file);
  // Offset 0 is taken as "not found". The check is non-fatal because fatal assertions cannot be
  // used in a function that returns a value.
  EXPECT_NE(offset, 0u) << directory << "/" << file;
  return offset;
}

TEST(VerifyCommand, EqualForABackupDifferentAfterOneByteOfAStreamOrFileChanges) {
  TempDir env, dir;
  FixtureOptions options;
  options.sizeGb = 0.4;
  options.fragments = 2;
  FixtureDiskInfo info = WriteFixtureImage(dir.file("source.xtv"), options);
  const std::string source = dir.file("source.xtv"), backup = dir.file("backup.xtv");
  std::string out;
  ASSERT_EQ(Cli(env, "copy " + source + " " + backup + " --yes --no-convert", &out), 0) << out;
  ASSERT_EQ(Cli(env, "verify " + source + " " + backup, &out), 0) << out;
  EXPECT_NE(out.find("Verification passed: 6 recordings and"), std::string::npos) << out;

  const FixtureRecording &a = info.recordings[1], &b = info.recordings[3];
  // Byte 4097 is the second byte of the stream's ninth sector (4096 / 512 = 8), so a comparison of
  // only the start of the stream would miss it.
  FlipByteAt(backup, OffsetIn(backup, a.directory, a.directory + ".STR") + 4097);
  EXPECT_EQ(Cli(env, "verify " + source + " " + backup, &out), 1) << out;
  EXPECT_NE(out.find("Verification failed: 1 recording differs."), std::string::npos) << out;
  EXPECT_NE(out.find("differs: /" + a.directory + "/" + a.directory + ".STR, recording "), std::string::npos) << out;
  EXPECT_NE(out.find(a.planner.title), std::string::npos) << out;
  EXPECT_NE(out.find("1 of "), std::string::npos) << out;

  // The first damage stays in place, so the next report counts two recordings, a and b, plus one
  // plain file.
  FlipByteAt(backup, OffsetIn(backup, b.directory, b.directory + ".STR") + 7);
  FlipByteAt(backup, OffsetIn(backup, "", "SETUP.DAT") + 100);
  EXPECT_EQ(Cli(env, "verify " + source + " " + backup, &out), 1) << out;
  EXPECT_NE(out.find("Verification failed: 2 recordings and 1 file differ."), std::string::npos) << out;
  EXPECT_NE(out.find("differs: /SETUP.DAT: "), std::string::npos) << out;

  // The other way round, a restore checked against its image, sees the same.
  EXPECT_EQ(Cli(env, "verify " + backup + " " + source, &out), 1) << out;
  // One disk alone is a usage error, told apart from status 1 for disks that differ.
  EXPECT_EQ(Cli(env, "verify " + source, &out), 2);
}

// A backup of a disk whose faults the copy mends (OTVERT.MAP of three times its size, a stream
// entry marked deleted, a chain that ends before its extents) passes against that disk, naming
// each mend; a changed byte inside a mended stream is still found.
TEST(VerifyCommand, ABackupThatMendedItsSourcePassesAndNamesTheMends) {
  TempDir env, dir;
  FixtureOptions options;
  options.sizeGb = 0.4;
  options.fragments = 2;
  options.oversizedOtvert = true;
  options.deletedStream = true;   // recording 1
  options.extentMismatch = true;  // recording 2
  FixtureDiskInfo info = WriteFixtureImage(dir.file("source.xtv"), options);
  const std::string source = dir.file("source.xtv"), backup = dir.file("backup.xtv");
  std::string out;
  ASSERT_EQ(Cli(env, "copy " + source + " " + backup + " --yes --no-convert", &out), 0) << out;
  ASSERT_EQ(Cli(env, "verify " + source + " " + backup, &out), 0) << out;
  const FixtureRecording &deleted = info.recordings[1], &cut = info.recordings[2];
  for (const std::string& mend :
       {std::string("mend of a copy: /OTVERT.MAP: trimmed from 258048 to 86016 bytes, as a copy does\n"),
        "mend of a copy: /" + deleted.directory + "/" + deleted.directory +
            ".STR: its entry, marked deleted on the source, recovered as a copy does\n",
        "mend of a copy: /" + cut.directory + "/" + cut.directory +
            ".STR: read from its extent file, where a copy rebuilds its chain\n"})
    EXPECT_NE(out.find(mend), std::string::npos) << mend << out;
  EXPECT_NE(out.find("Verification passed: 6 recordings and"), std::string::npos) << out;

  // The second half of the cut chain, which only the extents name, is compared too.
  FlipByteAt(backup, OffsetIn(backup, cut.directory, cut.directory + ".STR") +
                         uint64_t(cut.videoClusters.size() - 1) * info.layout->VideoClusterSectors * 512 + 9);
  EXPECT_EQ(Cli(env, "verify " + source + " " + backup, &out), 1) << out;
  EXPECT_NE(out.find("differs: /" + cut.directory + "/" + cut.directory + ".STR, recording "), std::string::npos)
      << out;
}

// A copy one of whose chains ends early while its entry keeps the full size fails, naming the
// recording and both lengths.
TEST(VerifyCommand, ACopyWhoseChainEndsEarlyFailsNamingItAndBothLengths) {
  TempDir env, dir;
  FixtureOptions options;
  options.sizeGb = 0.4;
  FixtureDiskInfo info = WriteFixtureImage(dir.file("source.xtv"), options);
  options.extentMismatch = true;  // the same disk, but recording 2's chain ends halfway
  WriteFixtureImage(dir.file("copy.xtv"), options);
  const FixtureRecording& cut = info.recordings[2];
  const size_t whole = cut.videoClusters.size(), kept = whole / 2;
  ASSERT_GE(whole, 2u);
  std::string out;
  EXPECT_EQ(Cli(env, "verify " + dir.file("source.xtv") + " " + dir.file("copy.xtv"), &out), 1) << out;
  EXPECT_NE(out.find("differs: /" + cut.directory + "/" + cut.directory + ".STR, recording "), std::string::npos)
      << out;
  EXPECT_NE(out.find(cut.planner.title), std::string::npos) << out;
  EXPECT_NE(out.find(": " + std::to_string(kept) + " clusters against " + std::to_string(whole) + " on the source"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Verification failed: 1 recording differs."), std::string::npos) << out;
}

// A restore onto a block device, verified as it is written, then against its image.
TEST(VerifyCommand, VerifiedRestoreOntoALoopDevice) {
  LoopDevice disk(3000000000ull);
  if (!disk.ok()) GTEST_SKIP() << disk.skipReason();
  TempDir env, dir;
  FixtureOptions options;
  options.sizeGb = 0.4;
  options.fragments = 2;
  WriteFixtureImage(dir.file("source.xtv"), options);
  std::string out;
  ASSERT_EQ(
      Cli(env,
          "copy " + dir.file("source.xtv") + " " + disk.devicePath() + " --yes --no-convert --verify",
          &out),
      0)
      << out;
  EXPECT_NE(out.find("Source sectors that could not be read: none.\nVerification passed: 6 recordings and"),
            std::string::npos)
      << out;
  EXPECT_EQ(Cli(env, "verify " + dir.file("source.xtv") + " " + disk.devicePath(), &out), 0) << out;
}

TEST(ExtractCommand, StreamsMatchThePatternWithSafeUniqueNamesAndOpenInFfprobe) {
  TempDir env, dir;
  FixtureOptions options;
  options.sizeGb = 0.5;
  options.fragments = 3;
  options.transportStream = true;
  options.oddNames = true;
  FixtureDiskInfo info = WriteFixtureImage(dir.file("disk.xtv"), options);
  const uint32_t v = info.layout->VideoClusterSectors;
  RunCommand("mkdir " + dir.file("out"));
  std::string out;
  ASSERT_EQ(Cli(env, "extract " + dir.file("disk.xtv") + " --all --to " + dir.file("out"), &out), 0) << out;

  // Recording 1 and 2 share a channel, title and time whose characters file systems refuse.
  const std::string odd =
      "2009-03-14 2000 .BBC_One_ - Who_ _Part_1_ ____end";  // the planner reader drops the control character
  // Pairs a recording's index with its expected file name. Entries 0 and 1 clash, so the second
  // gets " (2)" before the extension.
  struct Expected {
    size_t recording;
    std::string name;
  } expected[] = {{0, odd + ".ts"},
                  {1, odd + " (2).ts"},
                  {2, "2009-04-01 1930 Sky One - Lost.ts"},
                  {5, "2009-01-09 0900 Sky Movies Premiere - The Dark Knight.ts"}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    const std::string path = dir.file("out/" + e.name);
    std::string data = ReadWholeFile(path);
    std::vector<uint8_t> want = FixtureStream(info.recordings[e.recording], v, true);
    // Must be fatal: the memcmp below reads want.size() bytes from data and would run past the end
    // of a shorter file.
    ASSERT_EQ(data.size(), want.size());
    EXPECT_TRUE(memcmp(data.data(), want.data(), want.size()) == 0);
  }
  std::string listing;
  RunCommand("ls -A " + dir.file("out"), &listing);
  // ls prints one name per line when its output is not a terminal, and -A adds hidden names, so a
  // leftover working file would push the count past the six recordings.
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 6) << listing;
  for (char c : listing) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c != 0x7F && !strchr("\\:*?\"<>|", c))) << int(c);

  std::string probe;
  // ffprobe is optional on the test machine; without it only this format check is left out.
  if (RunCommand("command -v ffprobe >/dev/null") == 0) {
    ASSERT_EQ(RunCommand("ffprobe -v error -show_entries format=format_name -of default=nw=1 " +
                             Quote(dir.file("out/" + expected[2].name)) + " 2>&1",
                         &probe),
              0)
        << probe;
    EXPECT_NE(probe.find("format_name=mpegts"), std::string::npos) << probe;
  }

  // One recording by its directory, into a folder that already holds its name.
  ASSERT_EQ(
      Cli(env, "extract " + dir.file("disk.xtv") + " " + info.recordings[2].directory + " --to " + dir.file("out"),
          &out),
      0)
      << out;
  // The earlier file must survive beside the new one, and both must hold the same stream.
  EXPECT_EQ(ReadWholeFile(dir.file("out/2009-04-01 1930 Sky One - Lost (2).ts")),
            ReadWholeFile(dir.file("out/2009-04-01 1930 Sky One - Lost.ts")));
  EXPECT_EQ(Cli(env, "extract " + dir.file("disk.xtv") + " 99999999 --to " + dir.file("out"), &out), 2);
  EXPECT_EQ(Cli(env, "extract " + dir.file("disk.xtv") + " --all", &out), 2);
  EXPECT_EQ(Cli(env, "extract --help", &out), 0);
  EXPECT_NE(out.find("free-to-air"), std::string::npos);
}

// A failing sector inside a stream: skipped as zeros, or the extraction of that recording fails.
TEST(ExtractCommand, BadSectorsFollowTheOption) {
  FaultDisk disk(400000000ull, {});
  if (!disk.ok()) GTEST_SKIP() << disk.skipReason();
  TempDir env, dir;
  FixtureOptions options;
  options.fragments = 2;
  FixtureDiskInfo info;
  uint64_t lbaVideo = 0;
  // The disk is written before any sector is marked bad, so the faults meet only the extraction.
  // The wrapper stops the test if a fatal assertion inside the helper failed.
  ASSERT_NO_FATAL_FAILURE(WriteFixtureDevice(disk.devicePath(), options, &info, &lbaVideo));
  const FixtureRecording& rec = info.recordings[2];
  const uint32_t v = info.layout->VideoClusterSectors;
  const uint64_t bad = StreamSectorLba(info, lbaVideo, rec, 1, 5);  // sector 5 of stream cluster 1
  disk.setBadSectors({static_cast<uint32_t>(bad)});
  RunCommand("mkdir " + dir.file("skip") + " " + dir.file("abort"));
  std::string out;
  ASSERT_EQ(
      Cli(env, "extract " + disk.devicePath() + " " + rec.directory + " --bad-sectors skip --to " + dir.file("skip"),
          &out),
      0)
      << out;
  std::string data = ReadWholeFile(dir.file("skip/2009-04-01 1930 Sky One - Lost.ts"));
  std::vector<uint8_t> want = FixtureStream(rec, v);
  // The same sector as in the disk address above, now as a file offset: with v = 100 it would be
  // (100 + 5) * 512 = 53760. Just these 512 bytes may differ from the pattern.
  memset(want.data() + (uint64_t(v) + 5) * 512, 0, 512);
  ASSERT_EQ(data.size(), want.size());
  EXPECT_TRUE(memcmp(data.data(), want.data(), want.size()) == 0);

  EXPECT_EQ(Cli(env, "extract " + disk.devicePath() + " --all --bad-sectors abort --to " + dir.file("abort"), &out), 1)
      << out;
  EXPECT_NE(out.find("could not extract 2009-04-01 1930 Sky One - Lost.ts"), std::string::npos) << out;
  // With abort, no partial stream may be readable under the recording's name.
  EXPECT_EQ(ReadWholeFile(dir.file("abort/2009-04-01 1930 Sky One - Lost.ts")), "");
}

// A recording past 4 GB: its size needs the entry's fifth byte, and every byte must still match.
TEST(ExtractCommand, RecordingOfMoreThanFourGigabytes) {
  // The video is the sparse pattern and the stream is extracted into a folder that keeps its
  // zeros as holes: neither the image nor the extracted file takes more than 200 MB, and both are
  // in memory where there is /dev/shm (the image's scattered runs would wait on a busy disk).
  SparseFolder out;
  if (!out.ok()) GTEST_SKIP() << out.skipReason();
  TempDir env, dir(TempPlace::Memory);
  FixtureOptions options;
  options.recordings = 1;
  options.clustersPerRecording = 2800;  // 4.31 GB of UK video clusters
  options.fragments = 2;
  options.sizeGb = 14;
  options.sparseVideo = true;
  FixtureDiskInfo info = WriteFixtureImage(dir.file("big.xtv"), options);
  const FixtureRecording& rec = info.recordings[0];
  const uint64_t length = uint64_t(rec.lengthSectors) * 512;
  ASSERT_GT(length, 0x100000000ull);
  std::string text;
  ASSERT_EQ(Cli(env, "extract " + dir.file("big.xtv") + " --all --to " + out.path(), &text), 0) << text;
  const std::string path = out.backingFile("2009-03-14 2000 BBC One - Doctor Who.ts");
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string where;
  EXPECT_TRUE(IsSparseFixtureStream(fd, rec, info.layout->VideoClusterSectors, &where)) << where;
  struct stat st {};
  ASSERT_EQ(fstat(fd, &st), 0);
  close(fd);
  EXPECT_LT(uint64_t(st.st_blocks) * 512, 200ull << 20) << "the extracted file was not kept sparse";
  ASSERT_EQ(stat(dir.file("big.xtv").c_str(), &st), 0);
  EXPECT_LT(uint64_t(st.st_blocks) * 512, 200ull << 20) << "the image was not kept sparse";
}

// Without --platform the platform is found by trying each, as list, info and copy find it; with
// it, exactly that platform is read.
TEST(ExtractCommand, ADiskOfAnotherPlatformIsFoundByTryingEveryPlatform) {
  TempDir env, dir;
  FixtureOptions us;
  us.layoutRow = 13;  // USA DirecTV, on a machine whose country is the UK
  FixtureDiskInfo info = WriteFixtureImage(dir.file("us.xtv"), us);
  RunCommand("mkdir " + dir.file("out") + " " + dir.file("none"));
  std::string out;
  ASSERT_EQ(Cli(env, "extract " + dir.file("us.xtv") + " --all --to " + dir.file("out"), &out), 0) << out;
  const auto files = FilesIn(dir.file("out"));
  EXPECT_EQ(files.size(), info.recordings.size());
  const std::string lost = "2009-04-01 1930 Sky One - Lost.ts";
  ASSERT_EQ(files.count(lost), 1u) << out;
  const std::vector<uint8_t> want = FixtureStream(info.recordings[2], info.layout->VideoClusterSectors);
  EXPECT_EQ(files.at(lost), std::string(want.begin(), want.end()));

  EXPECT_EQ(Cli(env, "extract " + dir.file("us.xtv") + " --all -p 0 --to " + dir.file("none"), &out), 1) << out;
  EXPECT_NE(out.find("No layout of platform 0 matches its planner"), std::string::npos) << out;
  EXPECT_TRUE(FilesIn(dir.file("none")).empty());
}

// A stream the box marked deleted and a chain that ends before its extents: extract writes what
// a backup of the disk holds; a stream that can be read neither way is named, and the exit is 1.
TEST(ExtractCommand, DamagedStreamsAreRecoveredAsABackupRecoversThemOrNamed) {
  TempDir env, dir;
  FixtureOptions options;
  options.sizeGb = 0.4;
  options.fragments = 2;
  options.deletedStream = true;   // recording 1
  options.extentMismatch = true;  // recording 2
  FixtureDiskInfo info = WriteFixtureImage(dir.file("disk.xtv"), options);
  const uint32_t v = info.layout->VideoClusterSectors;
  RunCommand("mkdir " + dir.file("out") + " " + dir.file("backup-out"));
  std::string out;
  ASSERT_EQ(Cli(env, "extract " + dir.file("disk.xtv") + " --all --to " + dir.file("out"), &out), 0) << out;
  ASSERT_EQ(Cli(env, "copy " + dir.file("disk.xtv") + " " + dir.file("backup.xtv") + " --yes --no-convert", &out), 0)
      << out;
  ASSERT_EQ(Cli(env, "extract " + dir.file("backup.xtv") + " --all --to " + dir.file("backup-out"), &out), 0) << out;
  const auto files = FilesIn(dir.file("out"));
  EXPECT_EQ(files, FilesIn(dir.file("backup-out")));
  EXPECT_EQ(files.size(), info.recordings.size());
  for (size_t damaged : {size_t(1), size_t(2)}) {
    SCOPED_TRACE(damaged);
    const std::vector<uint8_t> want = FixtureStream(info.recordings[damaged], v);
    EXPECT_EQ(std::count_if(files.begin(), files.end(),
                            [&](const auto& f) { return f.second == std::string(want.begin(), want.end()); }),
              1);
  }

  FixtureOptions outside;
  outside.sizeGb = 0.4;
  outside.extentOutside = true;  // recording 2: its chain ends halfway, its extents leave the video area
  WriteFixtureImage(dir.file("outside.xtv"), outside);
  RunCommand("mkdir " + dir.file("outside"));
  EXPECT_EQ(Cli(env, "extract " + dir.file("outside.xtv") + " --all --to " + dir.file("outside"), &out), 1) << out;
  EXPECT_NE(out.find("could not extract 2009-04-01 1930 Sky One - Lost.ts: its chain disagrees with its extent file"),
            std::string::npos)
      << out;
  EXPECT_EQ(FilesIn(dir.file("outside")).size(), info.recordings.size() - 1);
}

}  // namespace
