// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a damaged source disk makes a command crash, hang, write the source, or report a copy as
// successful that is not a sound volume. Bounded random damage, fixed seeds (ZARMO_DAMAGE_RUNS).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "CopyCheck.h"
#include "FixtureImage.h"
#include "TestFiles.h"

namespace {

const std::string kCli = std::string(ZARMO_BIN_DIR) + "/zarmo-cli";

struct Region {
  uint64_t offset, bytes;
};

// The sectors whose damage matters: the partition table, the boot record, the FFAT, the root
// directory and the rest of the file area (planner, extent files, directories).
std::vector<Region> MetadataRegions(const std::string& image) {
  CXtvDrive drive;
  EXPECT_TRUE(OpenForCheck(drive, image));
  std::vector<Region> regions = {{0, 512}, {uint64_t(drive.volume.partitionStart) * 512, 512 * 4}};
  regions.push_back({uint64_t(drive.volume.lbaFfat) * 512, 512 * 8});
  regions.push_back({(uint64_t(drive.volume.lbaData) + uint64_t(drive.RootCluster() - 2) * 64) * 512, 64 * 512});
  if (drive.volume.lbaVideo > drive.volume.lbaData) regions.push_back({uint64_t(drive.volume.lbaData) * 512, uint64_t(drive.volume.lbaVideo - drive.volume.lbaData) * 512});
  return regions;
}

void Damage(const std::string& image, std::mt19937& rng, const std::vector<Region>& regions) {
  const Region& r = regions[rng() % regions.size()];
  const int kind = static_cast<int>(rng() % 4);
  const uint64_t at = r.offset + rng() % r.bytes;
  if (kind == 0) {  // a few byte flips
    for (int i = 0, n = 1 + static_cast<int>(rng() % 16); i < n; ++i) {
      const uint64_t p = r.offset + rng() % r.bytes;
      std::vector<uint8_t> b = ReadFileBytes(image, p, 1);
      if (b.size() == 1) {
        b[0] ^= static_cast<uint8_t>(1 + rng() % 255);
        WriteFileBytes(image, p, b.data(), 1);
      }
    }
  } else if (kind == 1 || kind == 2) {  // a run of extreme values
    std::vector<uint8_t> fill(4 + rng() % 64, kind == 1 ? 0xFF : 0x00);
    WriteFileBytes(image, at, fill.data(), fill.size());
  } else {  // a 32-bit value where links and sizes live
    const uint32_t extremes[] = {0, 1, 2, 0x0FFFFFF7, 0x0FFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF};
    const uint32_t v = extremes[rng() % 7];
    const uint8_t le[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    WriteFileBytes(image, at & ~uint64_t(3), le, 4);
  }
}

// Runs a command on the damaged disk; a crash, a sanitizer report or the time bound fails the test.
int RunBounded(const TempDir& logs, const std::string& args, std::string* out) {
  const int status = RunCommand("ZARMO_LOG_DIR=" + logs.path() + " timeout -s KILL 90 " + kCli + " " + args +
                                    " </dev/null 2>&1",
                                out);
  EXPECT_NE(status, 137) << "hung: " << args;
  EXPECT_LT(status, 128) << "crashed: " << args << "\n" << *out;
  EXPECT_EQ(out->find("runtime error:"), std::string::npos) << args << "\n" << *out;
  EXPECT_EQ(out->find("AddressSanitizer"), std::string::npos) << args << "\n" << *out;
  return status;
}

TEST(RandomDamage, EveryCommandOnADamagedDiskEndsCleanlyAndCopiesOnlySoundVolumes) {
  const char* env = getenv("ZARMO_DAMAGE_RUNS");
  const int runs = env ? atoi(env) : 30;
  // In memory where there is /dev/shm: some 150 commands' writes and syncs would wait on a busy disk.
  TempDir dir(TempPlace::Memory), logs(TempPlace::Memory);
  FixtureOptions options;
  options.sizeGb = 0.1;
  options.recordings = 3;
  options.clustersPerRecording = 2;
  const std::string pristine = dir.file("pristine.xtv");
  WriteFixtureImage(pristine, options);
  const std::vector<Region> regions = MetadataRegions(pristine);
  for (int seed = 1; seed <= runs; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(static_cast<unsigned>(seed));
    const std::string source = dir.file("source.xtv"), copy = dir.file("copy.xtv");
    ASSERT_EQ(RunCommand("cp --sparse=always " + pristine + " " + source + " && rm -f " + copy), 0);
    for (int i = 0, n = 1 + static_cast<int>(rng() % 4); i < n; ++i) Damage(source, rng, regions);
    if (rng() % 8 == 0) truncate(source.c_str(), static_cast<off_t>(regions[1].offset + rng() % (64 << 20)));
    const uint64_t hash = HashFile(source);
    std::string out;
    RunBounded(logs, "info " + source, &out);
    RunBounded(logs, "list " + source, &out);
    const int copied = RunBounded(logs, "copy " + source + " " + copy + " --yes --bad-sectors skip", &out);
    EXPECT_EQ(HashFile(source), hash) << "a command wrote the source";
    if (copied == 0) {
      // A copy reported as successful is a volume the scan reads.
      CXtvDrive check;
      EXPECT_TRUE(OpenForCheck(check, copy)) << out;
      check.Close();
      std::string listing;
      EXPECT_EQ(RunBounded(logs, "list " + copy, &listing), 0) << listing;
    }
    RunBounded(logs, "convert " + source + " --yes", &out);
    RunCommand("rm -f " + logs.path() + "/*.log");
  }
}

}  // namespace
