// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: on a real disk with a bad sector, its neighbours are lost too (page-sized reads) or the
// prompts name the wrong sector.
#include "job/Job.h"
#include "xtvfs/XtvDrive.h"

#include "FaultDisk.h"
#include "ScriptedPrompt.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Drives a CXtvDrive on a FaultDisk whose chosen sectors fail, and checks the bytes, the returned
// counts and the prompts. The answer to a failure is queued in ScriptedPrompt before the call that
// meets it. Numbered fills sector s with 0x40 + s, so a single byte tells which sector it came
// from. The backing file is accessed directly to prepare or inspect the disk behind the faults.
std::vector<uint8_t> Numbered(uint32_t sectors) {
  std::vector<uint8_t> data(sectors * kSectorSize);
  for (uint32_t s = 0; s < sectors; ++s) memset(&data[s * kSectorSize], 0x40 + static_cast<int>(s), kSectorSize);
  return data;
}

TEST(FailingDisk, OneBadSectorCostsOnlyItself) {
  FaultDisk disk(1 << 20, {});
  if (!disk.ok()) GTEST_SKIP() << disk.skipReason();
  std::vector<uint8_t> data = Numbered(16);
  ASSERT_TRUE(WriteFileBytes(disk.backingPath(), 0, data.data(), data.size()));
  disk.setBadSectors({5});
  ScriptedPrompt prompt;
  prompt.Answer(IdIgnore);
  CXtvDrive drive;
  prompt.Bind(drive);
  ASSERT_TRUE(drive.OpenDevicePath(disk.devicePath(), 0));
  // The 0xEE filling shows that the zeros expected for sector 5 were put there by the read, not
  // left over.
  std::vector<uint8_t> buffer(8 * kSectorSize, 0xEE);
  EXPECT_EQ(drive.ReadFsSectors(0, 8, buffer.data()), 4096u);
  ASSERT_EQ(prompt.Count(), 1u);
  EXPECT_NE(prompt.Boxes()[0].text.find("at LBA 00000005"), std::string::npos) << prompt.Boxes()[0].text;
  for (uint32_t s = 0; s < 8; ++s) {
    uint8_t expected = s == 5 ? 0 : static_cast<uint8_t>(0x40 + s);
    EXPECT_EQ(buffer[s * kSectorSize], expected) << s;
    // The last byte is checked too, so a sector that is only partly filled fails.
    EXPECT_EQ(buffer[s * kSectorSize + 511], expected) << s;
  }

  // A video read answered "No" zero-fills that sector; once the disk recovers a retry reads it.
  prompt.Answer(IdNo);
  // LBA 4 lands at the start of the buffer (0x40 + 4 = 0x44) and the bad LBA 5 at offset 512, and
  // both count towards the 1024 bytes.
  EXPECT_EQ(drive.ReadVideoSectors(4, 2, buffer.data()), 1024u);
  EXPECT_EQ(buffer[0], 0x44);
  EXPECT_EQ(buffer[kSectorSize], 0);
  // The hook clears the fault while the box is up, after the failed read and before the retry.
  prompt.OnShow([&](const CMessageBoxDialog&) { disk.setBadSectors({}); });
  EXPECT_EQ(drive.ReadFsSectors(5, 1, buffer.data()), 512u);  // default Retry
  EXPECT_EQ(buffer[0], 0x45);
  EXPECT_EQ(prompt.Count(), 3u);
}

TEST(FailingDisk, WriteErrorIsPromptedAndIgnored) {
  FaultDisk disk(1 << 20, {});
  if (!disk.ok()) GTEST_SKIP() << disk.skipReason();
  disk.setBadWriteSectors({9});
  ScriptedPrompt prompt;
  prompt.Answer(IdIgnore);
  CXtvDrive drive;
  prompt.Bind(drive);
  ASSERT_TRUE(drive.OpenDevicePath(disk.devicePath(), 0));
  std::vector<uint8_t> data = Numbered(4);
  // Source sector 1 goes to the bad LBA 9, so its 0x41 bytes are dropped, yet the ignored sector
  // still counts in the 2048 bytes.
  EXPECT_EQ(drive.WriteFsSectors(8, 4, data.data()), 2048u);
  ASSERT_TRUE(drive.Flush());
  ASSERT_EQ(prompt.Count(), 1u);
  EXPECT_NE(prompt.Boxes()[0].text.find("File system write error Input/output error (5) at LBA 00000009"),
            std::string::npos);
  std::vector<uint8_t> onDisk = ReadFileBytes(disk.backingPath(), 8 * kSectorSize, 4 * kSectorSize);
  EXPECT_EQ(onDisk[0], 0x40);
  EXPECT_EQ(onDisk[kSectorSize], 0);  // never written
  EXPECT_EQ(onDisk[2 * kSectorSize], 0x42);
}

}  // namespace
