// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a copy cut short (killed, unplugged) is resumed into a wrong result: a chain taken as
// written that is not (recorded before its data was on the destination, or overwritten since), a
// journal of another source, other options or another destination taken up, a damaged journal
// believed; or the resume reads everything again, or leaves its journal and partial image behind.
// The copies run as the real program, killed with SIGKILL; a kill in the middle of the video is
// made exact by holding a read of the source (zarmo-faultfs), and its reads are counted there.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xxhash.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>

#include "CopyCheck.h"
#include "FaultDisk.h"
#include "FixtureImage.h"
#include "PseudoTerminal.h"
#include "TestFiles.h"
#include "copy/CopyResume.h"
#include "xtvfs/VolumeFormat.h"

namespace {

const std::string kCli = std::string(ZARMO_BIN_DIR) + "/zarmo-cli";

std::string Quote(const std::string& text) { return "'" + text + "'"; }

// Polls until done holds or about 60 s have passed.
bool PollFor(const std::function<bool()>& done) {
  for (int i = 0; i < 60000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

// Whether pid still runs; an ended child is left to be reaped (its id cannot be reused meanwhile).
bool StillRunning(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

uint64_t FileBytes(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::string listing;
  RunCommand("ls -A " + Quote(folder), &listing);
  std::vector<std::string> names;
  for (size_t at = 0; at < listing.size();) {
    const size_t end = listing.find('\n', at);
    names.push_back(listing.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return names;
}

// XXH3 of a file or device from byte offset on: two disks restored alike hash alike past their
// first sector (whose disk signature the initialisation takes from the clock).
uint64_t HashFrom(const std::string& path, uint64_t offset) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f || fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) {
    if (f) fclose(f);
    return 0;
  }
  XXH3_state_t* state = XXH3_createState();
  XXH3_64bits_reset(state);
  std::vector<char> buffer(1 << 20);
  size_t got;
  while ((got = fread(buffer.data(), 1, buffer.size(), f)) > 0) XXH3_64bits_update(state, buffer.data(), got);
  fclose(f);
  const uint64_t hash = XXH3_64bits_digest(state);
  XXH3_freeState(state);
  return hash;
}

class CliResume : public testing::Test {
 protected:
  void SetUp() override {
    // Six recordings of three video clusters each: a copy moves about 28 MB.
    FixtureOptions options;
    options.sizeGb = 0.4;
    options.recordings = 6;
    options.clustersPerRecording = 3;
    info = WriteFixtureImage(pristine, options);
    ASSERT_EQ(info.recordings.size(), 6u);
    CXtvDrive drive;
    ASSERT_TRUE(OpenForCheck(drive, pristine));
    lbaVideo = drive.volume.lbaVideo;
  }

  std::string Env(const std::string& logs) const {
    return "ZARMO_LOG_DIR=" + Quote(logs) + " XDG_STATE_HOME=" + Quote(state);
  }
  // A log folder of its own for each run.
  std::string Logs() {
    const std::string logs = dir.file("logs-" + std::to_string(++runs));
    EXPECT_EQ(RunCommand("mkdir -p " + Quote(logs)), 0);
    return logs;
  }
  int Run(const std::string& args, std::string* out) {
    return RunCommand("cd / && env " + Env(Logs()) + " " + kCli + " " + args + " </dev/null 2>&1", out);
  }
  // The command in the background; the pid is zarmo-cli's.
  pid_t Start(const std::string& args, const std::string& logs) {
    const std::string command = "cd / && exec env " + Env(logs) + " " + kCli + " " + args + " </dev/null >" +
                                Quote(logs + "/out.txt") + " 2>&1";
    const pid_t pid = fork();
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  // Stops pid once its log holds text count times; then kills it. True when it was stopped there
  // (false: it ended first).
  bool KillAt(pid_t pid, const std::string& logs, const std::string& text, size_t count = 1) {
    // Polled closely: the steps after the tree copy take a few milliseconds each.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (StillRunning(pid) && Occurrences(ReadWholeFile(logs + "/Zarmo.log"), text) < count &&
           std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    const bool stopped = StillRunning(pid) && kill(pid, SIGSTOP) == 0;
    Kill(pid);
    return stopped;
  }
  // Kills pid; release runs before it is waited for (a read held by the file system below must be
  // let go for the process to end: the killed program runs no more code meanwhile).
  static void Kill(pid_t pid, const std::function<void()>& release = nullptr) {
    kill(pid, SIGKILL);
    if (release) release();
    int status = 0;
    waitpid(pid, &status, 0);
  }
  // The first sector of recording i's video on the fixture.
  uint32_t RecordingLba(size_t i) const {
    return static_cast<uint32_t>(StreamSectorLba(info, lbaVideo, info.recordings[i], 0, 0));
  }
  std::vector<std::string> Partials() const {
    std::vector<std::string> found;
    for (const std::string& name : Entries(dir.path()))
      if (name.find(".zarmo-partial-") != std::string::npos) found.push_back(name);
    return found;
  }
  std::string Journal(const std::string& dest) const { return ImageCopyJournalPath(dest); }
  // Checks dest as a copy of source: the end-to-end checks, and the program's own comparison.
  void ExpectCopy(const std::string& source, const std::string& dest, const DirectorySet& omitted = {}) {
    {
      CXtvDrive from, copy;
      ASSERT_TRUE(OpenForCheck(from, source));
      ASSERT_TRUE(OpenForCheck(copy, dest));
      ExpectCopyOf(from, copy, info, omitted);
    }
    std::string out;
    EXPECT_EQ(Run("verify " + source + " " + dest, &out), 0) << out;
    EXPECT_NE(out.find("Verification passed"), std::string::npos) << out;
  }

  TempDir dir;
  const std::string pristine = dir.file("pristine.xtv"), state = dir.file("state");
  FixtureDiskInfo info;
  uint64_t lbaVideo = 0;
  int runs = 0;
};

// A backup killed with half its video written resumes with --yes: it reads only the rest, and the
// image is the one an uninterrupted backup writes, byte for byte; --verify checks all of it.
TEST_F(CliResume, ABackupKilledHalfWayResumesReadingOnlyTheRest) {
  FaultDisk disk(FileBytes(pristine), {}, {.loopDevice = false});
  if (!disk.ok()) GTEST_SKIP() << disk.skipReason();
  ASSERT_EQ(RunCommand("cp --sparse=always " + Quote(pristine) + " " + Quote(disk.backingPath())), 0);
  const std::string source = disk.diskFile(), full = dir.file("full.xtv"), dest = dir.file("backup.xtv");
  std::string out;
  int64_t before = disk.bytesRead();
  ASSERT_EQ(Run("copy " + source + " " + full + " --yes --verify", &out), 0) << out;
  const int64_t fullReads = disk.bytesRead() - before;
  const std::string verified = out.substr(out.find("Verification passed"));

  // Held at the first read of the fourth recording: three of six are written and recorded.
  disk.setHeldSectors({RecordingLba(3)});
  const std::string logs = Logs();
  const pid_t pid = Start("copy " + source + " " + dest + " --yes", logs);
  ASSERT_TRUE(PollFor([&] { return disk.heldReads() >= 1 || !StillRunning(pid); }));
  ASSERT_TRUE(StillRunning(pid)) << ReadWholeFile(logs + "/out.txt");
  Kill(pid, [&] { disk.setHeldSectors({}); });
  ASSERT_EQ(Partials().size(), 1u);
  CopyJournal journal;
  std::string damage;
  ASSERT_EQ(ReadCopyJournal(Journal(dest), &journal, &damage), 1) << damage;
  // Three recordings of six, and the box's files before them.
  const std::string percent = std::to_string(journal.PercentDone());
  EXPECT_NEAR(journal.PercentDone(), 50, 3);

  before = disk.bytesRead();
  ASSERT_EQ(Run("copy " + source + " " + dest + " --yes --verify", &out), 0) << out;
  const int64_t resumedReads = disk.bytesRead() - before;
  EXPECT_NE(out.find("An unfinished copy of this disk to " + dest + " was found (" + percent +
                     " % done, under a minute ago). Resume it?"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Resumed at " + percent + " %: "), std::string::npos) << out;
  EXPECT_NE(out.find(" not read again"), std::string::npos) << out;
  EXPECT_LE(resumedReads, fullReads * 6 / 10) << fullReads;
  // The other three recordings were read.
  EXPECT_GE(resumedReads, fullReads * 4 / 10) << fullReads;
  // --verify compared every recording and file, those written before the kill too.
  EXPECT_NE(out.find(verified), std::string::npos) << out;
  EXPECT_EQ(HashFile(dest), HashFile(full));
  ExpectCopy(source, dest);
  EXPECT_TRUE(Partials().empty());
  EXPECT_NE(access(Journal(dest).c_str(), F_OK), 0);
}

// The same for a restore onto a disk: the disk's journal in the user's state folder, named after
// the disk, goes when the restore is done.
TEST_F(CliResume, ARestoreOntoADiskKilledHalfWayResumes) {
  FaultDisk disk(FileBytes(pristine), {}, {.loopDevice = false});
  if (!disk.ok()) GTEST_SKIP() << disk.skipReason();
  LoopDevice whole(450000000ull), resumed(450000000ull);
  if (!whole.ok() || !resumed.ok()) GTEST_SKIP() << whole.skipReason();
  ASSERT_EQ(RunCommand("cp --sparse=always " + Quote(pristine) + " " + Quote(disk.backingPath())), 0);
  const std::string source = disk.diskFile();
  std::string out;
  int64_t before = disk.bytesRead();
  ASSERT_EQ(Run("copy " + source + " " + whole.devicePath() + " --yes --no-convert", &out), 0) << out;
  const int64_t fullReads = disk.bytesRead() - before;

  disk.setHeldSectors({RecordingLba(3)});
  const std::string logs = Logs();
  const pid_t pid = Start("copy " + source + " " + resumed.devicePath() + " --yes --no-convert", logs);
  ASSERT_TRUE(PollFor([&] { return disk.heldReads() >= 1 || !StillRunning(pid); }));
  ASSERT_TRUE(StillRunning(pid)) << ReadWholeFile(logs + "/out.txt");
  Kill(pid, [&] { disk.setHeldSectors({}); });
  const std::vector<std::string> journals = Entries(state + "/zarmo/copies");
  ASSERT_EQ(journals.size(), 1u);
  CopyJournal journal;
  std::string damage;
  ASSERT_EQ(ReadCopyJournal(state + "/zarmo/copies/" + journals[0], &journal, &damage), 1) << damage;
  const std::string percent = std::to_string(journal.PercentDone());
  EXPECT_NEAR(journal.PercentDone(), 50, 3);

  before = disk.bytesRead();
  ASSERT_EQ(Run("copy " + source + " " + resumed.devicePath() + " --yes --no-convert", &out), 0) << out;
  const int64_t resumedReads = disk.bytesRead() - before;
  EXPECT_NE(out.find("(" + percent + " % done, under a minute ago). Resume it?"), std::string::npos) << out;
  EXPECT_NE(out.find("Resumed at " + percent + " %: "), std::string::npos) << out;
  // Asked instead of the start-over question of an unfinished disk.
  EXPECT_EQ(out.find("Unfinished Zarmo copy found"), std::string::npos) << out;
  EXPECT_LE(resumedReads, fullReads * 6 / 10) << fullReads;
  EXPECT_GE(resumedReads, fullReads * 4 / 10) << fullReads;
  EXPECT_EQ(HashFrom(resumed.devicePath(), kSectorSize), HashFrom(whole.devicePath(), kSectorSize));
  ExpectCopy(source, resumed.devicePath());
  EXPECT_TRUE(Entries(state + "/zarmo/copies").empty());
}

// A backup killed at each of its steps, then run again with --yes: every rerun gives the image an
// uninterrupted backup writes, and leaves neither journal nor partial image behind. From the
// second recording on something is written and recorded, and the rerun resumes.
TEST_F(CliResume, ABackupKilledAtAnyStepEndsWholeWhenRunAgain) {
  const std::string full = dir.file("full.xtv"), dest = dir.file("backup.xtv");
  std::string out;
  ASSERT_EQ(Run("copy " + pristine + " " + full + " --yes", &out), 0) << out;
  const uint64_t fullHash = HashFile(full);
  struct Point {
    const char* text;
    size_t count;
    bool resumes;  // something was recorded before the kill for certain
  };
  const Point points[] = {
      {"Copy started at", 1, false},
      {"Create drive partition", 1, false},
      {"Building file structures", 1, false},
      {"Copy journal ", 1, false},
      {"Copying recording", 1, false},
      {"Copying recording", 2, true},
      {"Copying recording", 6, true},
      {"Finished copying directory: [ROOT]", 1, true},
      {"Chaining VFAT", 1, true},
      {"Commit FAT disk structures", 1, true},
      {"Finalising drive partition", 1, true},
      {"Checking the new volume", 1, true},
      {"Image saved as", 1, true},
  };
  int exact = 0;
  for (size_t i = 0; i < std::size(points); ++i) {
    const Point& p = points[i];
    SCOPED_TRACE(std::string(p.text) + " #" + std::to_string(p.count));
    const std::string logs = Logs();
    const bool stopped = KillAt(Start("copy " + pristine + " " + dest + " --yes", logs), logs, p.text, p.count);
    // Killed between its point and the next one.
    if (stopped && (i + 1 == std::size(points) ||
                    Occurrences(ReadWholeFile(logs + "/Zarmo.log"), points[i + 1].text) < points[i + 1].count))
      ++exact;
    if (access(dest.c_str(), F_OK) == 0) {
      // Killed once its image had its name: the copy is whole, and a second one is refused. Its
      // journal, whose partial image is gone, goes with the refusal.
      EXPECT_EQ(Run("copy " + pristine + " " + dest + " --yes", &out), 1) << out;
      EXPECT_NE(out.find("exists; give --overwrite"), std::string::npos) << out;
    } else {
      ASSERT_EQ(Run("copy " + pristine + " " + dest + " --yes", &out), 0) << out;
      if (p.resumes) {
        EXPECT_NE(out.find("Resumed at "), std::string::npos) << out;
      }
    }
    EXPECT_EQ(HashFile(dest), fullHash) << out;
    EXPECT_TRUE(Partials().empty()) << out;
    EXPECT_NE(access(Journal(dest).c_str(), F_OK), 0) << out;
    unlink(dest.c_str());
  }
  printf("%d of %zu kills came before the next point\n", exact, std::size(points));
  EXPECT_GT(exact, 0);
}

// An unfinished copy is not resumed, and says why, when its source, its options or its destination
// changed, or its journal is damaged; the copy starts over and is right.
TEST_F(CliResume, AnUnfinishedCopyThatCannotBeResumedSaysWhyAndStartsOver) {
  const std::string source = dir.file("source.xtv"), dest = dir.file("backup.xtv");
  const std::string omitted = info.recordings[1].directory;
  struct Case {
    const char* name;
    // Changes things after the kill (the source, the partial image, the journal).
    std::function<void(const std::string& partial)> change;
    std::string args;   // of the second run
    std::string why;    // what it says
    DirectorySet left;  // what the second run leaves out
    bool offered;       // the resume is offered, and refused only by the job (else at once)
  };
  const Case cases[] = {
      {"changed source",
       [&](const std::string&) {
         // Another volume serial in the boot record: the disk is not what the copy read.
         const uint8_t serial[4] = {1, 2, 3, 4};
         ASSERT_TRUE(WriteFileBytes(source, 63 * kSectorSize + Bpb::VolumeSerial, serial, 4));
       },
       "", "the source is not the disk that copy read, or it has changed since", {}, false},
      {"changed options", nullptr, " --omit " + omitted, "that copy left out other recordings", {omitted}, false},
      {"touched partition table",
       [&](const std::string& partial) {
         const std::vector<uint8_t> zeros(64, 0);
         ASSERT_TRUE(WriteFileBytes(partial, 446, zeros.data(), zeros.size()));
       },
       "", "the destination's partition table is not the one that copy wrote", {}, false},
      {"touched recording",
       [&](const std::string& partial) {
         // Over the last cluster of a recording the journal says is written.
         CopyJournal journal;
         std::string damage;
         ASSERT_EQ(ReadCopyJournal(Journal(dest), &journal, &damage), 1) << damage;
         for (const auto& chain : journal.chains) {
           if (!chain.second.video) continue;
           const uint64_t lba = journal.layout.lbaVideo +
                                uint64_t(chain.second.destinationLast - 2) * journal.layout.videoClusterSectors;
           const std::vector<uint8_t> other(kSectorSize, 0xA5);
           ASSERT_TRUE(WriteFileBytes(partial, lba * kSectorSize + 4096, other.data(), other.size()));
           return;
         }
         FAIL() << "no recording recorded";
       },
       "", "something else has written the destination since that copy stopped", {}, true},
      {"damaged journal",
       [&](const std::string&) {
         std::string text = ReadWholeFile(Journal(dest));
         const size_t at = text.find("chain v ");
         ASSERT_NE(at, std::string::npos);
         text[at + 10] = text[at + 10] == '0' ? '1' : '0';
         ASSERT_TRUE(WriteFileBytes(Journal(dest), 0, text.data(), text.size()));
       },
       "", "its journal " + Journal(dest) + " is damaged (line ", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(RunCommand("cp --sparse=always " + Quote(pristine) + " " + Quote(source)), 0);
    const std::string logs = Logs();
    ASSERT_TRUE(KillAt(Start("copy " + source + " " + dest + " --yes", logs), logs, "Copying recording", 4));
    ASSERT_EQ(Partials().size(), 1u);
    if (c.change) c.change(dir.file(Partials()[0]));
    std::string out;
    ASSERT_EQ(Run("copy " + source + " " + dest + " --yes" + c.args, &out), 0) << out;
    // Said when the same copy is started, or by the job once it has read back what was written;
    // and in the summary.
    if (c.offered) {
      EXPECT_NE(out.find("Resume it?"), std::string::npos) << out;
    } else {
      EXPECT_NE(out.find("but it cannot be resumed: " + c.why), std::string::npos) << out;
    }
    const size_t summary = out.find("Not resumed: ");
    ASSERT_NE(summary, std::string::npos) << out;
    EXPECT_NE(out.find(c.why, summary), std::string::npos) << out;
    EXPECT_NE(out.find("; the copy started over."), std::string::npos) << out;
    EXPECT_EQ(out.find("Resumed at"), std::string::npos) << out;
    ExpectCopy(source, dest, c.left);
    EXPECT_TRUE(Partials().empty()) << out;
    EXPECT_NE(access(Journal(dest).c_str(), F_OK), 0) << out;
    unlink(dest.c_str());
  }
}

// --restart starts an unfinished copy over: nothing is offered, the unfinished image goes. Without
// a terminal and without --yes nobody agrees to go on: nothing is started, and nothing is lost.
TEST_F(CliResume, RestartStartsOverAndNobodyToAskLosesNothing) {
  const std::string full = dir.file("full.xtv"), dest = dir.file("backup.xtv");
  std::string out;
  ASSERT_EQ(Run("copy " + pristine + " " + full + " --yes", &out), 0) << out;
  const std::string logs = Logs();
  ASSERT_TRUE(KillAt(Start("copy " + pristine + " " + dest + " --yes", logs), logs, "Copying recording", 4));
  const std::vector<std::string> left = Partials();
  ASSERT_EQ(left.size(), 1u);
  const uint64_t partialHash = HashFile(dir.file(left[0])), journalHash = HashFile(Journal(dest));

  EXPECT_EQ(Run("copy " + pristine + " " + dest, &out), 3) << out;
  EXPECT_NE(out.find("Resume it?"), std::string::npos) << out;
  EXPECT_NE(out.find("Copy not started."), std::string::npos) << out;
  EXPECT_EQ(Partials(), left);
  EXPECT_EQ(HashFile(dir.file(left[0])), partialHash);
  EXPECT_EQ(HashFile(Journal(dest)), journalHash);

  ASSERT_EQ(Run("copy " + pristine + " " + dest + " --yes --restart", &out), 0) << out;
  EXPECT_EQ(out.find("Resume"), std::string::npos) << out;
  EXPECT_EQ(HashFile(dest), HashFile(full));
  EXPECT_TRUE(Partials().empty());
  EXPECT_NE(access(Journal(dest).c_str(), F_OK), 0);
}

// On a terminal the offer is a question whose default is Yes: Enter resumes, and nothing more is
// asked before the copy goes on.
TEST_F(CliResume, OnATerminalEnterTakesTheOffersDefaultYes) {
  const std::string full = dir.file("full.xtv"), dest = dir.file("backup.xtv");
  std::string out;
  ASSERT_EQ(Run("copy " + pristine + " " + full + " --yes", &out), 0) << out;
  const std::string logs = Logs();
  ASSERT_TRUE(KillAt(Start("copy " + pristine + " " + dest + " --yes", logs), logs, "Copying recording", 4));
  std::string buttons;
  const TerminalRun run =
      RunOnTerminal({kCli, "copy", pristine, dest}, {"ZARMO_LOG_DIR=" + Logs(), "XDG_STATE_HOME=" + state},
                    {{"Resume it?", ""}, {"[N]o", "\r", [&](const std::string& screen) {
                        buttons = screen.substr(screen.rfind("Resume it?"));
                      }}});
  EXPECT_EQ(run.status, 0) << run.screen;
  EXPECT_NE(buttons.find("*[Y]es  [N]o"), std::string::npos) << buttons;
  EXPECT_EQ(Occurrences(run.screen, "[N]o"), 1u) << run.screen;
  EXPECT_NE(run.screen.find("Resumed at "), std::string::npos) << run.screen;
  EXPECT_EQ(HashFile(dest), HashFile(full));
  EXPECT_TRUE(Partials().empty());
  EXPECT_NE(access(Journal(dest).c_str(), F_OK), 0);
}

// A restore onto a disk with --size, cut short, is not resumed by the restore without it: the
// partition would be another, and the copy says so, starts over and is right.
TEST_F(CliResume, ARestoreOfAnotherSizeOntoTheSameDiskStartsOver) {
  LoopDevice disk(25000000000ull);
  if (!disk.ok()) GTEST_SKIP() << disk.skipReason();
  const std::string logs = Logs();
  ASSERT_TRUE(KillAt(Start("copy " + pristine + " " + disk.devicePath() + " --yes --no-convert --size 21", logs), logs,
                     "Copying recording", 4))
      << ReadWholeFile(logs + "/out.txt");
  ASSERT_EQ(Entries(state + "/zarmo/copies").size(), 1u);
  std::string out;
  ASSERT_EQ(Run("copy " + pristine + " " + disk.devicePath() + " --yes --no-convert", &out), 0) << out;
  EXPECT_NE(out.find("but it cannot be resumed: that copy made a partition of another size"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Not resumed: that copy made a partition of another size; the copy started over."),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Resumed at"), std::string::npos) << out;
  ExpectCopy(pristine, disk.devicePath());
  EXPECT_TRUE(Entries(state + "/zarmo/copies").empty());
}

}  // namespace
