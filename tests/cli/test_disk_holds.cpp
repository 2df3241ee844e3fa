// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: two jobs on one disk run together and mix their work (a backup of a half-converted image, an
// extraction during a conversion), two backups to one DEST replace each other, a file that appears at DEST
// is replaced, a refusal names a process that is gone, or one job on a disk keeps a job on another disk
// from running; a killed or stopped backup leaves its partial image behind for good.
// Jobs overlap for certain: the first is stopped (SIGSTOP) at a point of its run log while the second
// runs, then continued.
#include "BackgroundJob.h"
#include "FixtureImage.h"
#include "FixtureStream.h"
#include "ScratchUser.h"
#include "TestFiles.h"
#include "app/RunLog.h"
#include "disk/DiskHold.h"
#include "session/Session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string kCli = std::string(ZARMO_BIN_DIR) + "/zarmo-cli";

std::string Quote(const std::string& text) { return "'" + text + "'"; }

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Partials(const std::string& folder) {
  std::vector<std::string> found;
  for (const std::string& name : Entries(folder))
    if (name.find(".zarmo-partial-") != std::string::npos) found.push_back(name);
  return found;
}

std::function<int(const std::string&, std::string*)> AsRoot(const std::string& logs) {
  return [logs](const std::string& command, std::string* out) {
    return RunCommand("cd / && ZARMO_LOG_DIR=" + Quote(logs) + " sh -c " + Quote(command) + " </dev/null 2>&1", out);
  };
}

class DiskHolds : public testing::Test {
 protected:
  void SetUp() override {
    FixtureOptions options;
    options.sizeGb = 0.4;
    info = WriteFixtureImage(dir.file("pristine.xtv"), options);
    ASSERT_FALSE(info.recordings.empty());
  }
  // A fresh copy of the sample image.
  std::string FreshImage(const std::string& name) {
    const std::string path = dir.file(name);
    EXPECT_EQ(RunCommand("cp --sparse=always " + Quote(dir.file("pristine.xtv")) + " " + Quote(path)), 0);
    return path;
  }
  // A log folder of its own for each job (its Zarmo.log is that job's).
  std::string Logs(const std::string& name) {
    const std::string path = dir.file(name);
    mkdir(path.c_str(), 0755);
    return path;
  }
  std::string Cli(const std::string& args) { return kCli + " " + args; }
  int RunNow(const std::string& args, std::string* out, const std::string& logs) {
    return AsRoot(logs)(Cli(args), out);
  }

  TempDir dir;
  FixtureDiskInfo info;
};

int PlannerByteOrder(const std::string& disk, int platform) {
  CSession session;
  session.SetPlatform(platform, false);
  if (!session.OpenSource(disk, AccessRead) || !session.ScanSource(false).Ok()) return -1;
  return session.Source()->planner.dataByteOrder;
}

}  // namespace

// Two backups of two images by one user run at once (the first stopped in the middle of its copy) and
// both verify; each keeps its own run log.
TEST_F(DiskHolds, TwoBackupsOfTwoImagesRunAtOnce) {
  const std::string a = FreshImage("a.xtv"), b = FreshImage("b.xtv");
  const std::string logs = Logs("logs");
  BackgroundJob first(AsRoot(logs), Cli("copy " + a + " " + dir.file("a-backup.xtv") + " --yes --verify"), dir.file("a.pid"));
  ASSERT_TRUE(first.StopAt(logs + "/Zarmo.log", "Copy started at")) << first.Output();
  std::string out;
  EXPECT_EQ(RunNow("copy " + b + " " + dir.file("b-backup.xtv") + " --yes --verify", &out, logs), 0) << out;
  EXPECT_NE(out.find("Verification passed"), std::string::npos) << out;
  EXPECT_EQ(first.Wait(), 0) << first.Output();
  EXPECT_NE(first.Output().find("Verification passed"), std::string::npos) << first.Output();
  // Each rotated log is one job's whole log: it names its own source and not the other's.
  int rotated = 0;
  for (const std::string& name : Entries(logs)) {
    if (name.rfind("Zarmo ", 0) != 0) continue;
    ++rotated;
    const std::string text = ReadWholeFile(logs + "/" + name);
    EXPECT_NE(text.find("Copy terminated at"), std::string::npos) << name;
    EXPECT_NE(text.find(a) == std::string::npos, text.find(b) == std::string::npos) << name << " holds both jobs";
  }
  EXPECT_EQ(rotated, 2);
}

// Two jobs that only read one block device run at once: the first holds it with O_EXCL (no mounts), the
// second shares its hold and reads beside it; the mount does too. A job that would write the device is
// refused while they read, naming the first by its live process.
TEST_F(DiskHolds, TwoReadersOfOneDeviceRunAtOnce) {
  LoopDevice disk(450ull << 20);
  if (!disk.ok()) GTEST_SKIP() << disk.skipReason();
  FixtureOptions options;
  options.sizeGb = 0.4;
  FixtureDiskInfo deviceInfo;
  uint64_t lbaVideo = 0;
  ASSERT_NO_FATAL_FAILURE(WriteFixtureDevice(disk.devicePath(), options, &deviceInfo, &lbaVideo));
  const std::string device = disk.devicePath(), logs = Logs("logs");
  BackgroundJob first(AsRoot(logs), Cli("copy " + device + " " + dir.file("first.xtv") + " --yes --verify"),
                      dir.file("first.pid"));
  ASSERT_TRUE(first.StopAt(logs + "/Zarmo.log", "Copying recording")) << first.Output();
  const std::string holder = "zarmo-cli (process " + std::to_string(first.Pid()) + ")";
  std::string out;
  EXPECT_EQ(RunNow("copy " + device + " " + dir.file("second.xtv") + " --yes --verify", &out, dir.path()), 0) << out;
  EXPECT_NE(out.find("Verification passed"), std::string::npos) << out;
  for (const std::string& writer : {"convert " + device + " --yes", "copy " + dir.file("second.xtv") + " " + device + " --yes"}) {
    SCOPED_TRACE(writer);
    EXPECT_EQ(RunNow(writer, &out, dir.path()), 1) << out;
    EXPECT_NE(out.find(device + " is in use by " + holder), std::string::npos) << out;
  }
  if (access("/dev/fuse", R_OK | W_OK) == 0 && RunCommand("command -v fusermount3") == 0) {
    const std::string mountPoint = dir.file("mnt");
    mkdir(mountPoint.c_str(), 0755);
    EXPECT_EQ(AsRoot(dir.path())(std::string(ZARMO_BIN_DIR) + "/zarmo-mount " + device + " " + mountPoint, &out), 0) << out;
    EXPECT_EQ(Entries(mountPoint).size(), deviceInfo.recordings.size() + 1) << out;  // and files/
    RunCommand("fusermount3 -u " + Quote(mountPoint));
  }
  EXPECT_EQ(first.Wait(), 0) << first.Output();
  EXPECT_NE(first.Output().find("Verification passed"), std::string::npos) << first.Output();
}

// A conversion (the desktop user's own, unprivileged) and a backup of the same image (root through sudo for
// that user: another session), the first of them stopped at several points of its run: the second is
// refused, naming the first by its live process, and what was written is never half converted.
TEST_F(DiskHolds, AConversionAndABackupOfOneImageNeverBothRun) {
  ScratchUser user;
  if (!user.ok()) GTEST_SKIP() << user.skipReason();
  const std::string pristine = dir.file("pristine.xtv");
  const uint64_t pristineHash = HashFile(pristine);
  const int platform = static_cast<int>(info.layout->PlatformType);
  const int originalOrder = PlannerByteOrder(pristine, platform);
  ASSERT_GE(originalOrder, 0);
  auto asUser = [&](const std::string& command, std::string* out) { return user.AsUser(command + " </dev/null 2>&1", out); };
  auto viaSudo = [&](const std::string& command, std::string* out) {
    return user.AsRootFor(ScratchUser::Via::Sudo, command + " </dev/null 2>&1", out);
  };
  struct Case {
    bool convertFirst;
    const char* point;  // where the first job is stopped
  };
  // Half converted: the second data file is about to be converted. The conversion holds the image
  // shared while it reads it first ("Holding ... shared with readers"), which a backup may join: it
  // is stopped once it holds it alone, not at the first "Holding " (where a busy machine stops it).
  for (const Case& c : {Case{true, " alone\n"}, Case{true, "Convert Endian started at"},
                        Case{true, "Converting file: JOPA"}, Case{false, "Holding "}, Case{false, "Copy started at"},
                        Case{false, "Copying recording"}}) {
    SCOPED_TRACE(std::string(c.convertFirst ? "convert first, stopped at " : "backup first, stopped at ") + c.point);
    const std::string image = user.home + "/disk.xtv", backup = user.home + "/backup.xtv";
    ASSERT_EQ(RunCommand("cp --sparse=always " + Quote(pristine) + " " + Quote(image) + " && chown " +
                         std::to_string(user.uid) + " " + Quote(image) + " && rm -f " + Quote(backup)),
              0);
    ASSERT_EQ(user.AsUser("rm -rf ~/logs && mkdir ~/logs"), 0);
    const std::string logs = user.home + "/logs";
    const std::string convert = "env ZARMO_LOG_DIR=" + logs + " " + Cli("convert " + image + " --yes");
    const std::string copy = "env ZARMO_LOG_DIR=" + logs + " " + Cli("copy " + image + " " + backup + " --yes");
    BackgroundJob first(c.convertFirst ? std::function(asUser) : std::function(viaSudo), c.convertFirst ? convert : copy,
              user.home + "/first.pid");
    if (!first.StopAt(logs + "/Zarmo.log", c.point)) {
      ADD_FAILURE() << "the first job did not reach " << c.point << ":\n" << first.Output();
      continue;
    }
    const pid_t holder = first.Pid();
    std::string out;
    const int second = c.convertFirst ? viaSudo(copy, &out) : asUser(convert, &out);
    EXPECT_EQ(second, 1) << out;
    EXPECT_NE(out.find(image + " is in use by zarmo-cli (process " + std::to_string(holder) + ")"), std::string::npos)
        << out;
    EXPECT_EQ(first.Wait(), 0) << first.Output();
    if (c.convertFirst) {
      // The conversion ran alone: the image is wholly in the other order, and no backup was made.
      EXPECT_NE(PlannerByteOrder(image, platform), originalOrder);
      EXPECT_EQ(access(backup.c_str(), F_OK), -1);
    } else {
      // The backup ran alone and the image was not converted under it: both are the original.
      EXPECT_EQ(HashFile(image), pristineHash);
      std::string verify;
      EXPECT_EQ(RunNow("verify " + pristine + " " + backup, &verify, dir.path()), 0) << verify;
    }
    EXPECT_TRUE(Partials(user.home).empty());
  }
}

// An extraction during a conversion of the same image is refused (and the conversion during an extraction),
// naming the job that holds it; the streams an extraction saves are the source's.
TEST_F(DiskHolds, AnExtractionAndAConversionOfOneImageNeverMix) {
  for (bool convertFirst : {true, false}) {
    SCOPED_TRACE(convertFirst ? "convert first" : "extract first");
    const std::string image = FreshImage("disk.xtv");
    const std::string videos = dir.file(convertFirst ? "videos-1" : "videos-2");
    mkdir(videos.c_str(), 0755);
    const std::string logs = Logs(convertFirst ? "logs-1" : "logs-2");
    const std::string convert = Cli("convert " + image + " --yes");
    const std::string extract = Cli("extract " + image + " --all --to " + videos);
    BackgroundJob first(AsRoot(logs), convertFirst ? convert : extract, dir.file("first.pid"));
    ASSERT_TRUE(first.StopAt(logs + "/Zarmo.log", convertFirst ? "Convert Endian started at" : "Holding "))
        << first.Output();
    std::string out;
    EXPECT_EQ(AsRoot(dir.path())(convertFirst ? extract : convert, &out), 1) << out;
    EXPECT_NE(out.find(image + " is in use by zarmo-cli (process " + std::to_string(first.Pid()) + ")"),
              std::string::npos)
        << out;
    EXPECT_EQ(first.Wait(), 0) << first.Output();
    const std::vector<std::string> saved = Entries(videos);
    if (convertFirst) {
      EXPECT_TRUE(saved.empty());
      continue;
    }
    ASSERT_EQ(saved.size(), info.recordings.size());
    // Files are named by time, channel and title; each holds one recording's stream whole.
    for (const FixtureRecording& rec : info.recordings) {
      const std::vector<uint8_t> want = FixtureStream(rec, info.layout->VideoClusterSectors);
      bool found = false;
      for (const std::string& name : saved) {
        const std::string got = ReadWholeFile(videos + "/" + name);
        found = found || (got.size() == want.size() && std::equal(want.begin(), want.end(), got.begin(),
                                                                  [](uint8_t w, char g) { return w == uint8_t(g); }));
      }
      EXPECT_TRUE(found) << "no file holds the stream of " << rec.directory;
    }
  }
}

// A file put at DEST while a backup to DEST runs stays: the backup fails naming DEST, keeping nothing.
TEST_F(DiskHolds, AFileThatAppearsAtDestIsNotReplaced) {
  const std::string image = FreshImage("disk.xtv"), dest = dir.file("backup.xtv"), logs = Logs("logs");
  BackgroundJob backup(AsRoot(logs), Cli("copy " + image + " " + dest + " --yes"), dir.file("backup.pid"));
  ASSERT_TRUE(backup.StopAt(logs + "/Zarmo.log", "Copy started at")) << backup.Output();
  ASSERT_TRUE(WriteFileBytes(dest, 0, "someone's file", 14));
  EXPECT_EQ(backup.Wait(), 1) << backup.Output();
  EXPECT_NE(backup.Output().find(dest + " appeared while the copy ran and was not replaced"), std::string::npos)
      << backup.Output();
  EXPECT_EQ(ReadWholeFile(dest), "someone's file");
  EXPECT_TRUE(Partials(dir.path()).empty());
}

// Two backups to one DEST from two sessions: while the first runs, the second is refused naming it (with
// --overwrite too), and the first's image is DEST.
TEST_F(DiskHolds, ASecondBackupToTheSameDestIsRefused) {
  const std::string image = FreshImage("disk.xtv"), dest = dir.file("backup.xtv");
  for (const char* second : {"", " --overwrite"}) {
    SCOPED_TRACE(std::string("second backup") + second);
    unlink(dest.c_str());
    const std::string logs = Logs(std::string("logs") + second);
    BackgroundJob first(AsRoot(logs), Cli("copy " + image + " " + dest + " --yes"), dir.file("first.pid"));
    ASSERT_TRUE(first.StopAt(logs + "/Zarmo.log", "Copy started at")) << first.Output();
    std::string out;
    EXPECT_EQ(RunNow("copy " + image + " " + dest + " --yes" + second, &out, dir.path()), 1) << out;
    EXPECT_NE(out.find(dest + " is being written by zarmo-cli (process " + std::to_string(first.Pid()) + ")"),
              std::string::npos)
        << out;
    EXPECT_EQ(first.Wait(), 0) << first.Output();
    std::string verify;
    EXPECT_EQ(RunNow("verify " + image + " " + dest, &verify, dir.path()), 0) << verify;
    EXPECT_TRUE(Partials(dir.path()).empty());
  }
}

// A backup killed in the middle leaves its partial image, which the next copy to that DEST resumes when it
// can run; one killed before it wrote anything is removed by the next copy (only partials whose writers are
// gone). SIGTERM and Ctrl+C stop a backup: in the middle of the copy it keeps what it wrote for a resume,
// before it starts it removes its own.
TEST_F(DiskHolds, PartialImagesOfEndedCopiesGo) {
  const std::string image = FreshImage("disk.xtv"), dest = dir.file("backup.xtv");
  {
    const std::string logs = Logs("killed");
    BackgroundJob killed(AsRoot(logs), Cli("copy " + image + " " + dest + " --yes"), dir.file("killed.pid"));
    // Once a recording is written: a resume spares its video (the files it copies again).
    ASSERT_TRUE(killed.StopAt(logs + "/Zarmo.log", "Finished copying directory: ")) << killed.Output();
    killed.Signal(SIGKILL);
    killed.Wait();
  }
  const std::vector<std::string> left = Partials(dir.path());
  ASSERT_EQ(left.size(), 1u);
  // A partial whose writer runs (this test process, holding it as a copy does) is another copy's: it stays.
  const std::string live = dest + ".zarmo-partial-" + std::to_string(getpid()) + "-7";
  ASSERT_TRUE(WriteFileBytes(live, 0, "live", 4));
  CXtvDrive writer;
  ASSERT_TRUE(writer.OpenDiskFile(live));
  ASSERT_TRUE(writer.Hold(HoldMode::Exclusive));
  std::string out;
  const std::string logs = Logs("next");
  EXPECT_EQ(RunNow("copy " + image + " " + dest + " --yes --overwrite", &out, logs), 1) << out;
  EXPECT_NE(out.find("is being written by"), std::string::npos) << out;
  writer.Close();
  unlink(live.c_str());
  // The killed copy wrote a recording: its partial stays for the copy that can run to resume.
  EXPECT_EQ(Partials(dir.path()), left);
  unlink(dest.c_str());
  EXPECT_EQ(RunNow("copy " + image + " " + dest + " --yes", &out, logs), 0) << out;
  EXPECT_NE(out.find("Resumed at "), std::string::npos) << out;
  EXPECT_EQ(Partials(dir.path()), std::vector<std::string>{});
  // One without a journal (its copy was killed before it wrote anything) is removed by the next copy.
  unlink(dest.c_str());
  std::string gone;
  ASSERT_EQ(RunCommand("sh -c 'echo $$'", &gone), 0);
  const std::string early = dest + ".zarmo-partial-" + std::to_string(atol(gone.c_str()));
  ASSERT_TRUE(WriteFileBytes(early, 0, "left", 4));
  const std::string removing = Logs("removing");
  EXPECT_EQ(RunNow("copy " + image + " " + dest + " --yes", &out, removing), 0) << out;
  EXPECT_EQ(Partials(dir.path()), std::vector<std::string>{});
  std::string logged;
  RunCommand("cat " + Quote(removing) + "/*.log", &logged);
  EXPECT_NE(logged.find("Removed " + early + ", left by a copy"), std::string::npos);

  struct Case {
    int sig;
    const char* point;
    bool kept;  // stopped once it had written the box's files for certain: kept for a resume
  };
  int run = 0;
  for (const Case& c : {Case{SIGTERM, "Copying recording", true}, Case{SIGINT, "Copying recording", true},
                        Case{SIGTERM, "Copy started at", false}, Case{SIGTERM, ".zarmo-partial-", false}}) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + " at " + c.point);
    unlink(dest.c_str());
    const std::string stopped = Logs("signal-" + std::to_string(++run));
    BackgroundJob job(AsRoot(stopped), Cli("copy " + image + " " + dest + " --yes"), dir.file("job.pid"));
    ASSERT_TRUE(job.StopAt(stopped + "/Zarmo.log", c.point)) << job.Output();
    job.Signal(c.sig);
    EXPECT_NE(job.Wait(), 0) << job.Output();
    // Kept exactly when it wrote something before the stop took effect (its journal records it).
    const bool kept = access((dest + ".zarmo-resume").c_str(), F_OK) == 0;
    if (c.kept) {
      EXPECT_TRUE(kept) << job.Output();
    }
    EXPECT_EQ(Partials(dir.path()).size(), kept ? 1u : 0u) << job.Output();
    EXPECT_EQ(job.Output().find("The unfinished image is kept as ") != std::string::npos, kept) << job.Output();
    EXPECT_EQ(access(dest.c_str(), F_OK), -1);
    // The next case starts afresh.
    for (const std::string& name : Partials(dir.path())) unlink(dir.file(name).c_str());
    unlink((dest + ".zarmo-resume").c_str());
  }
}

// A disk's lock file lives where every user may make files: another user plants something at its name
// before root's job holds the disk. Root locks only a plain file of one link, opened for reading: a link
// to root's file, a fifo and a hard link are refused (nothing is written, followed or waited on), and a
// plain file of the user's own is a lock like any other, left as it was.
TEST_F(DiskHolds, WhatAnotherUserPlantsAtALockFilesNameIsOnlyEverLocked) {
  ScratchUser user;
  if (!user.ok()) GTEST_SKIP() << user.skipReason();
  LoopDevice disk(64ull << 20);
  if (!disk.ok()) GTEST_SKIP() << disk.skipReason();
  struct stat st {};
  ASSERT_EQ(stat(disk.devicePath().c_str(), &st), 0);
  const std::string lock = BlockDeviceLockFile(st.st_rdev);
  ASSERT_FALSE(lock.empty());
  struct Forget {
    std::string path;
    ~Forget() { unlink(path.c_str()); }
  } forget{lock};
  const std::string target = user.rootFolder + "/target";
  ASSERT_TRUE(WriteFileBytes(target, 0, "root's file", 11));
  ASSERT_EQ(user.AsUser("echo mine > ~/own"), 0);
  struct Case {
    const char* what;
    std::string plant;
    bool locked;
  };
  for (const Case& c : {Case{"a link to root's file", "ln -s " + Quote(target) + " " + Quote(lock), false},
                        Case{"a fifo", "mkfifo " + Quote(lock), false},
                        Case{"a hard link to the user's file", "ln ~/own " + Quote(lock), false},
                        Case{"the user's own file, closed to others", "touch " + Quote(lock) + " && chmod 600 " +
                                                                          Quote(lock),
                             true}}) {
    SCOPED_TRACE(c.what);
    unlink(lock.c_str());
    ASSERT_EQ(user.AsUser(c.plant), 0);
    struct stat planted {};
    ASSERT_EQ(lstat(lock.c_str(), &planted), 0);
    const int fd = open(disk.devicePath().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    DiskHolder holder;
    int error = 0;
    std::unique_ptr<CDiskHold> hold = CDiskHold::Take(fd, HoldMode::Exclusive, &holder, &error);
    close(fd);
    EXPECT_EQ(hold != nullptr, c.locked) << FormatSystemError(error);
    if (!c.locked) {
      EXPECT_EQ(error, EPERM);
    }
    hold.reset();
    struct stat after {};
    ASSERT_EQ(lstat(lock.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, planted.st_ino);
    EXPECT_EQ(after.st_uid, user.uid);
    EXPECT_EQ(after.st_mode, planted.st_mode);
    EXPECT_EQ(after.st_size, planted.st_size);
  }
  EXPECT_EQ(ReadWholeFile(target), "root's file");
  EXPECT_EQ(ReadWholeFile(user.home + "/own"), "mine\n");
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
}
