// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the window, asked for the same backup again after it was cancelled half-way, does not
// offer to resume it, asks for the confirmation again behind the offer, or copies everything again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CopyCheck.h"
#include "FaultDisk.h"
#include "FixtureImage.h"
#include "MainWindowFixture.h"
#include "WindowDriver.h"
#include "copy/CopyResume.h"

namespace {

class WindowResumeTest : public MainWindowTest {};

TEST_F(WindowResumeTest, TheSameBackupStartedAgainAfterACancelIsOfferedAndYesResumesIt) {
  FixtureOptions fixture;
  fixture.sizeGb = 0.4;
  fixture.recordings = 6;
  fixture.clustersPerRecording = 3;
  const std::string pristine = m_dir.file("pristine.xtv"), dest = m_dir.file("backup.xtv");
  const FixtureDiskInfo info = WriteFixtureImage(pristine, fixture);
  struct stat st {};
  ASSERT_EQ(stat(pristine.c_str(), &st), 0);
  // The source behind zarmo-faultfs: a read can be held there, and every byte read is counted.
  FaultDisk disk(static_cast<uint64_t>(st.st_size), {}, {.loopDevice = false});
  if (!disk.ok()) GTEST_SKIP() << disk.skipReason();
  ASSERT_EQ(RunCommand("cp --sparse=always '" + pristine + "' '" + disk.backingPath() + "'"), 0);
  uint64_t lbaVideo = 0;
  {
    CXtvDrive drive;
    ASSERT_TRUE(OpenForCheck(drive, pristine));
    lbaVideo = drive.volume.lbaVideo;
  }
  Open();
  // The offer is answered with its default button: Yes.
  CBoxAnswerer answerer([](const QString& text) -> int {
    if (text == "Abort Copy: Are you sure?") return IdYes;
    if (text.startsWith("An unfinished copy of this disk to ")) return 0;
    return ConfirmCopy(text);
  });
  StartWith(disk.diskFile());
  // The rescan at a job's end drops the source: each job after the first chooses it again.
  auto chooseSource = [&] {
    m_window->ChooseSourceImage(disk.diskFile());
    return WaitUntil([&] { return m_window->Grid().Rows() > 1 && m_window->Session().Source(); });
  };
  // A whole backup first, for its bytes read and its image.
  const std::string full = m_dir.file("full.xtv");
  int64_t before = disk.bytesRead();
  m_window->ChooseDestinationImage(full);
  QTest::mouseClick(StartButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitForJobEnd());
  const int64_t fullReads = disk.bytesRead() - before;
  ASSERT_EQ(access(full.c_str(), F_OK), 0) << Status()->text().toStdString();

  // Cancelled while the fourth recording's first read is held: three of six are written.
  disk.setHeldSectors({static_cast<uint32_t>(StreamSectorLba(info, lbaVideo, info.recordings[3], 0, 0))});
  ASSERT_TRUE(chooseSource());
  m_window->ChooseDestinationImage(dest);
  QTest::mouseClick(StartButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return disk.heldReads() >= 1; }, 60000)) << Status()->text().toStdString();
  QTest::mouseClick(StartButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([&] { return answerer.Saw("Abort Copy: Are you sure?"); }));
  disk.setHeldSectors({});
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_EQ(Status()->text(), "Copy aborted.");
  CopyJournal journal;
  std::string damage;
  ASSERT_EQ(ReadCopyJournal(ImageCopyJournalPath(dest), &journal, &damage), 1) << damage;
  const std::string percent = std::to_string(journal.PercentDone());
  EXPECT_NEAR(journal.PercentDone(), 50, 8);

  // The same destination chosen and started again: the offer, and after its default Yes nothing
  // more is asked.
  const qsizetype boxesBefore = answerer.Texts().size();
  ASSERT_TRUE(chooseSource());
  before = disk.bytesRead();
  m_window->ChooseDestinationImage(dest);
  QTest::mouseClick(StartButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitForJobEnd());
  const QStringList asked = answerer.Texts().mid(boxesBefore);
  ASSERT_GE(asked.size(), 2) << answerer.Texts().join("\n|\n").toStdString();
  EXPECT_EQ(asked[0].toStdString(), "An unfinished copy of this disk to " + dest + " was found (" + percent +
                                        " % done, under a minute ago). Resume it?");
  // The summary follows at once, and says where the copy went on.
  EXPECT_EQ(asked.size(), 2) << asked.join("\n|\n").toStdString();
  EXPECT_TRUE(asked.last().contains(QString::fromStdString("Resumed at " + percent + " %: ")))
      << asked.last().toStdString();
  // Only what was not written before was read, and the image is the whole backup's.
  EXPECT_LE(disk.bytesRead() - before, fullReads * 6 / 10) << fullReads;
  EXPECT_EQ(HashFile(dest), HashFile(full));
  CXtvDrive source, backup;
  ASSERT_TRUE(OpenForCheck(source, pristine));
  ASSERT_TRUE(OpenForCheck(backup, dest));
  ExpectCopyOf(source, backup, info, {});
  EXPECT_NE(access(ImageCopyJournalPath(dest).c_str(), F_OK), 0);
}

}  // namespace
