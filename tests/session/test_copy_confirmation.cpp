// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the question before a job hides what it will overwrite: calls a backup or a restore
// "copying", names neither disk, does not say that the destination is replaced, miscounts the
// recordings left out, or gives the size of something else.
#include <gtest/gtest.h>

#include <fstream>

#include "FixtureImage.h"
#include "ScriptedPrompt.h"
#include "TestFiles.h"
#include "session/CopyConfirmation.h"
#include "session/Session.h"
#include "xtvfs/XtvDrive.h"

namespace {

// Checks the question asked before a job starts, first as plain text and then through a real
// session. The first test feeds hand-made facts to CopyConfirmText and compares whole texts. The
// second opens a fixture image, unmarks one recording, creates a destination and compares the
// session's facts with values worked out from the fixture. It then cancels the box and looks at
// the file on disk, so the source must be scanned and the destination sized before the facts are
// read.
TEST(CopyConfirmation, SaysWhatIsReadWhatIsReplacedAndWhatIsKept) {
  // The kind selects the wording: a backup goes into an image file and gives an image size, while
  // a restore or copy goes onto a disk and gives a partition size. A disk is always said to be
  // replaced, an image file only with replacesFile. Sizes use decimal units and three digits, so
  // 499999997952 reads 500 GB and 999 stays 999 B.
  struct Case {
    CopyConfirmFacts facts;
    const char* text;
  } cases[] = {
      {{.kind = "Backup", .source = "/dev/sdb, ST3160815A, 160 GB, USB 2.0", .destination = "/home/u/box.xtv",
        .destinationPath = "/home/u/box.xtv", .kept = 5, .leftOut = 1, .keptBytes = 2310000000,
        .partitionBytes = 2500000000},
       "You are about to back up the recorder disk /dev/sdb, ST3160815A, 160 GB, USB 2.0\n"
       "into the new image file /home/u/box.xtv.\n\n"
       "Recordings: 5 kept (2.31 GB), 1 left out.\nImage size: 2.50 GB.\n\n"
       "Press OK to begin, or Cancel to stop without writing anything."},
      {{.kind = "Backup", .source = "/dev/sdb, 160 GB", .destination = "/home/u/box.xtv",
        .destinationPath = "/home/u/box.xtv", .replacesFile = true, .kept = 6, .leftOut = 0, .keptBytes = 999,
        .partitionBytes = 1000000000},
       "You are about to back up the recorder disk /dev/sdb, 160 GB\n"
       "into the new image file /home/u/box.xtv.\n"
       "The file /home/u/box.xtv that exists now will be replaced when the backup succeeds.\n\n"
       "Recordings: 6 kept (999 B), 0 left out.\nImage size: 1.00 GB.\n\n"
       "Press OK to begin, or Cancel to stop without writing anything."},
      {{.kind = "Restore", .source = "/home/u/box.xtv",
        .destination = "/dev/sdc, WDC WD5000AAKX, 500 GB, serial ending 4821, USB 2.0", .destinationPath = "/dev/sdc",
        .kept = 4, .leftOut = 2, .keptBytes = 46900000, .partitionBytes = 499999997952},
       "You are about to restore the backup image /home/u/box.xtv\n"
       "onto the disk /dev/sdc, WDC WD5000AAKX, 500 GB, serial ending 4821, USB 2.0.\n"
       "Everything on /dev/sdc will be replaced.\n\n"
       "Recordings: 4 kept (46.9 MB), 2 left out.\nNew partition: 500 GB.\n\n"
       "Press OK to begin, or Cancel to stop without writing anything."},
      {{.kind = "Copy", .source = "/dev/sdb, ST3160815A, 160 GB", .destination = "/dev/sdc, 320 GB",
        .destinationPath = "/dev/sdc", .kept = 1, .leftOut = 0, .keptBytes = 0, .partitionBytes = 320000000000},
       "You are about to copy the recorder disk /dev/sdb, ST3160815A, 160 GB\n"
       "onto the disk /dev/sdc, 320 GB.\nEverything on /dev/sdc will be replaced.\n\n"
       "Recordings: 1 kept (0 B), 0 left out.\nNew partition: 320 GB.\n\n"
       "Press OK to begin, or Cancel to stop without writing anything."},
  };
  for (const Case& c : cases) EXPECT_EQ(CopyConfirmText(c.facts), c.text) << c.facts.kind;
}

// The facts come from the session's own drives and marks, and the box shows their text.
TEST(CopyConfirmation, TheSessionsBackupNamesItsImageAndTheRecordingLeftOut) {
  TempDir dir;
  FixtureDiskInfo info = WriteFixtureImage(dir.file("source.xtv"), FixtureOptions());
  // The pass without a file has to come first, because both share one directory and the second
  // pass puts the old backup there.
  for (bool exists : {false, true}) {
    SCOPED_TRACE(exists);
    // The temporary stream is closed at the end of this statement, so the old backup is complete
    // on disk before the session meets it.
    if (exists) std::ofstream(dir.file("backup.xtv")) << "an older backup\n";
    ScriptedPrompt prompt;
    // The only answer queued. The later count of one box also shows that opening, scanning and
    // creating the destination asked nothing.
    prompt.Answer(IdCancel);
    CSession session;
    session.SetMessageBoxUi(&prompt);
    session.SetPlatform(static_cast<int>(info.layout->PlatformType), false);
    ASSERT_TRUE(session.OpenSource(dir.file("source.xtv"), AccessRead));
    ASSERT_TRUE(session.ScanSource(false).Ok());
    const RecordingEntry& omitted = (*session.Recordings())[0];
    ASSERT_TRUE(session.SetMarkByDirectory(omitted.directory, false));
    const uint64_t omittedClusters = omitted.videoClusterCount;
    // Creating the destination has to succeed even when the name is taken; the old file is checked
    // at the end.
    ASSERT_EQ(session.CreateDestinationImage(dir.file("backup.xtv"), true), DestinationCheck::Ok);
    ASSERT_EQ(session.Size().startState, 1) << session.Size().status;

    const CopyConfirmFacts f = session.CopyConfirmation();
    EXPECT_EQ(f.kind, "Backup");
    EXPECT_EQ(f.source, dir.file("source.xtv"));
    EXPECT_EQ(f.destination, dir.file("backup.xtv"));
    EXPECT_EQ(f.replacesFile, exists);
    EXPECT_EQ(f.kept, info.recordings.size() - 1);
    EXPECT_EQ(f.leftOut, 1u);
    uint64_t allClusters = 0;
    for (const FixtureRecording& r : info.recordings) allClusters += r.videoClusters.size();
    // With an empty recording left out, the size below would be the same whether or not it was
    // subtracted, and the check would prove nothing.
    ASSERT_GT(omittedClusters, 0u);
    EXPECT_EQ(f.keptBytes, (allClusters - omittedClusters) * info.layout->VideoClusterSectors * 512);
    const CXtvDrive& image = *session.Destination();
    // Widened before the multiplication, since 8388608 sectors of 512 bytes already reach 2^32.
    EXPECT_EQ(f.partitionBytes, uint64_t(image.volume.partitionEnd - image.volume.partitionStart) * 512);

    // Cancel: the job does not start, and the image named is not replaced.
    EXPECT_FALSE(session.ConfirmCopy());
    ASSERT_EQ(prompt.Count(), 1u);
    EXPECT_EQ(prompt.Boxes()[0].id, PromptId::CopyConfirm);
    // Ties the box to the facts checked above, so the user reads the same names and sizes.
    EXPECT_EQ(prompt.Boxes()[0].text, CopyConfirmText(f));
    EXPECT_EQ(prompt.Boxes()[0].defaultButton, IdCancel);
    // The destination is given up before the file is read, so the check covers what the user finds
    // after cancelling.
    session.DropDestination();
    // Works in both passes: the old text must still be there if it was written, and must not
    // appear if it was not.
    EXPECT_EQ(exists, ReadWholeFile(dir.file("backup.xtv")) == "an older backup\n");
  }
}

}  // namespace
