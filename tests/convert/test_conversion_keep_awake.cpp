// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the drive conversion lets the computer sleep while it rewrites the box's files, or keeps it
// awake after it ends, whether it succeeds, fails to lock the drive or is aborted.
#include "FakeLogind.h"
#include "LogCapture.h"
#include "MemoryVolume.h"
#include "PlannerImage.h"
#include "ScriptedPrompt.h"
#include "job/Job.h"
#include "convert/DriveConversion.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs a hook after each file chain the job writes.
class CWatchedVolume : public CMemoryVolume {
 public:
  CWatchedVolume() { Drive().driveNumber = -1; }  // an image: no lock needed
  uint32_t W_FFatChain(uint32_t first, const void* buffer, uint32_t count) override {
    uint32_t result = CMemoryVolume::W_FFatChain(first, buffer, count);
    if (afterWrite) afterWrite();
    return result;
  }
  std::function<void()> afterWrite;
};

}  // namespace

TEST(ConversionKeepAwake, InhibitorIsHeldWhileFilesAreWrittenAndReleasedHoweverTheJobEnds) {
  CPrivateBus bus;
  if (!bus.ok()) GTEST_SKIP() << bus.error();
  CSystemBusOverride system(bus.address());
  CFakeLogind logind(bus.address());
  ASSERT_TRUE(logind.ok()) << logind.error();
  struct Case {
    const char* name;
    bool lockFails, abortAfterFirstFile;
    ConvertOutcome expected;
  } cases[] = {{"success", false, false, ConvertOutcome::Success},
               {"abort", false, true, ConvertOutcome::Aborted},
               {"lock failure", true, false, ConvertOutcome::LockFailed}};
  size_t requests = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    ScriptedPrompt prompt;
    CWatchedVolume volume;
    const std::vector<uint8_t> extent = fixture::MakeExtentFile({{0x100, 0x20000}, {0x2000, 0x30000}}, false);
    volume.AddRootEntry(CMemoryVolume::Entry("A       EXT", 0x20, volume.AddFile(extent), uint32_t(extent.size())));
    volume.AddRootEntry(CMemoryVolume::Entry("B       EXT", 0x20, volume.AddFile(extent), uint32_t(extent.size())));
    if (c.lockFails) volume.Drive().driveNumber = 3;  // a physical drive that is not open
    std::vector<int> heldWhileWriting;
    volume.afterWrite = [&] {
      heldWhileWriting.push_back(logind.HeldCount());
      if (c.abortAfterFirstFile) prompt.Job().RequestStop();
    };
    EXPECT_EQ(ConvertDrive(prompt.Job(), volume), c.expected) << log.Text();
    if (!c.lockFails) {
      ASSERT_FALSE(heldWhileWriting.empty()) << log.Text();
      for (int held : heldWhileWriting) EXPECT_EQ(held, 1);
    }
    EXPECT_TRUE(logind.WaitAllReleased());
    ASSERT_EQ(logind.Requests().size(), ++requests);
    EXPECT_EQ(logind.Requests().back().why, "Converting a recorder disk");
  }
}
