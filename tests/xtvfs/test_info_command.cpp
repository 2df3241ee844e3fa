// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: "zarmo-cli info" reports figures other than the probe's, or exit codes that scripts
// cannot rely on (0 valid volume, 1 anything else, 2 usage).
#include "VolumeTestUtil.h"

#include <gtest/gtest.h>

namespace {

// Runs the built zarmo-cli program through the shell and checks what scripts and people see: exit
// status, standard output and error messages. The tests first create image files with CXtvDrive
// inside an inner block, so the drive object is destroyed before the program opens the same file.
// Cli then runs one command and returns its status and output. The test of error messages builds
// its own command line, because Cli throws standard error away.
struct CliResult {
  int status;
  std::string out;
};

// The log directory is set for this one command, so Zarmo.log lands in the test's own directory.
// The arguments are pasted into the shell line as they are, so paths in them must hold no blanks.
CliResult Cli(const TempDir& logDir, const std::string& args) {
  CliResult r;
  r.status = RunCommand("(ZARMO_LOG_DIR=" + logDir.path() + " " ZARMO_BIN_DIR "/zarmo-cli " + args + " 2>/dev/null)",
                        &r.out);
  return r;
}

TEST(InfoCommand, ReportsTheProbeAndTheLayoutOfAValidVolume) {
  TempDir dir;
  const std::string image = dir.file("example.xtv");
  {
    CXtvDrive d;
    ASSERT_TRUE(d.CreateImageFile(image));
    ASSERT_TRUE(BuildTestVolume(d, 63, 312581808));
  }
  CliResult json = Cli(dir, "info " + image + " --json");
  EXPECT_EQ(json.status, 0);
  // The whole text is compared, so key order, nulls and the final newline are fixed too. The
  // figures hang together: the FFAT starts at 95, two copies of 38,153 sectors follow, and data
  // begins at 95 + 76,306 = 76,401. The disk size is 312,581,808 sectors of 512 bytes.
  EXPECT_EQ(json.out,
            "{\"probe\":1,\"disk_sectors\":312581808,\"partition_start\":63,\"partition_end\":312581808,"
            "\"lba_ffat\":95,\"lba_data\":76401,\"lba_video\":6251633,\"video_end\":312574321,"
            "\"ffat_clusters\":4882803,\"ffat_sectors\":38153,\"vfat_clusters\":101838,\"vfat_sectors\":832,"
            "\"vfat_reserve\":26,\"root_cluster\":28,\"layout\":null,\"byte_order\":null,\"disk\":\"" +
                image + "\",\"disk_bytes\":160041885696}\n");
  // The summary first; the layout values only with --verbose.
  CliResult brief = Cli(dir, "info " + image);
  EXPECT_EQ(brief.status, 0);
  // The same 160,041,885,696 bytes are shown in decimal and in binary units, hence 160 GB and 149
  // GiB.
  EXPECT_EQ(brief.out, "Disk:            " + image +
                           "\nSize:            160 GB (149 GiB)\nPartition:       sectors 63 to 312581808 (160 GB)\n"
                           "Layout:          no layout matches the planner\n");
  CliResult text = Cli(dir, "info " + image + " -v");
  EXPECT_EQ(text.status, 0);
  // A match at position 0 means the verbose text starts with the whole brief text, followed by an
  // empty line.
  EXPECT_EQ(text.out.rfind(brief.out + "\n", 0), 0u) << text.out;
  EXPECT_NE(text.out.find("Probe result:    1 (valid XTVFS volume)\n"), std::string::npos) << text.out;
  // The sector is printed in hex, 0x12a71 being 76,401, while the root cluster below is decimal.
  EXPECT_NE(text.out.find("    LBA data  = 00012a71\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("    Root clus = 28\n"), std::string::npos) << text.out;
  // The volume has no planner: no layout to report.
  EXPECT_NE(text.out.find("Planner:         none usable\n"), std::string::npos) << text.out;
  // Without a planner the line is left out of the text, where the JSON form gives null.
  EXPECT_EQ(text.out.find("Byte order:"), std::string::npos) << text.out;
  // The probe is logged as usual.
  EXPECT_NE(ReadWholeFile(dir.file("Zarmo.log")).find("*** VALID SKY+/XTV DRIVE ***\n"), std::string::npos);
}

TEST(InfoCommand, OtherDisksExitWithOne) {
  TempDir dir;
  const std::string fresh = dir.file("new.xtv"), building = dir.file("building.xtv");
  {
    CXtvDrive d;
    ASSERT_TRUE(d.CreateImageFile(fresh));
    CXtvDrive b;
    ASSERT_TRUE(b.CreateImageFile(building));
    ASSERT_TRUE(BuildTestVolume(b, kSmallStart, kSmallEnd, "", false));  // still type ff
  }
  CliResult r = Cli(dir, "info --json " + fresh);
  EXPECT_EQ(r.status, 1);
  // A new image has probe result 2 and size 0, and the JSON ends without the layout keys of a
  // valid volume.
  EXPECT_EQ(r.out, "{\"probe\":2,\"disk_sectors\":0,\"partition_start\":0,\"partition_end\":0,\"disk\":\"" + fresh +
                       "\",\"disk_bytes\":0}\n");
  r = Cli(dir, "info --json " + building);
  EXPECT_EQ(r.status, 1);
  // The unfinished volume gives probe result 0 and partition bounds of 0, but the disk's size is
  // still known: 30,303 sectors of 512 bytes are 15,515,136 bytes.
  EXPECT_EQ(r.out, "{\"probe\":0,\"disk_sectors\":30303,\"partition_start\":0,\"partition_end\":0,\"disk\":\"" +
                       building + "\",\"disk_bytes\":15515136}\n");
  r = Cli(dir, "info " + building);
  EXPECT_NE(r.out.find("Volume:          an unfinished copy\n"), std::string::npos) << r.out;
  // A file that does not exist is a failure with 1, not a usage error with 2.
  EXPECT_EQ(Cli(dir, "info " + dir.file("missing.xtv")).status, 1);
}

// What is not a recorder disk is named for what it is, on standard error, with exit 1.
TEST(InfoCommand, WhatIsNotARecorderDiskSaysWhatItIs) {
  TempDir dir;
  const std::string text = dir.file("README.md"), fresh = dir.file("new.xtv"), building = dir.file("building.xtv");
  // The message takes the destination from the part before ".zarmo-partial-" and the process
  // number from the part after it.
  const std::string partial = dir.file("back.xtv.zarmo-partial-4000001"), noImage = dir.file("plain.zarmo-partial-12");
  // 15,900 bytes print as 15.9 kB and, divided by 1024, as 15.5 KiB.
  const std::string words(15900, 'w');
  // This file holds no image at all, yet the expected message goes by its partial name and not by
  // its missing signature.
  ASSERT_TRUE(WriteFileBytes(noImage, 0, words.data(), words.size()));
  ASSERT_TRUE(WriteFileBytes(text, 0, words.data(), words.size()));
  {
    CXtvDrive d;
    ASSERT_TRUE(d.CreateImageFile(fresh));
    CXtvDrive b;
    ASSERT_TRUE(b.CreateImageFile(building));
    ASSERT_TRUE(BuildTestVolume(b, kSmallStart, kSmallEnd, "", false));  // still type ff
  }
  // A backup killed before its end, left under its partial name; another with a resume journal.
  ASSERT_EQ(RunCommand("cp --sparse=always " + building + " " + partial), 0);
  const std::string resumable = dir.file("again.xtv.zarmo-partial-4000002");
  ASSERT_EQ(RunCommand("cp --sparse=always " + building + " " + resumable), 0);
  // The journal is named after the destination, without a process number. With it beside the
  // partial file, the advice changes from removing the file to resuming the copy.
  ASSERT_TRUE(WriteFileBytes(dir.file("again.xtv.zarmo-resume"), 0, "journal", 7));
  struct Case {
    // The out text may stand anywhere in standard output, but error has to be the beginning of
    // standard error, so a case can give just the first part of a message.
    std::string disk, out, error;
  } cases[] = {
      {text, "Size:            15.9 kB (15.5 KiB)\n",
       "zarmo-cli: " + text + " is not a recorder disk or an .xtv image: it is a file of 15.9 kB that does not begin "
       "with the signature every .xtv image has\n"},
      {fresh, "Size:            0 B\n",
       "zarmo-cli: " + fresh + " is an empty .xtv image (no volume yet): it can be a destination, not a source\n"},
      {building, "Volume:          an unfinished copy\n",
       "zarmo-cli: " + building + " is a backup that did not finish: the copy that wrote it was cut off before its "
       "end (its partition is still marked unfinished), so it is no usable image; delete it and back up again\n"},
      {partial, "Volume:          an unfinished copy\n",
       "zarmo-cli: " + partial + " is the unfinished file of a backup to " + dir.file("back.xtv") +
           ": the copy (process 4000001) was cut off before its end, so it is no usable image. The next copy to " +
           dir.file("back.xtv") + " removes it; or delete it and back up again\n"},
      {resumable, "Volume:          an unfinished copy\n",
       "zarmo-cli: " + resumable + " is the unfinished file of a backup to " + dir.file("again.xtv") +
           ": the copy (process 4000002) stopped before its end, so it is no usable image yet. The same copy to " +
           dir.file("again.xtv") + " started again resumes it\n"},
      {noImage, "Size:            15.9 kB (15.5 KiB)\n",
       "zarmo-cli: " + noImage + " is the unfinished file of a backup to " + dir.file("plain") +
           ": the copy (process 12) was cut off before its end, so it is no usable image."},
      {"4000", "", "zarmo-cli: there is no drive 4000 ('zarmo-cli drives' lists the disks and their numbers)\n"},
  };
  for (const Case& c : cases) {
    std::string out, error;
    // Standard error goes to a file that each run overwrites, so the check below sees this case's
    // message alone.
    EXPECT_EQ(RunCommand("(ZARMO_LOG_DIR=" + dir.path() + " " ZARMO_BIN_DIR "/zarmo-cli info " + c.disk + " 2>" +
                             dir.file("error") + ")",
                         &out),
              1)
        << c.disk;
    EXPECT_NE(out.find(c.out), std::string::npos) << c.disk << "\n" << out;
    EXPECT_EQ(ReadWholeFile(dir.file("error")).rfind(c.error, 0), 0u) << ReadWholeFile(dir.file("error"));
  }
}

// A missing disk, a second disk and an unknown option all give 2. A disk that cannot be found
// gives 1, so these command lines are refused for their form.
TEST(InfoCommand, UsageAndHelp) {
  TempDir dir;
  EXPECT_EQ(Cli(dir, "info").status, 2);
  EXPECT_EQ(Cli(dir, "info a.xtv b.xtv").status, 2);
  EXPECT_EQ(Cli(dir, "info a.xtv --bogus").status, 2);
  CliResult help = Cli(dir, "info --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: zarmo-cli info [OPTIONS] DISK\n"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("-v,--verbose"), std::string::npos) << help.out;
  CliResult all = Cli(dir, "--help");
  EXPECT_EQ(all.status, 0);
  EXPECT_NE(all.out.find("  info "), std::string::npos);
}

}  // namespace
