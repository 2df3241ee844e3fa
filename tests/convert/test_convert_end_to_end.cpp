// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a converted disk that is not, byte for byte, the same disk written in the other byte
// order (a box would not boot it), or a conversion that touches file-system structures or video.
#include "FixtureDisk.h"
#include "LogCapture.h"
#include "TestFiles.h"
#include "job/Job.h"
#include "convert/DriveConversion.h"
#include "planner/DriveVolume.h"
#include "planner/PlannerReader.h"
#include "xtvfs/XtvDrive.h"

#include "app/PlatformSetting.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>

using fixture::DbFormat;

namespace {

// Row of kXtvLayouts, used both to write the DirecTv disks and to look up the layout name expected
// in the tool's output. It has to follow the table if rows move.
constexpr int kDirecTvRow = 13;

// One disk and the byte order it starts in. layoutRow and platform must belong together, because
// the test expects the tool to print that row's name beside that platform number.
struct DiskCase {
  const char* name;
  int layoutRow;
  int platform;
  DbFormat format;
  bool fromBig;
  bool faults;
};

// The four cases without faults pair each planner format with each starting order once, and each
// layout sees both formats and both orders.
const DiskCase kCases[] = {
    {"UkV2FromBig", 0, 0, DbFormat::V2, true, false},
    {"UkV3FromLittle", 0, 0, DbFormat::V3, false, false},
    {"DirecTvV2FromLittle", kDirecTvRow, 6, DbFormat::V2, false, false},
    {"DirecTvV3FromBig", kDirecTvRow, 6, DbFormat::V3, true, false},
    // Long names, stray Windows folders, a bad "." entry, an oversized OTVERT.MAP, fragments.
    {"UkV2WithFaults", 0, 0, DbFormat::V2, true, true},
};

// The byte order is a parameter of its own, apart from c.fromBig, so one case can be written in
// both orders. Everything else must come out the same, since the images are compared byte for
// byte.
FixtureOptions Options(const DiskCase& c, bool big) {
  FixtureOptions o;
  o.sizeGb = 0.1;
  o.layoutRow = c.layoutRow;
  o.bigEndian = big;
  o.plannerFormat = c.format;
  o.recordings = 3;
  o.clustersPerRecording = 2;
  if (c.faults) {
    o.fragments = 2;
    o.longNames = o.strayWindows = o.oversizedOtvert = o.badDotEntry = o.deletedStream = true;
  }
  return o;
}

// A failed ASSERT ends only this helper, not the test that called it.
void WriteImage(const std::string& path, const FixtureOptions& o) {
  CXtvDrive d;
  ASSERT_TRUE(d.CreateImageFile(path));
  std::string error;
  ASSERT_TRUE(WriteFixtureDisk(d, o, &error)) << error;
}

// Compares two files in 1 MB blocks; reports the first differing offset.
void ExpectSameBytes(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  ASSERT_TRUE(fa && fb);
  std::vector<char> ba(1 << 20), bb(1 << 20);
  // Has no end condition: the loop ends at the return below, when both files give an empty read.
  // That also holds after a short last block, as the next read then fails with a count of 0.
  for (uint64_t offset = 0;; offset += ba.size()) {
    fa.read(ba.data(), long(ba.size()));
    fb.read(bb.data(), long(bb.size()));
    // Catches unequal lengths in the block where the shorter file ends: files of 2.25 MB and 2.5
    // MB fail in the third block.
    ASSERT_EQ(fa.gcount(), fb.gcount()) << "sizes differ";
    if (fa.gcount() == 0) return;
    // Only the bytes just read count; behind a short block the buffers still hold the previous
    // one.
    if (memcmp(ba.data(), bb.data(), size_t(fa.gcount())) == 0) continue;
    // The search needs no bound because memcmp has found a difference. With i = 5 in the third
    // block, the offset reported is 2 * 1048576 + 5 = 2097157.
    long i = 0;
    while (ba[size_t(i)] == bb[size_t(i)]) ++i;
    FAIL() << a << " and " << b << " first differ at byte " << offset + uint64_t(i);
  }
}

// Input comes from /dev/null, so a question meets end of file instead of hanging the test, and the
// logs go into the test's own directory.
std::string Cli(const TempDir& dir, const std::string& args, int* status) {
  std::string out;
  *status = RunCommand("ZARMO_LOG_DIR=" + dir.path() + " " ZARMO_BIN_DIR "/zarmo-cli " + args + " </dev/null", &out);
  return out;
}

class ConvertEndToEnd : public ::testing::TestWithParam<DiskCase> {};

TEST_P(ConvertEndToEnd, ConvertedDiskIsTheDiskWrittenInTheOtherOrderAndConvertsBack) {
  const DiskCase& c = GetParam();
  TempDir dir;
  // source is converted in place, so the fixture writes both expected results separately: other
  // for the way there, original for the way back.
  const std::string source = dir.file("source.xtv"), other = dir.file("other.xtv"), original = dir.file("original.xtv");
  WriteImage(source, Options(c, c.fromBig));
  WriteImage(original, Options(c, c.fromBig));
  WriteImage(other, Options(c, !c.fromBig));
  const std::string platform = " --platform " + std::to_string(c.platform);

  int status = -1;
  std::string out = Cli(dir, "convert " + source + " --yes" + platform, &status);
  ASSERT_EQ(status, 0) << out;
  // The tool names the order the disk starts in, not the one it converts to. The text stops after
  // the comma, so the rest of the line is not checked.
  std::string planner = std::string("Layout: ") + kXtvLayouts[c.layoutRow].name + " (platform " +
                        std::to_string(c.platform) + ", " + PlatformDisplayName(c.platform) + ")\nPlanner: " +
                        (c.fromBig ? "big" : "little") + "-endian data files, ";
  EXPECT_NE(out.find(planner), std::string::npos) << out;
  // Planner files, SETUP.DAT, MAP and EXT files in the other order; everything else untouched.
  ExpectSameBytes(source, other);

  // The planner now reads in the new order and lists the same recordings.
  std::string listConverted = Cli(dir, "list --json " + source + platform, &status);
  ASSERT_EQ(status, 0) << listConverted;
  std::string listOther = Cli(dir, "list --json " + other + platform, &status);
  // The same but for the disk's path.
  auto withoutPath = [](const std::string& text) {
    // With exceptions off, bad JSON gives a discarded value instead of a throw. The is_object test
    // keeps erase away from it.
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_object()) j.erase("disk");
    return j;
  };
  EXPECT_EQ(withoutPath(listConverted), withoutPath(listOther));
  // Equal listings alone would not show which order was read, so the order is checked by name too.
  EXPECT_NE(listConverted.find(c.fromBig ? "\"byte_order\":\"little\"" : "\"byte_order\":\"big\""), std::string::npos);

  // Back again, in process: the original bytes.
  {
    LogCapture log;
    CXtvDrive d;
    ASSERT_TRUE(d.OpenDiskFile(source));
    ASSERT_EQ(d.ProbeDrive(false), 1);
    CDriveVolume volume(d);
    // Must come before ConvertDrive, which takes its direction from the planner's byte order; with
    // an unknown order it converts to big endian.
    ASSERT_EQ(ReadPlannerRecordings(volume, c.platform, nullptr), 1);
    // The tool has already turned the disk once: UkV2FromBig starts big, is little here and goes
    // back to big.
    EXPECT_EQ(d.planner.dataByteOrder, c.fromBig ? ByteOrderLittle : ByteOrderBig);
    CJob job("Convert");
    EXPECT_EQ(ConvertDrive(job, volume), ConvertOutcome::Success) << log.Text();
    // The walk carries on past a file it cannot write, so the log is checked as well as the
    // outcome.
    EXPECT_FALSE(log.Has("Error writing file!"));
    EXPECT_FALSE(log.Has("ERROR"));
  }
  ExpectSameBytes(source, original);
}

// The case name becomes part of the test's name, so names must be unique and keep to letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Disks, ConvertEndToEnd, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DiskCase>& info) { return std::string(info.param.name); });

TEST(ConvertEndToEndDevice, ConvertsARecorderDiskOnALoopDevice) {
  // 204,800,000 bytes. Both devices get the same size because their backing files are compared
  // whole at the end.
  const uint64_t bytes = 400000ull * 512;
  LoopDevice source(bytes), other(bytes);
  if (!source.ok()) GTEST_SKIP() << source.skipReason();
  if (!other.ok()) GTEST_SKIP() << other.skipReason();
  LogCapture log;
  for (LoopDevice* loop : {&source, &other}) {
    CXtvDrive d;
    ASSERT_TRUE(d.OpenDevicePath(loop->devicePath(), 0));
    FixtureOptions o;
    // The only difference between the two disks: source is written big-endian and other
    // little-endian, the order source should end up in.
    o.bigEndian = loop == &source;
    o.plannerFormat = DbFormat::V3;
    o.recordings = 2;
    o.clustersPerRecording = 2;
    std::string error;
    ASSERT_TRUE(WriteFixtureDisk(d, o, &error)) << error;
    ASSERT_TRUE(d.Flush());
  }
  {
    CXtvDrive d;
    ASSERT_TRUE(d.OpenDevicePath(source.devicePath(), 0));
    ASSERT_EQ(d.ProbeDrive(false), 1);
    CDriveVolume volume(d);
    ASSERT_EQ(ReadPlannerRecordings(volume, 0, nullptr), 1);
    ASSERT_EQ(d.planner.dataByteOrder, ByteOrderBig);
    size_t recordings = d.planner.recordings.Size();
    // A physical drive: the job locks it before it writes.
    CJob job("Convert");
    EXPECT_EQ(ConvertDrive(job, volume), ConvertOutcome::Success) << log.Text();
    EXPECT_TRUE(log.Has("Attempting lock...\n"));
    ASSERT_TRUE(d.Flush());
    // ConvertDrive leaves dataByteOrder as it was, so the new order shows only after the disk is
    // reopened and the planner read again.
    d.Close();
    ASSERT_TRUE(d.OpenDevicePath(source.devicePath(), 0));
    ASSERT_EQ(d.ProbeDrive(false), 1);
    CDriveVolume reread(d);
    ASSERT_EQ(ReadPlannerRecordings(reread, 0, nullptr), 1);
    EXPECT_EQ(d.planner.dataByteOrder, ByteOrderLittle);
    EXPECT_EQ(d.planner.recordings.Size(), recordings);
  }
  // Compares the whole backing files, so a change outside the converted data files would show as
  // well.
  ExpectSameBytes(source.backingPath(), other.backingPath());
}

}  // namespace
