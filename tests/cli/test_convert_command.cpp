// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: "zarmo-cli convert" converts without the user's consent, offers the wrong choice, or
// exits 0 when nothing was converted.
#include "FixtureDisk.h"
#include "PseudoTerminal.h"
#include "VolumeTestUtil.h"

#include <gtest/gtest.h>

#include <dirent.h>

namespace {

// Runs the built zarmo-cli program's convert command as a child process and judges it by exit
// status, printed text and run logs. Each test starts with its own temporary folder holding a
// small volume image, and the logs are sent to that same folder. A run that must leave the disk
// alone is checked in the log too: the line that marks the start of a conversion has to be absent.
// The statuses told apart are 0 for done or no conversion chosen, 1 for a disk that is refused, 2
// for a bad command line and 3 for a declined confirmation.
struct CliResult {
  int status;
  std::string out;
};

// The arguments go into a shell command line unquoted, so a path with a space in it would split
// into two words.
CliResult Convert(const TempDir& dir, const std::string& args, const std::string& input = "") {
  CliResult r;
  // Without input, stdin is /dev/null, so a prompt meets end of file instead of waiting on the
  // tester's terminal. Input "1" arrives as the line "1"; the quoted EOF keeps the shell from
  // expanding anything in it.
  std::string feed = input.empty() ? "</dev/null" : "<<'EOF'\n" + input + "\nEOF";
  std::string command = "ZARMO_LOG_DIR=" + dir.path() + " " ZARMO_BIN_DIR "/zarmo-cli convert " + args;
  // The feed comes last because a here-document's closing EOF must stand alone on its line.
  r.status = RunCommand(command + " 2>&1 " + feed, &r.out);
  return r;
}

// Every run log in the folder, the rotated ones included.
std::string AllLogs(const TempDir& dir) {
  std::string text;
  if (DIR* d = opendir(dir.path().c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      // rfind from position 0 matches only at the start of the name: "Zarmo.log" passes,
      // "disk.xtv" does not. readdir gives no fixed order, so callers can search the joined text
      // but not rely on its sequence.
      if (name.rfind("Zarmo", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".log")
        text += ReadWholeFile(dir.file(name));
    }
    closedir(d);
  }
  return text;
}

class ConvertCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    CXtvDrive d;
    ASSERT_TRUE(d.CreateImageFile(image));
    ASSERT_TRUE(BuildTestVolume(d, kSmallStart, kSmallEnd, "hello"));
  }
  TempDir dir;
  // Initialized from dir, so dir must stay declared above it.
  std::string image = dir.file("disk.xtv");
};

TEST_F(ConvertCommand, UsageAndDisksWithoutAVolume) {
  EXPECT_EQ(Convert(dir, "").status, 2);
  EXPECT_EQ(Convert(dir, image + " --platform 8").status, 2);
  EXPECT_EQ(Convert(dir, image + " --bogus").status, 2);
  CliResult help = Convert(dir, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: zarmo-cli convert [OPTIONS] DISK"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("-y,--yes"), std::string::npos) << help.out;
  // A well-formed command line naming an absent disk is status 1, not the usage status 2.
  EXPECT_EQ(Convert(dir, dir.file("missing.xtv")).status, 1);
  std::string fresh = dir.file("fresh.xtv");
  {
    // The image is created but no volume is built in it; the block ends the drive object's life
    // before the command runs.
    CXtvDrive d;
    ASSERT_TRUE(d.CreateImageFile(fresh));
  }
  CliResult r = Convert(dir, fresh + " --yes");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("holds no valid XTVFS volume"), std::string::npos) << r.out;
}

TEST_F(ConvertCommand, ShowsTheChoiceWithTheOtherOrderPreselectedAndWaitsForConsent) {
  // No planner: the files count as little-endian, so big-endian is offered and preselected.
  // Declining the confirmation is status 3.
  CliResult r = Convert(dir, image);
  EXPECT_EQ(r.status, 3) << r.out;
  for (const char* text : {"Zarmo Data File Conversion\n", "The data files recorded on an XTV disk can be stored",
                           "Data Files Already Compatible - No Conversion Necessary\n",
                           "  [ ] 1) Disk will be used in the same satellite box as the source disk.\n",
                           "  [ ] 2) Disk will be used in a satellite box with a Little-Endian CPU.  For example:\n"
                           "         9F21nn: Pace PVR2 - BSKYB3100\n",
                           "Data File Conversion Required\n",
                           "  [x] 3) Disk will be used in a satellite box with a Big-Endian CPU.  For example:\n"
                           "         9F20nn: Pace PVR1 BSYSB3000\n",
                           "You are about to convert your SOURCE disk to Big Endian CPU format.\n",
                           "If you want to convert a DESTINATION disk, answer Cancel and give --convert to 'zarmo-cli "
                           "copy' instead:\nthe new disk is converted at the end of the copy.\n",
                           "Conversion cancelled: the disk was not changed.\n"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n---\n" << r.out;
  EXPECT_EQ(AllLogs(dir).find("Convert Endian started"), std::string::npos);

  // Choosing 1 is a decision, not a cancellation, hence status 0 although nothing is converted.
  r = Convert(dir, image, "1");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("No conversion: the data files stay as they are.\n"), std::string::npos) << r.out;
  EXPECT_EQ(AllLogs(dir).find("Convert Endian started"), std::string::npos);
}

// On a narrow terminal the choice and the confirmation are wrapped between words: no line is
// wider than the terminal and no word is broken ("reco" / "gnise").
TEST_F(ConvertCommand, OnATerminalTheTextsAreWrappedBetweenWords) {
  // Enter accepts the preselected choice, then Escape declines the confirmation, on a screen 60
  // columns wide.
  TerminalRun run = RunOnTerminal({ZARMO_BIN_DIR "/zarmo-cli", "convert", image}, {"ZARMO_LOG_DIR=" + dir.path()},
                                  {{"Choose 1, 2 or 3", "\r"}, {"[C]ancel", "\x1b"}}, 60);
  EXPECT_EQ(run.status, 3) << run.screen;
  for (const std::string& line : ScreenPieces(run.screen)) EXPECT_LE(TextColumns(line), 60u) << line;
  // Joining the pieces with spaces exposes a broken word: "reco" and "gnise" become "reco gnise",
  // which " recognise " does not match.
  std::string joined;
  for (const std::string& line : ScreenPieces(run.screen)) joined += line + " ";
  for (const char* word : {" recognise ", " correctly, ", " Little-Endian ", " DESTINATION "})
    EXPECT_NE(joined.find(word), std::string::npos) << word << "\n" << run.screen;
  EXPECT_NE(run.screen.find("Conversion cancelled: the disk was not changed."), std::string::npos) << run.screen;
  EXPECT_EQ(AllLogs(dir).find("Convert Endian started"), std::string::npos);
}

TEST_F(ConvertCommand, YesNeverGuessesAnUnknownByteOrder) {
  // No planner: the order is unknown, and --yes must not pick one.
  CliResult r = Convert(dir, image + " --yes --platform 0");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("The byte order of this disk's data files is not known: run without --yes to choose and "
                       "confirm.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(AllLogs(dir).find("Convert Endian started"), std::string::npos);
}

TEST_F(ConvertCommand, YesConvertsAndEndsWithTheNotes) {
  // The image from SetUp is refused with these same options, so this test needs a disk whose byte
  // order can be determined.
  std::string recorder = dir.file("recorder.xtv");
  {
    CXtvDrive d;
    ASSERT_TRUE(d.CreateImageFile(recorder));
    std::string error;
    ASSERT_TRUE(WriteFixtureDisk(d, FixtureOptions(), &error)) << error;  // big-endian box data
  }
  CliResult r = Convert(dir, recorder + " --yes --platform 0");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Converting files...\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Drive Conversion Successful.\n"), std::string::npos);
  // The three escaped bytes are the UTF-8 form of a bullet.
  EXPECT_NE(r.out.find("Drive Conversion Complete\nPlease note:\n\xE2\x80\xA2 You will need to use the original "
                       "viewing card to view your converted recordings.\n"),
            std::string::npos);
  std::string log = AllLogs(dir);
  // The fixture's data is big-endian, so the logged direction must be little.
  EXPECT_NE(log.find("Convert to little endian\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Convert terminated at "), std::string::npos);
}

}  // namespace
