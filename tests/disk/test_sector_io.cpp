// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: transfers split wrongly, a bad sector costs more than itself, an abort or a "No to all"
// is ignored, or a failure is reported as data.
#include "job/Job.h"
#include "app/RunLog.h"
#include "xtvfs/XtvDrive.h"

#include "DiskTestHelpers.h"
#include "ScriptedPrompt.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Drives CXtvDrive's raw, file system and video transfers over a disk held in memory, behind a
// layer that fails chosen sectors and records the transfers that reach it. A typical test binds a
// scripted prompt to the drive, attaches the disk, numbers its sectors, marks some bad, then
// checks the byte count returned, the buffer and the boxes shown. Answers are queued before the
// transfer that needs them, since the box comes up inside that call. A transfer returns the full
// byte count even when a bad sector was skipped by answer, and 0 when it failed or was aborted.
// The last two tests also open real paths.
class SectorIo : public ::testing::Test {
 protected:
  // Fills every sector with its own number so misplaced data shows.
  void Pattern(CFaultSectorIo* io, uint32_t sectors) {
    // Goes to the memory under the fault layer, so filling the disk adds nothing to Transfers()
    // and meets no bad sector.
    auto& data = MemoryOf(io).Data();
    // Every 4-byte word of sector s holds s, so a sector's first word is enough to tell where it
    // came from. The count must not exceed the sectors the disk was attached with.
    for (uint32_t s = 0; s < sectors; ++s)
      for (uint32_t i = 0; i < kSectorSize; i += 4) memcpy(&data[s * kSectorSize + i], &s, 4);
  }
  // The index counts sectors from the start of the buffer, not of the disk: after a read from LBA
  // 100, index 0 is expected to give 100.
  static uint32_t SectorTag(const std::vector<uint8_t>& buffer, uint32_t index) {
    uint32_t tag;
    memcpy(&tag, &buffer[index * kSectorSize], 4);
    return tag;
  }
  static bool AllZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (p[i]) return false;
    return true;
  }
};

TEST_F(SectorIo, LargeReadIsIssuedInPiecesOf24064Sectors) {
  CXtvDrive drive;
  CFaultSectorIo* io = AttachFaultyMemoryDisk(drive, 60000);
  Pattern(io, 60000);
  std::vector<uint8_t> buffer(50000 * kSectorSize);
  // 50000 sectors split as 24064 + 24064 + 1872. The tag of the last sector, 100 + 49999 = 50099,
  // also shows that the third piece went to the right place in the buffer.
  EXPECT_EQ(drive.R_LBA(100, 50000, buffer.data()), 50000u * kSectorSize);
  auto transfers = io->Transfers();
  ASSERT_EQ(transfers.size(), 3u);
  EXPECT_EQ(transfers[0].lba, 100u);
  EXPECT_EQ(transfers[0].sectors, 24064u);
  EXPECT_EQ(transfers[1].lba, 100u + 24064);
  EXPECT_EQ(transfers[1].sectors, 24064u);
  EXPECT_EQ(transfers[2].sectors, 1872u);
  EXPECT_EQ(SectorTag(buffer, 0), 100u);
  EXPECT_EQ(SectorTag(buffer, 49999), 50099u);
}

TEST_F(SectorIo, TableIsAssembledFromTheSecondCopyAroundABadSector) {
  ScriptedPrompt prompt;
  CXtvDrive drive;
  prompt.Bind(drive);
  CFaultSectorIo* io = AttachFaultyMemoryDisk(drive, 200);
  Pattern(io, 200);
  // Copy 1 is sectors 10..19, copy 2 is 110..119; each has one bad sector.
  io->AddBadReadSector(13);
  io->AddBadReadSector(117);
  std::vector<uint8_t> buffer(10 * kSectorSize);
  // Reads 10 sectors at LBA 10 from 2 copies that lie 100 sectors apart. The copies of a sector
  // carry different tags here (12 and 112, say), so each tag tells which copy supplied it.
  EXPECT_EQ(drive.ReadFatCopies(10, 10, 2, 100, buffer.data()), 10u * kSectorSize);
  // Halved: sectors 10..14 fail in copy 1 and come whole from copy 2; 15..19 read from copy 1.
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(SectorTag(buffer, i), i < 5 ? 110 + i : 10 + i) << i;
  // Bad sectors that another copy can make up for are handled without asking the user.
  EXPECT_EQ(prompt.Count(), 0u);
  // A whole copy that reads is taken as it is.
  io->ClearFaults();
  io->AddBadReadSector(13);
  EXPECT_EQ(drive.ReadFatCopies(10, 10, 2, 100, buffer.data()), 10u * kSectorSize);
  // Sector 10 itself reads well in copy 1, yet the tag is 110: once copy 1 fails as a whole and
  // copy 2 reads as a whole, all of it comes from copy 2.
  EXPECT_EQ(SectorTag(buffer, 0), 110u);
  EXPECT_EQ(drive.ReadFatCopies(10, 0, 2, 100, buffer.data()), 0u);  // a count of 0 reads nothing

  io->AddBadReadSector(113);  // sector 3 is bad in both copies
  // Sector 13 is still bad from above, so index 3 has no good copy left. The whole read then
  // returns 0 rather than a table with a gap.
  EXPECT_EQ(drive.ReadFatCopies(10, 10, 2, 100, buffer.data()), 0u);
}

TEST_F(SectorIo, FileSystemReadIgnoresOneBadSectorAmongEight) {
  TempDir dir;
  OpenRunLogIn(dir.path());
  ScriptedPrompt prompt;
  prompt.Answer(IdIgnore);
  CXtvDrive drive;
  prompt.Bind(drive);
  CFaultSectorIo* io = AttachFaultyMemoryDisk(drive, 64);
  Pattern(io, 64);
  io->AddBadReadSector(0x25);
  // The 0xEE filling makes sure that the zeros found later at index 5 (0x25 - 0x20) were put there
  // by the read.
  std::vector<uint8_t> buffer(8 * kSectorSize, 0xEE);
  // The ignored sector counts as read: 8 * 512 = 4096 bytes, not 3584.
  EXPECT_EQ(drive.ReadFsSectors(0x20, 8, buffer.data()), 4096u);
  for (uint32_t i = 0; i < 8; ++i)
    if (i != 5) {
      EXPECT_EQ(SectorTag(buffer, i), 0x20 + i);
    }
  EXPECT_TRUE(AllZero(&buffer[5 * kSectorSize], kSectorSize));
  ASSERT_EQ(prompt.Count(), 1u);
  auto box = prompt.Boxes()[0];
  EXPECT_EQ(box.caption, "File System Read Error");
  EXPECT_EQ(box.text,
            "File system read error Input/output error (5) at LBA 00000025\n\nIgnoring this error is definitely not "
            "recommended -\nThe destination file system will probably be corrupt as a result!\n\nDo you want to retry?");
  EXPECT_EQ(box.defaultButton, IdRetry);
  EXPECT_EQ(box.timeoutSeconds, 10);
  // Close the log before its file is read back, so that the text checked is complete.
  CloseRunLog();
  std::string log = ReadWholeFile(dir.file("Zarmo.log"));
  EXPECT_NE(log.find("     R_LBA lba=00000020 len=00000008\n"), std::string::npos);
  EXPECT_NE(log.find("Could not read drive (Input/output error (5))\n"), std::string::npos);
}

TEST_F(SectorIo, UnansweredPromptRetriesUntilTheSectorReads) {
  ScriptedPrompt prompt;  // no answers: every box takes its default, Retry
  CXtvDrive drive;
  prompt.Bind(drive);
  CFaultSectorIo* io = AttachFaultyMemoryDisk(drive, 16);
  Pattern(io, 16);
  io->AddBadReadSector(3, 3);  // fails three times, then reads
  std::vector<uint8_t> buffer(kSectorSize);
  EXPECT_EQ(drive.ReadFsSectors(3, 1, buffer.data()), kSectorSize);
  EXPECT_EQ(SectorTag(buffer, 0), 3u);
  EXPECT_EQ(prompt.Count(), 3u);  // the first read and two retries failed; the third retry read
}

TEST_F(SectorIo, AbortAnswerAndAbortRequestReturnZeroWithoutAsking) {
  ScriptedPrompt prompt;
  prompt.Answer(IdAbort);
  CXtvDrive drive;
  prompt.Bind(drive);
  CFaultSectorIo* io = AttachFaultyMemoryDisk(drive, 64);
  io->AddBadReadSector(2);
  io->AddBadWriteSector(40);
  io->AddBadReadSector(50);
  std::vector<uint8_t> buffer(8 * kSectorSize);
  // Sectors 0 and 1 are good, but an abort at sector 2 makes the whole transfer return 0, not the
  // part read so far.
  EXPECT_EQ(drive.ReadFsSectors(0, 8, buffer.data()), 0u);
  EXPECT_TRUE(prompt.Job().StopRequested());
  EXPECT_EQ(prompt.Count(), 1u);
  // From now on every failing transfer of either family returns 0 at once.
  EXPECT_EQ(drive.WriteFsSectors(40, 1, buffer.data()), 0u);
  // Bad sector 50 lies inside 48..55. Sector 40 is bad for writes only, which is what the two
  // write calls run into.
  EXPECT_EQ(drive.ReadVideoSectors(48, 8, buffer.data()), 0u);
  EXPECT_EQ(drive.WriteVideoSectors(40, 1, buffer.data()), 0u);
  EXPECT_EQ(prompt.Count(), 1u);
  // A transfer that works still works.
  EXPECT_EQ(drive.ReadFsSectors(8, 8, buffer.data()), 4096u);
}

TEST_F(SectorIo, WriteIgnoreLeavesTheSectorAsItWas) {
  ScriptedPrompt prompt;
  prompt.Answer(IdIgnore);
  CXtvDrive drive;
  prompt.Bind(drive);
  CFaultSectorIo* io = AttachFaultyMemoryDisk(drive, 16);
  Pattern(io, 16);
  io->AddBadWriteSector(6);
  std::vector<uint8_t> ones(4 * kSectorSize, 0x11);
  // The ignored sector counts as written, so the result is 4 * 512 = 2048. The sectors on both
  // sides of it must still reach the disk.
  EXPECT_EQ(drive.WriteFsSectors(4, 4, ones.data()), 4096u / 2);
  std::vector<uint8_t> back(4 * kSectorSize);
  // Sector 6 fails writes only, so a plain read can show what it holds.
  ASSERT_EQ(drive.R_LBA(4, 4, back.data()), 2048u);
  EXPECT_EQ(back[0], 0x11);
  EXPECT_EQ(SectorTag(back, 2), 6u);  // untouched
  EXPECT_EQ(back[3 * kSectorSize], 0x11);
  ASSERT_EQ(prompt.Count(), 1u);
  EXPECT_EQ(prompt.Boxes()[0].caption, "File System Write Error");
  EXPECT_NE(prompt.Boxes()[0].text.find("definately"), std::string::npos);
}

TEST_F(SectorIo, VideoNoToAllLastsForTheRestOfTheJobOnly) {
  ScriptedPrompt prompt;
  prompt.Answer(IdNoToAll);
  CXtvDrive drive;
  prompt.Bind(drive);
  CFaultSectorIo* io = AttachFaultyMemoryDisk(drive, 64);
  Pattern(io, 64);
  io->AddBadReadSector(1);
  io->AddBadReadSector(9);
  std::vector<uint8_t> buffer(4 * kSectorSize, 0xEE);
  EXPECT_EQ(drive.ReadVideoSectors(0, 4, buffer.data()), 2048u);
  EXPECT_TRUE(AllZero(&buffer[kSectorSize], kSectorSize));
  // Sector 9 is bad and falls at index 1 of 8..11. The standing answer from the first box covers
  // it, so the count of boxes stays at 1.
  EXPECT_EQ(drive.ReadVideoSectors(8, 4, buffer.data()), 2048u);  // zero-filled without asking
  EXPECT_TRUE(AllZero(&buffer[kSectorSize], kSectorSize));
  EXPECT_EQ(SectorTag(buffer, 2), 10u);
  ASSERT_EQ(prompt.Count(), 1u);
  auto box = prompt.Boxes()[0];
  EXPECT_EQ(box.caption, "Video Cluster Read Error");
  EXPECT_EQ(box.text, "Video read error Input/output error (5) at LBA 00000001\n\nDo you want to retry?");
  EXPECT_EQ(box.style, 0x08000034u);
  // The standing answer belongs to video reads alone: a video write error in the same job would
  // still have none.
  EXPECT_EQ(prompt.Job().Prompts().StandingAnswer(PromptId::VideoWriteError), 0);

  CJob next("Copy", prompt.Prompts());  // the next job asks again
  // The drive is released from the old job before it is bound to the next. The same scripted
  // prompt still counts the boxes, so the next one shown is number 2.
  drive.UnbindJob(prompt.Job());
  ASSERT_TRUE(drive.BindJob(next));
  prompt.Answer(IdNo);
  EXPECT_EQ(drive.ReadVideoSectors(8, 4, buffer.data()), 2048u);
  EXPECT_EQ(prompt.Count(), 2u);
  prompt.Answer(IdNo);  // "No" is for that one sector
  // The same sector is read again in the same job and asks again, because a plain "No" leaves no
  // standing answer.
  EXPECT_EQ(drive.ReadVideoSectors(8, 4, buffer.data()), 2048u);
  EXPECT_EQ(prompt.Count(), 3u);
}

TEST_F(SectorIo, VideoWriteNoSkipsWithoutWriting) {
  ScriptedPrompt prompt;
  prompt.Answer(IdNo);
  CXtvDrive drive;
  prompt.Bind(drive);
  CFaultSectorIo* io = AttachFaultyMemoryDisk(drive, 16);
  io->AddBadWriteSector(2);
  std::vector<uint8_t> ones(2 * kSectorSize, 0x11);
  // Both sectors count in the result, 2 * 512 = 1024, though only sector 3 is stored.
  EXPECT_EQ(drive.WriteVideoSectors(2, 2, ones.data()), 1024u);
  // The disk was not numbered in this test, so a 0 here means that sector 2 was never written.
  EXPECT_EQ(MemoryOf(io).Data()[2 * kSectorSize], 0);
  EXPECT_EQ(MemoryOf(io).Data()[3 * kSectorSize], 0x11);
  EXPECT_EQ(prompt.Boxes()[0].caption, "Video Cluster Write Error");
}

TEST_F(SectorIo, ClusterFormsAddressTheirRegions) {
  CXtvDrive drive;
  CFaultSectorIo* io = AttachFaultyMemoryDisk(drive, 20000);
  // The region starts are set by hand; no volume is read from the disk.
  drive.volume.lbaData = 1000;
  drive.volume.lbaVideo = 5000;
  std::vector<uint8_t> buffer(2 * 3008 * kSectorSize);
  // File clusters are numbered from 2 and hold 64 sectors: cluster 4 starts at 1000 + (4 - 2) * 64
  // = 1128, and two of them make 128 sectors.
  EXPECT_EQ(drive.ReadFileClusters(4, 2, buffer.data()), 128u * kSectorSize);
  // Video clusters are numbered from 2 as well, with 3008 sectors each: cluster 3 starts at 5000 +
  // 3008 = 8008. The 6016 sectors fit in one piece of at most 24064, hence a single transfer.
  EXPECT_EQ(drive.ReadVideoClusters(3, 2, buffer.data()), 2u * 3008 * kSectorSize);
  auto t = io->Transfers();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].lba, 1000u + 2 * 64);
  EXPECT_EQ(t[0].sectors, 128u);
  EXPECT_EQ(t[1].lba, 5000u + 3008);
  EXPECT_EQ(t[1].sectors, 6016u);
}

TEST_F(SectorIo, FullDiskAsksOnceAndAbortsTheJob) {
  ScriptedPrompt prompt;
  CXtvDrive drive;
  prompt.Bind(drive);
  CFaultSectorIo* io = AttachFaultyMemoryDisk(drive, 64);
  // The -1 keeps the sector failing on every attempt, so the later write to it fails too.
  io->AddBadWriteSector(10, -1, ENOSPC);
  std::vector<uint8_t> buffer(16 * kSectorSize);
  EXPECT_EQ(drive.WriteFsSectors(0, 16, buffer.data()), 0u);
  EXPECT_TRUE(prompt.Job().StopRequested());
  EXPECT_NE(prompt.Job().StopReason().find("Destination disk is full"), std::string::npos);
  ASSERT_EQ(prompt.Count(), 1u);
  EXPECT_EQ(prompt.Boxes()[0].text, "Destination disk is full");
  // Only the icon bits of the style are compared; the other bits are left open.
  EXPECT_EQ(prompt.Boxes()[0].style & 0xF0, Mb::IconExclamation);
  // With the job already stopped, another write to the full disk returns 0 without a second box.
  EXPECT_EQ(drive.W_LBA(10, 1, buffer.data()), 0u);
  EXPECT_EQ(prompt.Count(), 1u);
}

TEST_F(SectorIo, ImageReadsPastTheFileEndAsZeros) {
  TempDir dir;
  std::string path = dir.file("short.xtv");
  std::vector<uint8_t> data(3 * kSectorSize + 100, 0x5A);  // ends in the middle of sector 3
  ASSERT_TRUE(WriteFileBytes(path, 0, data.data(), data.size()));
  CXtvDrive drive;
  ASSERT_TRUE(drive.OpenDiskFile(path));
  std::vector<uint8_t> buffer(4 * kSectorSize, 0xEE);
  std::vector<uint8_t> previous(8 * kSectorSize, 0x77);
  ASSERT_EQ(drive.R_LBA(0, 8, previous.data()), 8u * kSectorSize);  // leaves nothing stale behind
  // Sectors 2..5: index 0 is whole, index 1 has the file's last 100 bytes, and everything after
  // them, 3 * 512 - 100 = 1436 bytes, must be zero. The count returned is still the full four
  // sectors.
  EXPECT_EQ(drive.R_LBA(2, 4, buffer.data()), 4u * kSectorSize);
  EXPECT_EQ(buffer[0], 0x5A);
  EXPECT_EQ(buffer[kSectorSize + 99], 0x5A);
  EXPECT_TRUE(AllZero(&buffer[kSectorSize + 100], 3 * kSectorSize - 100));
  EXPECT_TRUE(AllZero(&previous[4 * kSectorSize], 4 * kSectorSize));
}

TEST_F(SectorIo, BadInputFailsCleanly) {
  TempDir dir;
  CXtvDrive drive;
  EXPECT_FALSE(drive.OpenDiskFile(dir.file("missing.xtv")));
  EXPECT_EQ(drive.LastError(), ENOENT);
  EXPECT_FALSE(drive.OpenDiskFile(dir.path()));
  EXPECT_EQ(drive.LastError(), EISDIR);
  EXPECT_FALSE(drive.OpenDevicePath("/dev/does-not-exist", 3));
  EXPECT_FALSE(drive.OpenPhysicalDrive(9999));
  // None of the failed opens may leave the drive half open, or the transfers below would not be
  // refused as on a closed drive.
  EXPECT_FALSE(drive.IsOpen());
  std::vector<uint8_t> buffer(kSectorSize);
  EXPECT_EQ(drive.R_LBA(0, 1, buffer.data()), 0u);  // closed
  EXPECT_EQ(drive.W_LBA(0, 1, buffer.data()), 0u);

  // A sector beyond the disk is refused, on a device and on an image whose size is known.
  CFaultSectorIo* io = AttachFaultyMemoryDisk(drive, 100, true, 0);
  EXPECT_EQ(drive.volume.diskSize, 100u);
  EXPECT_EQ(drive.R_LBA(99, 1, buffer.data()), kSectorSize);
  EXPECT_EQ(drive.R_LBA(100, 1, buffer.data()), 0u);
  // The end of this range, 0xFFFFFFFF + 2, wraps round to 1 in 32 bits, so a check on a 32-bit sum
  // would take it for a range inside the disk.
  EXPECT_EQ(drive.R_LBA(0xFFFFFFFF, 2, buffer.data()), 0u);
  EXPECT_EQ(drive.LastError(), ENXIO);
  // Only the read of sector 99 reached the disk: ranges past the end are refused before any
  // transfer is issued.
  EXPECT_TRUE(io->Transfers().size() == 1u);
}

}  // namespace
