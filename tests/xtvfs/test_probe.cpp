// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the probe lists a disk it should not (or misses a real volume), loads tables from a
// boot sector that cannot hold them, or writes to a disk without the user's Yes.
#include "ScriptedPrompt.h"
#include "VolumeTestUtil.h"

#include "app/Clock.h"
#include "job/Job.h"
#include "app/Endian.h"
#include "xtvfs/VolumeFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// Builds small disks in memory, damages them in chosen ways, runs ProbeDrive on them and checks
// the result, the log, the loaded tables and the sectors written. Each test starts from the same
// cached volume bytes, changes a copy or adds faulty sectors, and then probes. The device
// underneath records every transfer, so a test can prove that nothing was written and, where it
// matters, that a sector was or was not read. The first tests use images, which appear as drive -1
// and raise no question. The fixture tests use a physical drive 4, where a scripted prompt answers
// the offers to initialise or repair.
constexpr size_t kBoot = kSmallStart * 512;  // byte offset of the boot sector
// Partition entries are 16 bytes long, so the second starts at 446 + 16 = 462. The type byte is at
// offset 4 of an entry, which puts the first entry's type at byte 450.
constexpr size_t kEntry1 = 446, kEntry2 = 462;

// Built on the first call and shared by the tests after that. It is handed out as const, so a test
// has to copy it before damaging it.
const std::vector<uint8_t>& SmallVolume() {
  static const std::vector<uint8_t> bytes = SmallVolumeBytes();
  return bytes;
}

// Gives the first sector of each write in the order issued, without its length. A write that the
// device refuses is recorded too, so an empty list means none was even attempted.
std::vector<uint64_t> Writes(const CFaultSectorIo* io) {
  std::vector<uint64_t> lbas;
  for (const auto& t : io->Transfers())
    if (t.write) lbas.push_back(t.lba);
  return lbas;
}

// True if some read covered the sector, not just started at it: a read of 8 sectors from 160
// covers 167 but not 168.
bool Read(const CFaultSectorIo* io, uint64_t lba) {
  for (const auto& t : io->Transfers())
    if (!t.write && t.lba <= lba && lba < t.lba + t.sectors) return true;
  return false;
}

// The change gets both the bytes and the device, so one case can edit the disk and another can
// make a sector unreadable. The expected result is 1 for a valid volume, 0 for a disk that is not
// one, 2 for an unpartitioned disk and -1 for an error.
struct ProbeCase {
  const char* name;
  std::function<void(std::vector<uint8_t>&, CFaultSectorIo&)> change;
  int result;
  std::vector<const char*> lines;  // expected in this order among the logged events
  const char* absent;              // never logged (nullptr: no such check)
};

// Each search starts after the end of the previous match, so a repeated or overlapping line cannot
// satisfy two expectations. A failed assertion here leaves only this helper; the calling test runs
// on.
void ExpectLinesInOrder(const std::string& events, const std::vector<const char*>& lines) {
  size_t at = 0;
  for (const char* line : lines) {
    size_t found = events.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing after offset " << at << ": " << line << "\nlog:\n" << events;
    at = found + strlen(line);
  }
}

// Changes both FFAT copies, at sectors 95 and 99, so the result does not depend on which copy is
// read. Entries take 4 bytes: cluster 3 is at 95 * 512 + 12 = 48652 and again at 50700.
void SetFatEntry(std::vector<uint8_t>& disk, uint32_t cluster, uint32_t value) {
  for (uint32_t copy : {95u, 99u}) PutWord(disk, copy * 512 + cluster * 4, value);
}

TEST(ProbeDrive, ClassifiesImagesAsTheTableSays) {
  // In the case with a total of 15120 * 4 = 60480 sectors, the 4 FAT sectors hold 4 * 128 = 512
  // entries, too few for 944 clusters. The FFAT cases fail sectors 96 and 100, the second sector
  // of each copy: losing both is an error, losing one is not.
  const ProbeCase cases[] = {
      {"valid volume", [](auto&, auto&) {}, 1,
       {"Return virtual disk image partition table\n", "Drive -1:    0 GBFAT32 LBA Partition\n",
        "*** VALID SKY+/XTV DRIVE ***\n", "CALC DRIVE INFO:\n"},
       "Reserved Video FAT clusters are incorrect"},
      {"type 01", [](auto& d, auto&) { d[kEntry1 + 4] = 0x01; }, 1, {"GBFAT12 Partition\n", "*** VALID"}, nullptr},
      {"type 0B", [](auto& d, auto&) { d[kEntry1 + 4] = 0x0B; }, 1, {"GBFAT32 INT13 Partition\n", "*** VALID"},
       nullptr},
      {"PC file system, type 07", [](auto& d, auto&) { d[kEntry1 + 4] = 0x07; }, 0, {"GBPartition ID=07\n"},
       "BPB"},
      {"half-built, type ff", [](auto& d, auto&) { d[kEntry1 + 4] = 0xFF; }, 0,
       {"Return virtual disk image partition table\n", "Unfinished Zarmo copy\n"}, "BPB"},
      {"second partition", [](auto& d, auto&) { d[kEntry2 + 4] = 0x83; }, 0, {"Drive -1:    0 GB\n"}, "Partition"},
      {"empty table", [](auto& d, auto&) { memset(d.data() + kEntry1, 0, 64); }, 2,
       {"Drive -1:    0 GBUnpartitioned Drive\n"}, "BPB"},
      {"boot signature", [](auto& d, auto&) { d[kBoot + 510] = 0; }, -1, {"BPB missing boot signature!\n"},
       "BPB is invalid"},
      {"EBSNET with zero bytes", [](auto& d, auto&) { d[kBoot + 9] = d[kBoot + 10] = 0; }, -1,
       {"BPB missing OEM name signature\n"}, "BPB is invalid"},
      {"sector size", [](auto& d, auto&) { StoreLe16(&d[kBoot + 11], 4096); }, -1, {"BPB sector size\n"}, nullptr},
      {"cluster size", [](auto& d, auto&) { d[kBoot + 13] = 8; }, -1, {"BPB incorrect sectors per cluster\n"},
       nullptr},
      {"one FAT", [](auto& d, auto&) { d[kBoot + 16] = 1; }, -1, {"BPB incorrect FAT copies\n"}, nullptr},
      {"geometry", [](auto& d, auto&) { StoreLe16(&d[kBoot + 26], 255); }, -1, {"BPB incorrect drive geometry\n"},
       nullptr},
      {"total of 15,120 x k + 1", [](auto& d, auto&) { PutWord(d, kBoot + 32, 15120 * 2 + 1); }, -1,
       {"BPB total sectors does not conform with geometry\n"}, "CALC DRIVE INFO"},
      {"FAT size 0", [](auto& d, auto&) { PutWord(d, kBoot + 36, 0); }, -1, {"BPB FAT size is 0\n"},
       "*** VALID"},
      {"FAT size 1", [](auto& d, auto&) { PutWord(d, kBoot + 36, 1); }, -1,
       {"BPB FAT size 1 holds fewer entries than its"}, "*** VALID"},
      {"total past the partition", [](auto& d, auto&) { PutWord(d, kBoot + 32, 15120 * 4); }, -1,
       {"BPB FAT size 4 holds fewer entries than its 944 clusters\n"}, "*** VALID"},
      {"reserved cluster miscount", [](auto& d, auto&) { SetFatEntry(d, 3, 0x0FFFFFF7); }, 1,
       {"Reserved Video FAT clusters are incorrect!\n", "Expected 1 bad clusters but found 2\n"}, nullptr},
      {"sector 0 unreadable", [](auto&, auto& io) { io.AddBadReadSector(0); }, 0,
       {"Return virtual disk image partition table\n"}, "Drive -1"},
      {"boot sector unreadable", [](auto&, auto& io) { io.AddBadReadSector(63); }, -1,
       {"Error reading BPB for drive -1 (Input/output error (5))\n"}, nullptr},
      {"FFAT unreadable", [](auto&, auto& io) { io.AddBadReadSector(96); io.AddBadReadSector(100); }, -1,
       {"Could not read FAT sector at LBA 00000060\n", "Error reading FAT32 for drive -1 (Input/output error (5))\n"},
       nullptr},
      {"FFAT read from its second copy", [](auto&, auto& io) { io.AddBadReadSector(96); }, 1, {"*** VALID"},
       "Error reading FAT32"},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture for each case keeps lines logged by earlier cases from satisfying this one.
    RunLogCapture log;
    std::vector<uint8_t> disk = SmallVolume();
    ASSERT_FALSE(disk.empty());
    CXtvDrive d;
    // Attached empty because the change needs the device to exist. The edited bytes are put into
    // it afterwards, before the probe.
    CFaultSectorIo* io = AttachMemoryDisk(d, {});
    c.change(disk, *io);
    static_cast<CMemorySectorIo&>(io->Inner()).Data() = disk;
    ScriptedPrompt prompt;
    prompt.Bind(d);
    // Passes true, so the check for no prompts below holds even when repair may be offered.
    EXPECT_EQ(d.ProbeDrive(true), c.result);
    EXPECT_EQ(prompt.Count(), 0u);  // an image is never initialised or repaired
    EXPECT_TRUE(Writes(io).empty());
    std::string events = log.Events();
    ExpectLinesInOrder(events, c.lines);
    if (c.absent) {
      EXPECT_EQ(events.find(c.absent), std::string::npos) << events;
    }
    if (c.result == 1) {
      EXPECT_EQ(d.volume.diskSize, kSmallEnd);
      EXPECT_EQ(d.volume.partitionStart, kSmallStart);
      EXPECT_EQ(d.volume.partitionEnd, kSmallEnd);
      // Both tables as they lie in their first copies on the disk.
      ASSERT_EQ(d.volume.ffatImage.size(), 4u * 128);
      for (uint32_t i = 0; i < 4 * 128; ++i) ASSERT_EQ(d.volume.ffatImage[i], WordAt(disk, 95 * 512 + i * 4)) << i;
      // The image has 64 sectors of entries more than the 32 on disk. Only those 32 can be
      // compared with the disk.
      ASSERT_EQ(d.volume.vfatImage.size(), (32u + 64) * 128);
      for (uint32_t i = 0; i < 32 * 128; ++i) ASSERT_EQ(d.volume.vfatImage[i], WordAt(disk, 103 * 512 + i * 4)) << i;
      EXPECT_EQ(d.volume.vfatImage[1], 0x1000000Au);  // the free-run list as built
      EXPECT_EQ(d.volume.ffatImage[2], 0x0FFFFFF7u);
    }
  }
}

// An unreadable VFAT is tolerated, unlike an unreadable FFAT, which makes the probe return -1.
TEST(ProbeDrive, UnreadableVfatStillGivesAVolumeWithAnEmptyVfat) {
  RunLogCapture log;
  CXtvDrive d;
  CFaultSectorIo* io = AttachMemoryDisk(d, SmallVolume());
  io->AddBadReadSector(103);  // sector 0 of both copies
  io->AddBadReadSector(135);
  EXPECT_EQ(d.ProbeDrive(false), 1);
  EXPECT_NE(log.Events().find("Error reading VFAT32 for drive -1 (Input/output error (5))\n"), std::string::npos);
  ASSERT_EQ(d.volume.vfatImage.size(), (32u + 64) * 128);
  // Every entry must be 0, including those from sectors that could be read, so no partly loaded
  // table is left behind.
  for (uint32_t e : d.volume.vfatImage) ASSERT_EQ(e, 0u);
  EXPECT_EQ(d.volume.ffatImage[3], 0x0FFFFFFFu);
}

TEST(ProbeDrive, ANewImageFileIsUnpartitioned) {
  // Declared before the drive, so the directory is removed only after the drive has been
  // destroyed.
  TempDir dir;
  RunLogCapture log;
  CXtvDrive d;
  ASSERT_TRUE(d.CreateImageFile(dir.file("new.xtv")));
  EXPECT_EQ(d.ProbeDrive(true), 2);
  ExpectLinesInOrder(log.Events(), {"Return virtual disk image partition table\n", "Drive -1:    0 GB",
                                    "Unpartitioned Drive\n"});
}

TEST(ProbeDrive, ProbingAgainRereadsEverything) {
  CXtvDrive d;
  CFaultSectorIo* io = AttachMemoryDisk(d, SmallVolume());
  ASSERT_EQ(d.ProbeDrive(false), 1);
  // A reference to the device's live bytes: the edits below reach the next probe without attaching
  // again.
  auto& disk = static_cast<CMemorySectorIo&>(io->Inner()).Data();
  disk[kEntry1 + 4] = 0xFF;  // a copy has begun on it
  EXPECT_EQ(d.ProbeDrive(false), 0);
  disk[kEntry1 + 4] = 0x0C;
  EXPECT_EQ(d.ProbeDrive(false), 1);
}

// A physical drive stands in as a memory disk of its own size.
class PhysicalProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    // InitialiseDisk stamps the time into the sector it writes, so the clock is fixed to make
    // those bytes predictable.
    SetClockForTesting([] { return int64_t{1700000000}; });
    prompt.Bind(drive);
  }
  // Clears the override, which would otherwise carry over to later tests in the same process.
  void TearDown() override { SetClockForTesting(nullptr); }
  CFaultSectorIo* Attach(std::vector<uint8_t> bytes) {
    CFaultSectorIo* io = AttachMemoryDisk(drive, std::move(bytes), true, 4);
    // The prompt texts include this name, so it must agree with the expected strings below.
    drive.friendlyName = "ACME Disk";
    return io;
  }
  RunLogCapture log;
  // Declared before the drive that is bound to it, so it outlives that drive.
  ScriptedPrompt prompt;
  CXtvDrive drive;
};

const char kInitialiseText[] =
    "Detected uninitalised drive 4: ACME Disk.\n\nWould you like Zarmo to initalise this disk for use?";
const char kRepairText[] =
    "Detected a possibly damaged XTVFS volume on drive 4: ACME Disk.\n\nWould you like to attempt a repair of the "
    "boot record?\n\nWARNING: Selecting YES will delete any other valid file system on this drive!";

TEST_F(PhysicalProbe, AValidVolumeOnADrive) {
  CFaultSectorIo* io = Attach(SmallVolume());
  EXPECT_EQ(drive.ProbeDrive(true), 1);
  EXPECT_EQ(drive.volume.diskSize, kSmallEnd);
  EXPECT_NE(log.Events().find("Drive 4:    0 GBFAT32 LBA Partition\n"), std::string::npos);
  EXPECT_TRUE(Writes(io).empty());
  EXPECT_EQ(prompt.Count(), 0u);
}

TEST_F(PhysicalProbe, UninitialisedDiskIsLeftAloneWithoutOfferRepair) {
  // 4 MiB of zeros is 8192 sectors with no 55 AA signature in sector 0. This differs from the
  // empty table case above, which clears bytes 446 to 509, keeps the signature and gives 2.
  CFaultSectorIo* io = Attach(std::vector<uint8_t>(4 << 20, 0));
  EXPECT_EQ(drive.ProbeDrive(false), 0);
  EXPECT_EQ(prompt.Count(), 0u);
  EXPECT_TRUE(Writes(io).empty());
  EXPECT_NE(log.Events().find("Drive 4:    0 GB\n"), std::string::npos);
}

TEST_F(PhysicalProbe, UninitialisedDiskAnsweredNoStaysUntouched) {
  CFaultSectorIo* io = Attach(std::vector<uint8_t>(4 << 20, 0));
  prompt.Answer(IdNo);
  EXPECT_EQ(drive.ProbeDrive(true), 0);
  ASSERT_EQ(prompt.Count(), 1u);
  EXPECT_EQ(prompt.Boxes()[0].text, kInitialiseText);
  EXPECT_EQ(prompt.Boxes()[0].caption, "Zarmo");
  EXPECT_EQ(prompt.Boxes()[0].style, Mb::YesNo | Mb::IconExclamation | Mb::DefButton2);
  EXPECT_TRUE(Writes(io).empty());
  // A No must leave nothing pending, or a later job could still initialise the disk.
  EXPECT_FALSE(drive.probe.initialisePending);
}

TEST_F(PhysicalProbe, UninitialisedDiskAnsweredYesGetsAnEmptyTable) {
  std::vector<uint8_t> bytes(4 << 20, 0);
  // Stops at byte 440, so the signature bytes at 510 stay zero and the disk still counts as
  // uninitialised.
  memset(bytes.data(), 0x5A, 440);  // old boot code without a signature is replaced too
  CFaultSectorIo* io = Attach(bytes);
  prompt.Answer(IdYes);
  // The Yes is kept for the job: the probe writes nothing, the job's first write is the table.
  EXPECT_EQ(drive.ProbeDrive(true), 2);
  EXPECT_TRUE(Writes(io).empty());
  EXPECT_TRUE(drive.probe.initialisePending);
  ASSERT_TRUE(drive.InitialiseDisk());
  EXPECT_EQ(Writes(io), std::vector<uint64_t>{0});
  const auto& disk = static_cast<CMemorySectorIo&>(io->Inner()).Data();
  std::vector<uint8_t> expected(512, 0);
  // The fixed time 1700000000 is 0x6553F100, stored as 00 F1 53 65. The rest of the sector is zero
  // up to the signature, so the old boot code must be gone.
  StoreLe32(expected.data() + 440, 1700000000u);
  expected[510] = 0x55;
  expected[511] = 0xAA;
  EXPECT_EQ(std::vector<uint8_t>(disk.begin(), disk.begin() + 512), expected);
  EXPECT_NE(log.Events().find("Drive 4:    0 GBUnpartitioned Drive\n"), std::string::npos);
}

TEST_F(PhysicalProbe, UninitialisedDiskThatCannotBeWritten) {
  CFaultSectorIo* io = Attach(std::vector<uint8_t>(4 << 20, 0));
  io->AddBadWriteSector(0);
  prompt.Answer(IdYes);
  // The probe still returns 2 because it does not write. The bad sector shows only when
  // InitialiseDisk runs.
  EXPECT_EQ(drive.ProbeDrive(true), 2);
  EXPECT_FALSE(drive.InitialiseDisk());
  EXPECT_NE(log.Events().find("Could not write drive (Input/output error (5))\n"), std::string::npos);
}

TEST_F(PhysicalProbe, FailedQueriesAreErrors) {
  Attach({});
  EXPECT_EQ(drive.ProbeDrive(true), -1);
  EXPECT_NE(log.Events().find("Could not get size of drive 4 ("), std::string::npos);
  CFaultSectorIo* io = Attach(SmallVolume());
  // An unreadable sector 0 is an error on a physical drive, while the same fault on an image gives
  // 0.
  io->AddBadReadSector(0);
  EXPECT_EQ(drive.ProbeDrive(true), -1);
  EXPECT_NE(log.Events().find("Could not get partiton info drive 4 (Input/output error (5))\n"), std::string::npos);
  CXtvDrive closed;
  EXPECT_EQ(closed.ProbeDrive(true), -1);
}

std::vector<uint8_t> DamagedVolume(bool keepRootSignature) {
  std::vector<uint8_t> disk = SmallVolume();
  memset(disk.data() + kBoot, 0xCC, 512);  // boot sector overwritten
  // Sector 167 is the start of cluster 3, where the root directory lies: cluster 2 starts at 103
  // and takes 64 sectors. Clearing it removes the signature that the repair offer depends on.
  if (!keepRootSignature) memset(disk.data() + 167 * 512, 0, 512);
  return disk;
}

TEST_F(PhysicalProbe, InvalidBootSectorWithoutOfferRepairReadsNoFurther) {
  CFaultSectorIo* io = Attach(DamagedVolume(true));
  EXPECT_EQ(drive.ProbeDrive(false), -1);
  // Without the offer, the probe must stop at the bad boot sector and not go on to the root
  // directory.
  EXPECT_FALSE(Read(io, 167));
  EXPECT_EQ(prompt.Count(), 0u);
  EXPECT_EQ(log.Events().find("BPB is invalid"), std::string::npos);
}

TEST_F(PhysicalProbe, RepairNeedsTheRootSignature) {
  CFaultSectorIo* io = Attach(DamagedVolume(false));
  EXPECT_EQ(drive.ProbeDrive(true), -1);
  EXPECT_TRUE(Read(io, 167));
  ExpectLinesInOrder(log.Events(), {"BPB missing boot signature!\n",
                                    "BPB is invalid - Checking root directory signature...\n",
                                    "XTV_STR_DSK signature missing\n"});
  EXPECT_EQ(prompt.Count(), 0u);
  EXPECT_TRUE(Writes(io).empty());
}

TEST_F(PhysicalProbe, RepairAnsweredNoWritesNothing) {
  CFaultSectorIo* io = Attach(DamagedVolume(true));
  prompt.Answer(IdNo);
  EXPECT_EQ(drive.ProbeDrive(true), -1);
  ASSERT_EQ(prompt.Count(), 1u);
  EXPECT_EQ(prompt.Boxes()[0].text, kRepairText);
  EXPECT_EQ(prompt.Boxes()[0].style, Mb::YesNo | Mb::IconExclamation | Mb::DefButton2);
  EXPECT_TRUE(Writes(io).empty());
}

TEST_F(PhysicalProbe, RepairThatCannotLockTheDiskWritesNothing) {
  // A memory disk has no device node to hold exclusively, so the lock fails.
  CFaultSectorIo* io = Attach(DamagedVolume(true));
  prompt.Answer(IdYes);
  EXPECT_EQ(drive.ProbeDrive(true), -1);
  // The first box is the repair question and the second reports the failure. The lock comes before
  // any write, so a failed lock leaves the disk unchanged.
  ASSERT_EQ(prompt.Count(), 2u);
  EXPECT_EQ(prompt.Boxes()[1].text, "XTVFS boot record repair failed!");
  EXPECT_EQ(prompt.Boxes()[1].style, Mb::Ok | Mb::IconExclamation);
  EXPECT_NE(log.Events().find("Error locking and dismounting volume\n"), std::string::npos);
  EXPECT_TRUE(Writes(io).empty());
}

}  // namespace
