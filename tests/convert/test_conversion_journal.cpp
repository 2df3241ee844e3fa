// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a conversion killed half way leaves a disk in mixed byte order that a second convert turns
// further wrong; the journal that prevents it is misread (torn last line) or lost.
#include "FixtureDisk.h"
#include "TestFiles.h"
#include "app/Endian.h"
#include "convert/ConversionJournal.h"
#include "xtvfs/VolumeFormat.h"
#include "xtvfs/XtvDrive.h"

#include <gtest/gtest.h>

#include <csignal>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string kHead = "zarmo-conversion-journal 1\nidentity image-1-2-3\ntarget big\n";

TEST(ConversionJournalText, ParsesRecordsAndLeavesOutATornLastLine) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    size_t files;        // clusters the journal knows
    bool lastDone;       // whether cluster 0x20 is recorded done
    bool header;         // its three header lines were written whole (files may have been converted)
  };
  const Case cases[] = {
      {"HeaderOnly", kHead, true, 0, false, true},
      {"BegunAndDone", kHead + "begin 00000020 11 22 SETUP.DAT\ndone 00000020\n", true, 1, true, true},
      {"TornDone", kHead + "begin 00000020 11 22 SETUP.DAT\ndone 000", true, 1, false, true},
      {"TornBegin", kHead + "begin 00000020 11 22 SETUP.DAT\ndone 00000020\nbegin 00000031 5", true, 1, true, true},
      {"TornHeader", "zarmo-conversion-journal 1\nidentity image-1-2-3\ntarg", false, 0, false, false},
      {"Empty", "", false, 0, false, false},
      {"DamagedLine", kHead + "begin 00000020 11 22 X\nxyz\ndone 00000020\n", false, 0, false, true},
      {"BadTarget", "zarmo-conversion-journal 1\nidentity a\ntarget middle\n", false, 0, false, true},
      {"OtherHeader", "something else\nidentity a\ntarget big\n", false, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConversionJournal j;
    bool header = !c.header;
    ASSERT_EQ(ParseConversionJournal(c.text, &j, &header), c.ok);
    EXPECT_EQ(header, c.header);
    if (!c.ok) continue;
    EXPECT_EQ(j.identity, "image-1-2-3");
    EXPECT_EQ(j.target, ByteOrderBig);
    EXPECT_EQ(j.files.size(), c.files);
    if (c.files) {
      EXPECT_EQ(j.files.at(0x20).before, 11u);
      EXPECT_EQ(j.files.at(0x20).after, 22u);
      EXPECT_EQ(j.files.at(0x20).done, c.lastDone);
    }
  }
}

TEST(ConversionJournalFile, WrittenRecordsReadBackAndAnAppendMendsATornLine) {
  TempDir dir;
  const std::string path = dir.file("sub/disk.journal");
  {
    CConversionJournalWriter w;
    ASSERT_TRUE(w.Create(path, "disk-x-vol1-at0-0+100", ByteOrderLittle));
    ASSERT_TRUE(w.Begin(0x1234, 1, 18446744073709551615ull, "JOPA."));
    ASSERT_TRUE(w.Done(0x1234));
    ASSERT_TRUE(w.Begin(0x99, 7, 8, "A.EXT"));
  }
  // The process dies while writing the next record.
  std::string text = ReadWholeFile(path);
  ASSERT_TRUE(WriteFileBytes(path, text.size(), "done 000", 8));
  {
    CConversionJournalWriter w;
    ASSERT_TRUE(w.Append(path));
    ASSERT_TRUE(w.Done(0x99));
  }
  ConversionJournal j;
  ASSERT_TRUE(ReadConversionJournal(path, &j));
  EXPECT_EQ(j.identity, "disk-x-vol1-at0-0+100");
  EXPECT_EQ(j.target, ByteOrderLittle);
  ASSERT_EQ(j.files.size(), 2u);
  EXPECT_TRUE(j.files.at(0x1234).done);
  EXPECT_EQ(j.files.at(0x1234).after, 18446744073709551615ull);
  EXPECT_TRUE(j.files.at(0x99).done);
  EXPECT_EQ(j.files.at(0x99).before, 7u);
  CConversionJournalWriter w;
  ASSERT_TRUE(w.Append(path));
  w.Remove();
  EXPECT_FALSE(ReadConversionJournal(path, &j));
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

// The identity of a block device: the same for every open of the disk, another for another disk.
TEST(ConversionJournalIdentity, ABlockDeviceHasOneNameForEveryOpenAndAnotherDiskAnother) {
  const uint64_t bytes = 200000ull * 512;
  LoopDevice first(bytes), second(bytes);
  if (!first.ok()) GTEST_SKIP() << first.skipReason();
  if (!second.ok()) GTEST_SKIP() << second.skipReason();
  std::vector<std::string> names;
  for (LoopDevice* loop : {&first, &second}) {
    CXtvDrive d;
    ASSERT_TRUE(d.OpenDevicePath(loop->devicePath(), 0));
    FixtureOptions o;
    o.recordings = 1;
    o.clustersPerRecording = 1;
    o.sizeGb = loop == &first ? 0.08 : 0.09;
    std::string error;
    ASSERT_TRUE(WriteFixtureDisk(d, o, &error)) << error;
    ASSERT_TRUE(d.Flush());
  }
  for (LoopDevice* loop : {&first, &first, &second}) {
    CXtvDrive d;
    ASSERT_TRUE(d.OpenDevicePath(loop->devicePath(), 0, AccessRead));
    ASSERT_EQ(d.ProbeDrive(false), 1);
    names.push_back(DiskIdentity(d));
  }
  EXPECT_EQ(names[0].rfind("disk-", 0), 0u) << names[0];
  EXPECT_EQ(names[0], names[1]);
  EXPECT_NE(names[0], names[2]);
  // The volume serial is the boot record's (what the fixture's volume build wrote there).
  {
    CXtvDrive d;
    ASSERT_TRUE(d.OpenDevicePath(first.devicePath(), 0, AccessRead));
    ASSERT_EQ(d.ProbeDrive(false), 1);
    const uint32_t serial = LoadLe32(d.volume.bootSector + Bpb::VolumeSerial);
    ASSERT_NE(serial, 0u);
    char vol[16];
    snprintf(vol, sizeof vol, "-vol%08x-", serial);
    EXPECT_NE(names[0].find(vol), std::string::npos) << names[0];
  }
  const std::string path = ConversionJournalPath(names[0]);
  EXPECT_EQ(path.find_first_of(" :", path.rfind('/')), std::string::npos) << path;
}

// Two disks without a serial and with the same partition bounds are told apart by the boot
// record's volume serial, else by their size or their first sector; a disk with a serial is named
// by it, whatever its first sector holds.
TEST(ConversionJournalIdentity, DisksWithoutASerialAreToldApartByVolumeSerialSizeAndFirstSector) {
  BlockDiskFacts base;
  StoreLe32(base.bootSector + Bpb::VolumeSerial, 0x12345678);
  base.partitionStart = 63;
  base.partitionEnd = 976773168;
  base.sectors = 976773168;
  base.firstSector[440] = 0x5A;
  struct Case {
    const char* name;
    std::function<void(BlockDiskFacts&)> change;
    bool same;
  } cases[] = {
      {"the same disk", [](BlockDiskFacts&) {}, true},
      {"another volume serial", [](BlockDiskFacts& f) { f.bootSector[Bpb::VolumeSerial] ^= 1; }, false},
      {"another size", [](BlockDiskFacts& f) { f.sectors += 2048; }, false},
      {"another disk signature", [](BlockDiskFacts& f) { f.firstSector[441] = 1; }, false},
      {"a byte of the boot record outside the serial", [](BlockDiskFacts& f) { f.bootSector[100] = 7; }, true},
  };
  const std::string name = BlockDiskIdentity(base);
  EXPECT_NE(name.find("-vol12345678-"), std::string::npos) << name;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockDiskFacts other = base;
    c.change(other);
    EXPECT_EQ(BlockDiskIdentity(other) == name, c.same) << BlockDiskIdentity(other);
  }
  BlockDiskFacts withSerial = base, withSerialOther = base;
  withSerial.serial = withSerialOther.serial = "WD-WCC4E1234567";
  withSerialOther.firstSector[441] = 1;
  withSerialOther.sectors += 2048;
  EXPECT_EQ(BlockDiskIdentity(withSerial), BlockDiskIdentity(withSerialOther));
  EXPECT_NE(BlockDiskIdentity(withSerial), name);
}

void WriteImage(const std::string& path, bool big) {
  CXtvDrive d;
  ASSERT_TRUE(d.CreateImageFile(path));
  FixtureOptions o;
  o.sizeGb = 0.2;
  o.bigEndian = big;
  o.plannerFormat = fixture::DbFormat::V3;
  o.recordings = 20;
  o.clustersPerRecording = 1;
  std::string error;
  ASSERT_TRUE(WriteFixtureDisk(d, o, &error)) << error;
}

std::string Environment(const TempDir& dir) {
  return "XDG_STATE_HOME=" + dir.file("state") + " XDG_CONFIG_HOME=" + dir.file("config") +
         " ZARMO_LOG_DIR=" + dir.file("logs");
}

// Starts convert --yes on image; returns its process id.
pid_t StartConvert(const TempDir& dir, const std::string& image) {
  std::string command = "exec env " + Environment(dir) + " " ZARMO_BIN_DIR "/zarmo-cli convert " + image +
                        " --yes </dev/null >/dev/null 2>&1";
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Waits for pid at most seconds; kills it when it takes longer. Its exit status, -1 when killed.
int WaitFor(pid_t pid, int seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// convert --yes on a disk whose journal is damaged past its header: the disk may be half
// converted, so the command fails, converts nothing and keeps the journal.
TEST(ConversionJournalCli, ConvertYesRefusesADiskWhoseJournalIsDamagedAndKeepsIt) {
  TempDir dir;
  const std::string image = dir.file("disk.xtv");
  WriteImage(image, true);
  const uint64_t before = HashFile(image);
  CXtvDrive named;
  named.path = image;
  const std::string identity = DiskIdentity(named);
  std::string path = ConversionJournalPath(identity);
  path = dir.file("state/zarmo/conversions") + path.substr(path.rfind('/'));
  const std::string text = "zarmo-conversion-journal 1\nidentity " + identity +
                           "\ntarget little\nbegin 00000020 11 22 A.EXT\n#damaged\ndone 00000020\n";
  ASSERT_EQ(RunCommand("mkdir -p " + dir.file("state/zarmo/conversions")), 0);
  ASSERT_TRUE(WriteFileBytes(path, 0, text.data(), text.size()));
  EXPECT_EQ(WaitFor(StartConvert(dir, image), 60), 1);
  EXPECT_EQ(HashFile(image), before);
  EXPECT_EQ(ReadWholeFile(path), text);
}

// Whether pid still runs; an ended child is left to be reaped (its id cannot be reused meanwhile).
bool StillRunning(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// The kill test's "unchanged" and "converted" compare image hashes of files written in other ways
// (by the fixture, by a sparse copy, by the conversion): equal bytes must hash alike whatever the
// holes, and one changed byte must not.
TEST(ConversionJournalKill, ImagesOfEqualBytesHashAlikeWhateverTheirHoles) {
  TempDir dir;
  const std::string original = dir.file("original.xtv"), copy = dir.file("copy.xtv");
  WriteImage(original, true);
  ASSERT_EQ(RunCommand("cp --sparse=always " + original + " " + copy), 0);
  // The copy's holes are not the original's: the fixture writes zero blocks the copy leaves out.
  std::string holes;
  ASSERT_EQ(RunCommand("du -B1 " + original + " " + copy + " | cut -f1 | uniq | wc -l", &holes), 0);
  EXPECT_EQ(holes, "2\n") << "the sparse copy has the same allocation; the case shows nothing";
  const uint64_t hash = HashFile(original);
  EXPECT_EQ(HashFile(copy), hash);
  // Zeros written into one of the copy's holes, off any block boundary: still the same bytes.
  std::vector<uint8_t> zeros(12345, 0);
  ASSERT_TRUE(WriteFileBytes(copy, 50000000 + 777, zeros.data(), zeros.size()));
  ASSERT_EQ(ReadFileBytes(original, 50000000 + 777, zeros.size()), zeros);
  EXPECT_EQ(HashFile(copy), hash);
  const uint8_t one = 1;
  ASSERT_TRUE(WriteFileBytes(copy, 50000000 + 777 + 4000, &one, 1));
  EXPECT_NE(HashFile(copy), hash);
}

TEST(ConversionJournalKill, ConvertKilledAtRandomPointsThenFinishedIsTheDiskWrittenInTheOtherOrder) {
  TempDir dir;
  const std::string original = dir.file("original.xtv"), other = dir.file("other.xtv"), image = dir.file("disk.xtv");
  WriteImage(original, true);
  WriteImage(other, false);
  const uint64_t otherHash = HashFile(other);

  // How long a whole conversion takes here: the kills fall anywhere in it.
  ASSERT_EQ(RunCommand("cp --sparse=always " + original + " " + image), 0);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(WaitFor(StartConvert(dir, image), 60), 0);
  const long fullMicros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(HashFile(image), otherHash);

  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const std::string journals = dir.file("state/zarmo/conversions");
  auto journalLeft = [&] {
    std::string left;
    RunCommand("ls " + journals + " 2>/dev/null", &left);
    return !left.empty();
  };
  const uint64_t originalHash = HashFile(original);
  int midway = 0;
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(RunCommand("rm -f " + image + " && cp --sparse=always " + original + " " + image), 0);
    // One to three kills on the same disk, each at a random moment of the run. A run that got to
    // its end has converted the disk: a further convert would be a new conversion back.
    const int kills = 1 + int(random() % 3);
    bool finished = false;
    for (int k = 0; k < kills && !finished; ++k) {
      pid_t pid = StartConvert(dir, image);
      if (random() % 3 == 0) {
        // Anywhere in the run, the scan before the conversion and the end after it included.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % uint64_t(fullMicros + 1)));
      } else {
        // Inside the conversion: once the journal holds a random number of lines (a record and a
        // half per file), plus up to a millisecond.
        const size_t lines = 3 + random() % 40;
        CXtvDrive named;
        named.path = image;
        std::string path = ConversionJournalPath(DiskIdentity(named));
        path = journals + path.substr(path.rfind('/'));
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until && StillRunning(pid)) {
          std::string text = ReadWholeFile(path);
          if (size_t(std::count(text.begin(), text.end(), '\n')) >= lines) break;
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 1000));
      }
      kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
      if (journalLeft()) {
        ++midway;
        continue;
      }
      // No journal: killed before the first file, or after the last.
      const uint64_t now = HashFile(image);
      finished = now == otherHash;
      if (!finished) {
        ASSERT_EQ(now, originalHash) << "no journal, yet the disk was changed";
      }
    }
    if (!finished) {
      std::string log;
      const int status = WaitFor(StartConvert(dir, image), 60);
      RunCommand("cat " + dir.file("logs") + "/*.log 2>/dev/null | grep -a -i -E "
                 "'journal|finish|already|error|convert to|started|terminated' | tail -60", &log);
      ASSERT_EQ(status, 0) << log;
      EXPECT_EQ(HashFile(image), otherHash) << log;
    }
    // Finished complete: no journal is left.
    EXPECT_FALSE(journalLeft());
  }
  printf("%d of the kills stopped a conversion midway\n", midway);
  EXPECT_GT(midway, 0);
}

}  // namespace
