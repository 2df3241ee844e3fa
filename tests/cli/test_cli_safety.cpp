// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: a copy writes to a disk before the user agreed, writes the wrong disk (the source under
// another name, a disk holding other data), writes the source, or runs beside another job.
#include "FaultDisk.h"
#include "FixtureDisk.h"
#include "FixtureImage.h"
#include "PseudoTerminal.h"
#include "TestFiles.h"
#include "disk/DiskHold.h"
#include "xtvfs/XtvDrive.h"
#include "session/Session.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string kCli = std::string(ZARMO_BIN_DIR) + "/zarmo-cli";

// Without a terminal: standard input from /dev/null.
int Cli(const TempDir& logs, const std::string& args, std::string* out) {
  return RunCommand("ZARMO_LOG_DIR=" + logs.path() + " " + kCli + " " + args + " </dev/null 2>&1", out);
}

bool WriteFixture(const std::string& path, const FixtureOptions& options = FixtureOptions(), bool device = false) {
  CXtvDrive drive;
  std::string error;
  FixtureDiskInfo info;
  if (!(device ? drive.OpenDevicePath(path, -1) : drive.CreateImageFile(path))) return false;
  return WriteFixtureDisk(drive, options, &error, &info);
}

// The recordings a listing shows, as JSON text.
// The listing without the disk's own path, so that two disks holding the same compare equal.
std::string Listing(const TempDir& logs, const std::string& disk) {
  std::string out;
  EXPECT_EQ(RunCommand("ZARMO_LOG_DIR=" + logs.path() + " " + kCli + " list " + disk + " --json </dev/null", &out), 0)
      << out;
  nlohmann::json j = nlohmann::json::parse(out, nullptr, false);
  if (j.is_object()) j.erase("disk");
  return j.dump();
}

// The byte order a disk's planner is read in.
int PlannerByteOrder(const std::string& disk) {
  CSession session;
  session.SetPlatform(0, false);  // the sample disk's UK layout
  if (!session.OpenSource(disk, AccessRead) || !session.ScanSource(false).Ok()) return -1;
  return session.Source()->planner.dataByteOrder;
}

// The source: a sample disk of 1 GB, and a loop device a copy of it fits on.
constexpr double kSourceGb = 0.3;
constexpr uint64_t kDiskBytes = 400000000ull;
// A disk that is refused long before its size matters.
constexpr uint64_t kSmallBytes = 64ull << 20;

// Runs zarmo-cli on a pseudo-terminal that is its controlling terminal (steps and watch as for
// ::RunOnTerminal).
TerminalRun RunOnTerminal(const TempDir& logs, const std::vector<std::string>& args,
                          const std::vector<TerminalStep>& steps,
                          const std::function<void(const std::string& screen)>& watch = nullptr) {
  std::vector<std::string> argv{kCli};
  argv.insert(argv.end(), args.begin(), args.end());
  return ::RunOnTerminal(argv, {"ZARMO_LOG_DIR=" + logs.path()}, steps, 80, 120, watch);
}

class CliSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    FixtureOptions options;
    options.sizeGb = kSourceGb;
    ASSERT_TRUE(WriteFixture(m_dir.file("source.xtv"), options));
  }
  std::string Source() const { return m_dir.file("source.xtv"); }
  TempDir m_dir, m_logs;
};

// Every refusal and every No leaves each byte of the destination as it was.
TEST_F(CliSafety, RefusalsAndNosWriteNothingToTheDestination) {
  LoopDevice blank(kSmallBytes), small(40ull << 20), luks(kSmallBytes), unfinished(kSmallBytes);
  if (!blank.ok() || !small.ok() || !luks.ok() || !unfinished.ok()) GTEST_SKIP() << blank.skipReason();
  std::string out;
  if (RunCommand("head -c 32 /dev/urandom > " + m_dir.file("key") +
                     " && cryptsetup luksFormat -q --pbkdf pbkdf2 --pbkdf-force-iterations 1000 --key-file " +
                     m_dir.file("key") + " " + luks.devicePath(),
                 &out) != 0)
    GTEST_SKIP() << "cryptsetup: " << out;
  // The table an aborted copy leaves: one partition of type 0xFF in whole cylinders.
  ASSERT_EQ(Cli(m_logs, "partition " + unfinished.devicePath() + " 63 " + std::to_string(63 + 8 * 15120) + " ff --yes",
                &out),
            0)
      << out;

  struct Case {
    std::string name;
    const LoopDevice& disk;
    std::string options;
    int status;
    std::string message;
  } cases[] = {
      // The initialisation is a prompt whose Yes writes: without a terminal it takes No, a
      // declined copy (not a disk with partitions to delete).
      {"blank disk, no terminal", blank, "", 3, "-> No (no terminal: only --yes agrees to a write)\nCopy not started."},
      // Agreed to initialise (--yes), then refused for the size: the table is not written either.
      // The refusal names what is needed and what the disk holds, and what to do.
      {"too small", small, " --yes", 1,
       "Insufficient space on destination drive.\nThe recordings kept and the box's files need 61.9 MB, and " +
           small.devicePath() + " holds 41.9 MB. Leave recordings out with --omit, or use a bigger disk.\n"},
      {"size out of range", blank, " --size 99 --yes", 2,
       "zarmo-cli: --size cannot be chosen for " + blank.devicePath() +
           ": a disk under 20 GB is used whole (here 67.1 MB)\n"},
      {"other system's data", luks, " --yes", 1, "holds a crypto_LUKS volume; Zarmo leaves it alone"},
      {"unfinished copy, no terminal", unfinished, "", 3, "Unfinished Zarmo copy found on drive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t before = HashFile(c.disk.devicePath());
    EXPECT_EQ(Cli(m_logs, "copy " + Source() + " " + c.disk.devicePath() + c.options, &out), c.status) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(out.find("Create drive partiton"), std::string::npos) << out;
    EXPECT_EQ(HashFile(c.disk.devicePath()), before);
  }
}

// An image destination's refusals: each names DEST and the way out, with its exit status, and
// leaves what was there.
TEST_F(CliSafety, ImageDestinationRefusalsSayWhy) {
  std::string out;
  const std::string existing = m_dir.file("existing.xtv"), folder = m_dir.file("folder.xtv");
  ASSERT_TRUE(WriteFileBytes(existing, 0, "keep", 4));
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  struct Case {
    std::string dest, options;
    int status;
    std::string message;
  } cases[] = {
      {m_dir.file("new.xtv"), " --size 5 --yes", 2,
       "zarmo-cli: --size applies only to a disk: an image file is made as large as the recordings kept and the "
       "box's files need (here 70.6 MB)\n"},
      {existing, " --yes", 1, "zarmo-cli: " + existing + " exists; give --overwrite to replace it\n"},
      {folder, " --yes --overwrite", 1,
       "zarmo-cli: " + folder + " exists and is not a regular file; it is never replaced\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest + c.options);
    EXPECT_EQ(Cli(m_logs, "copy " + Source() + " " + c.dest + c.options, &out), c.status) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
  EXPECT_EQ(ReadWholeFile(existing), "keep");
  EXPECT_FALSE(std::filesystem::exists(m_dir.file("new.xtv")));
}

// The confirmation says what the job is, what it reads, what it writes and that everything there is
// replaced, with the recordings kept and left out; answered Cancel (no terminal), nothing is written.
TEST_F(CliSafety, TheConfirmationSaysWhatWillBeReplaced) {
  LoopDevice recorder(kDiskBytes), empty(kDiskBytes);
  if (!recorder.ok() || !empty.ok()) GTEST_SKIP() << recorder.skipReason();
  std::string out;
  ASSERT_EQ(RunCommand(std::string(ZARMO_BIN_DIR) + "/zarmo-mkdisk " + recorder.devicePath(), &out), 0) << out;
  std::vector<uint8_t> table(512, 0);
  table[510] = 0x55;
  table[511] = 0xAA;
  ASSERT_TRUE(WriteFileBytes(empty.backingPath(), 0, table.data(), table.size()));
  const std::string emptyDisk = empty.devicePath() + ", loop device of " + empty.backingPath() + ", 400 MB";
  struct Case {
    std::string kind, source, dest, words;
  } cases[] = {
      {"backup", Source(), m_dir.file("backup.xtv"),
       "You are about to back up the recorder disk " + Source() + "\ninto the new image file " +
           m_dir.file("backup.xtv") + ".\n\nRecordings: 5 kept ("},
      {"restore", Source(), empty.devicePath(),
       "You are about to restore the backup image " + Source() + "\nonto the disk " + emptyDisk +
           ".\nEverything on " + empty.devicePath() + " will be replaced.\n\nRecordings: 5 kept ("},
      {"disk copy", recorder.devicePath(), empty.devicePath(),
       "You are about to copy the recorder disk " + recorder.devicePath() + ", loop device of " +
           recorder.backingPath() + ", 400 MB\nonto the disk " + emptyDisk + ".\nEverything on " +
           empty.devicePath() + " will be replaced.\n\nRecordings: 5 kept ("},
  };
  const uint64_t before = HashFile(empty.devicePath());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(Cli(m_logs, "copy " + c.source + " " + c.dest + " --omit 10002222", &out), 3) << out;
    EXPECT_NE(out.find(c.words), std::string::npos) << out;
    EXPECT_NE(out.find(" 1 left out.\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Press OK to begin, or Cancel to stop without writing anything.\n-> Cancel"), std::string::npos)
        << out;
  }
  EXPECT_EQ(HashFile(empty.devicePath()), before);
  EXPECT_FALSE(std::filesystem::exists(m_dir.file("backup.xtv")));
}

// The original fault: Yes to the initialisation, then Cancel at the confirmation, and the disk
// had its new table all the same.
TEST_F(CliSafety, InitialiseThenCancelOnATerminalWritesNothing) {
  LoopDevice blank(kDiskBytes);
  if (!blank.ok()) GTEST_SKIP() << blank.skipReason();
  const uint64_t before = HashFile(blank.devicePath());
  TerminalRun run = RunOnTerminal(m_logs, {"copy", Source(), blank.devicePath(), "--no-convert"},
                                  {{"Detected uninitalised drive", ""}, {"[N]o", "y"},
                                   {"You are about to restore the backup image", ""}, {"[C]ancel", "\x1b"}});
  EXPECT_EQ(run.status, 3) << run.screen;
  EXPECT_NE(run.screen.find("Copy not started."), std::string::npos) << run.screen;
  EXPECT_EQ(HashFile(blank.devicePath()), before);
}

// An unfinished copy is offered for starting over; --yes agrees, and the copy is whole.
TEST_F(CliSafety, AnUnfinishedCopyIsStartedOverWithYes) {
  LoopDevice disk(kDiskBytes);
  if (!disk.ok()) GTEST_SKIP() << disk.skipReason();
  std::string out;
  ASSERT_EQ(Cli(m_logs, "partition " + disk.devicePath() + " 63 " + std::to_string(63 + 24 * 15120) + " ff --yes", &out),
            0);
  // The drive scan lists it as a destination marked unfinished.
  CXtvDrive probe;
  ASSERT_TRUE(probe.OpenDevicePath(disk.devicePath(), 3, AccessRead));
  EXPECT_EQ(probe.ProbeDrive(false), 0);
  EXPECT_TRUE(probe.probe.unfinishedCopy);
  probe.Close();
  ASSERT_EQ(Cli(m_logs, "copy " + Source() + " " + disk.devicePath() + " --yes --no-convert", &out), 0) << out;
  EXPECT_NE(out.find("Unfinished Zarmo copy found on drive"), std::string::npos) << out;
  EXPECT_EQ(Listing(m_logs, disk.devicePath()), Listing(m_logs, Source()));
}

// A destination that is the source under another name, or holds it, is refused before anything
// is written; the source keeps every byte.
TEST_F(CliSafety, ADestinationSharingTheSourcesStorageIsRefused) {
  LoopDevice partitioned(kSmallBytes);
  if (!partitioned.ok()) GTEST_SKIP() << partitioned.skipReason();
  std::string out;
  ASSERT_EQ(symlink(Source().c_str(), m_dir.file("link.xtv").c_str()), 0);
  ASSERT_EQ(link(Source().c_str(), m_dir.file("hard.xtv").c_str()), 0);
  ASSERT_EQ(RunCommand("losetup -f --show " + Source(), &out), 0) << out;
  const std::string backedBySource = out.substr(out.rfind("/dev/loop"), out.find('\n', out.rfind("/dev/loop")) -
                                                                          out.rfind("/dev/loop"));
  ASSERT_EQ(Cli(m_logs, "partition " + partitioned.devicePath() + " 63 15183 c --yes", &out), 0) << out;
  RunCommand("partx -a " + partitioned.devicePath());
  const std::string part = partitioned.devicePath() + "p1";
  const uint64_t source = HashFile(Source()), disk = HashFile(partitioned.devicePath());
  struct Case {
    std::string from, to;
  } cases[] = {
      {Source(), m_dir.file("link.xtv")},     {Source(), m_dir.file("hard.xtv")},
      {Source(), backedBySource},             {backedBySource, Source()},
      {partitioned.devicePath(), part},       {part, partitioned.devicePath()},
      {m_dir.file("link.xtv"), Source()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    EXPECT_EQ(Cli(m_logs, "copy " + c.from + " " + c.to + " --yes --overwrite", &out), 2) << out;
    EXPECT_NE(out.find("SOURCE and DEST are the same disk"), std::string::npos) << out;
  }
  RunCommand("losetup -d " + backedBySource);
  EXPECT_EQ(HashFile(Source()), source);
  EXPECT_EQ(HashFile(partitioned.devicePath()), disk);
  if (access(part.c_str(), F_OK) != 0) GTEST_SKIP() << "partx made no partition node; the partition cases ran on paths";
}

// --overwrite replaces an existing image only when the copy starts: a declined copy keeps it whole.
TEST_F(CliSafety, AnOverwrittenImageStaysUntilTheCopyStarts) {
  std::string out;
  const std::string old = m_dir.file("old.xtv");
  ASSERT_EQ(Cli(m_logs, "copy " + Source() + " " + old + " --yes", &out), 0) << out;
  const uint64_t before = HashFile(old);
  EXPECT_EQ(Cli(m_logs, "copy " + Source() + " " + old + " --overwrite", &out), 3) << out;
  EXPECT_NE(out.find("Copy not started."), std::string::npos) << out;
  EXPECT_EQ(HashFile(old), before);
  EXPECT_NE(access((old + ".zarmo-new").c_str(), F_OK), 0);
  ASSERT_EQ(Cli(m_logs, "copy " + Source() + " " + old + " --overwrite --yes --omit 10001111", &out), 0) << out;
  EXPECT_NE(HashFile(old), before);
  EXPECT_NE(access((old + ".zarmo-new").c_str(), F_OK), 0);
  EXPECT_EQ(Listing(m_logs, old).find("10001111"), std::string::npos);
}

// The session refuses a destination that would write its source, for the window as for the
// command line.
TEST_F(CliSafety, TheSessionRefusesTheSourceAsDestination) {
  std::string out;
  ASSERT_EQ(symlink(Source().c_str(), m_dir.file("link.xtv").c_str()), 0);
  ASSERT_EQ(RunCommand("losetup -f --show " + Source(), &out), 0) << out;
  const std::string loop = out.substr(out.rfind("/dev/loop"), out.find('\n', out.rfind("/dev/loop")) -
                                                                out.rfind("/dev/loop"));
  const uint64_t before = HashFile(Source());
  {
    CSession session;
    session.SetPlatform(0, false);
    ASSERT_TRUE(session.OpenSource(Source(), AccessRead));
    EXPECT_EQ(session.CreateDestinationImage(m_dir.file("link.xtv"), true), DestinationCheck::SameAsSource);
    EXPECT_EQ(session.OpenDestination(loop, true), DestinationCheck::SameAsSource);
    EXPECT_EQ(session.Destination(), nullptr);
  }
  RunCommand("losetup -d " + loop);
  EXPECT_EQ(HashFile(Source()), before);
}

// A backup into a file system that lives on the source disk would write the source.
TEST_F(CliSafety, ABackupOntoAFileSystemOfTheSourceIsRefused) {
  LoopDevice disk(kSmallBytes);
  if (!disk.ok()) GTEST_SKIP() << disk.skipReason();
  std::string out;
  const std::string mountPoint = m_dir.file("mnt");
  ASSERT_EQ(RunCommand("mkfs.ext4 -q -F " + disk.devicePath() + " && mkdir " + mountPoint, &out), 0) << out;
  if (RunCommand("mount " + disk.devicePath() + " " + mountPoint, &out) != 0) GTEST_SKIP() << "cannot mount: " << out;
  struct Unmount {
    std::string path;
    ~Unmount() { RunCommand("umount " + path); }
  } unmount{mountPoint};
  EXPECT_EQ(Cli(m_logs, "copy " + disk.devicePath() + " " + mountPoint + "/backup.xtv --yes", &out), 2) << out;
  EXPECT_NE(out.find("an image file on a file system of the disk"), std::string::npos) << out;
  EXPECT_NE(access((mountPoint + "/backup.xtv").c_str(), F_OK), 0);
}

// The source is only read: a write-protected disk (losetup -r, blockdev --setro) backs up, and
// the backup lists as the source does.
TEST_F(CliSafety, AReadOnlySourceDeviceBacksUp) {
  for (const char* how : {"losetup -r", "blockdev --setro"}) {
    SCOPED_TRACE(how);
    std::string out;
    const bool loopReadOnly = std::string(how) == "losetup -r";
    ASSERT_EQ(RunCommand(std::string("losetup -f --show ") + (loopReadOnly ? "-r " : "") + Source(), &out), 0) << out;
    const std::string device = out.substr(out.rfind("/dev/loop"), out.find('\n', out.rfind("/dev/loop")) -
                                                                      out.rfind("/dev/loop"));
    // The --setro flag outlives the loop device's binding: it is cleared before the device is given back.
    struct Detach {
      std::string device;
      ~Detach() { RunCommand("blockdev --setrw " + device + " && losetup -d " + device); }
    } detach{device};
    if (!loopReadOnly) {
      ASSERT_EQ(RunCommand("blockdev --setro " + device, &out), 0) << out;
    }
    const uint64_t before = HashFile(Source());
    const std::string backup = m_dir.file(loopReadOnly ? "ro1.xtv" : "ro2.xtv");
    EXPECT_EQ(Cli(m_logs, "copy " + device + " " + backup + " --yes", &out), 0) << out;
    EXPECT_NE(out.find("Drive Backup Successful."), std::string::npos) << out;
    EXPECT_EQ(Listing(m_logs, backup), Listing(m_logs, device));
    EXPECT_EQ(HashFile(Source()), before);
  }
}

// A job holds its disks, not the program: while this test process holds the source as a job that writes
// it would, every other command on it is refused at once, naming the holder, and nothing is written; while
// it holds the source as a reader (a backup), the others that only read it run, and a conversion is refused.
TEST_F(CliSafety, AJobOnAHeldDiskIsRefusedNamingTheHolder) {
  const std::string holder = DescribeProcess(getpid()).Text();
  const uint64_t before = HashFile(Source());
  struct Case {
    HoldMode held;
    const char* command;
    int status;
  };
  const std::string backup = m_dir.file("b.xtv");
  for (const Case& c : {Case{HoldMode::Exclusive, "copy SOURCE DEST --yes", 1}, Case{HoldMode::Exclusive, "convert SOURCE --yes", 1},
                        Case{HoldMode::Exclusive, "list SOURCE", 1}, Case{HoldMode::Exclusive, "info SOURCE", 1},
                        Case{HoldMode::Shared, "convert SOURCE --yes", 1}, Case{HoldMode::Shared, "list SOURCE", 0},
                        Case{HoldMode::Shared, "info SOURCE", 0}, Case{HoldMode::Shared, "copy SOURCE DEST --yes", 0},
                        // A disk a job reads is not changed or replaced under it either.
                        Case{HoldMode::Shared, "set-type SOURCE 0c --yes", 1},
                        Case{HoldMode::Shared, "image-create SOURCE --overwrite", 1}}) {
    std::string command = c.command;
    command.replace(command.find("SOURCE"), 6, Source());
    if (command.find("DEST") != std::string::npos) command.replace(command.find("DEST"), 4, backup);
    SCOPED_TRACE(command + (c.held == HoldMode::Exclusive ? " (held alone)" : " (held shared)"));
    CXtvDrive job;
    ASSERT_TRUE(job.OpenDiskFile(Source(), AccessRead));
    ASSERT_TRUE(job.Hold(c.held));
    std::string out;
    EXPECT_EQ(Cli(m_logs, command, &out), c.status) << out;
    if (c.status != 0) EXPECT_NE(out.find(Source() + " is in use by " + holder), std::string::npos) << out;
  }
  EXPECT_EQ(HashFile(Source()), before);
  EXPECT_EQ(Listing(m_logs, backup), Listing(m_logs, Source()));
}

// The disks of a job are held exclusively from the moment they are chosen: nobody else can claim
// or mount them, and the source's hold is read only.
TEST_F(CliSafety, TheJobsDisksAreHeldExclusively) {
  LoopDevice source(kDiskBytes), destination(kDiskBytes);
  if (!source.ok() || !destination.ok()) GTEST_SKIP() << source.skipReason();
  FixtureOptions options;
  options.sizeGb = kSourceGb;
  ASSERT_TRUE(WriteFixture(source.devicePath(), options, true));
  CSession session;
  session.SetPlatform(0, false);
  ASSERT_TRUE(session.OpenSource(source.devicePath(), AccessRead));
  ASSERT_EQ(session.OpenDestination(destination.devicePath(), false), DestinationCheck::NotUnpartitioned);
  ASSERT_EQ(RunCommand("printf '\\125\\252' | dd of=" + destination.devicePath() +
                       " bs=1 seek=510 conv=notrunc,fsync status=none"),
            0);
  ASSERT_EQ(session.OpenDestination(destination.devicePath(), false), DestinationCheck::Ok);
  for (const std::string& node : {source.devicePath(), destination.devicePath()}) {
    int fd = open(node.c_str(), O_RDONLY | O_EXCL);
    EXPECT_LT(fd, 0) << node;
    EXPECT_EQ(errno, EBUSY) << node;
    if (fd >= 0) close(fd);
  }
  EXPECT_TRUE(session.Source()->HeldExclusively());
  EXPECT_EQ(HandleAccess(session.Source()->Io()->Fd()), static_cast<unsigned>(AccessRead));
  // Zarmo's own holds, in lock files named after the devices in the lock folder every user's programs
  // share (and can all open): another program may read the source beside this job, but nothing else may
  // use the destination; the refusal names this process.
  for (const std::string& node : {source.devicePath(), destination.devicePath()}) {
    struct stat st {};
    ASSERT_EQ(stat(node.c_str(), &st), 0);
    const std::string lock = BlockDeviceLockFile(st.st_rdev);
    EXPECT_EQ(lock.rfind(SharedLockFolder() + "zarmo-block-", 0), 0u) << lock;
    ASSERT_EQ(lstat(lock.c_str(), &st), 0) << lock;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0444, 0444u);
  }
  std::string out;
  EXPECT_EQ(Cli(m_logs, "info " + source.devicePath(), &out), 0) << out;
  EXPECT_EQ(Cli(m_logs, "info " + destination.devicePath(), &out), 1) << out;
  EXPECT_NE(out.find(destination.devicePath() + " is in use by " + DescribeProcess(getpid()).Text()), std::string::npos)
      << out;
  // Held by someone else: the destination is refused as in use.
  session.DropDestination();
  int holder = open(destination.devicePath().c_str(), O_RDONLY | O_EXCL);
  ASSERT_GE(holder, 0);
  EXPECT_EQ(session.OpenDestination(destination.devicePath(), false), DestinationCheck::InUse);
  close(holder);
}

// In a terminal --yes takes the preselected "no conversion": the new disk keeps the source's
// byte order; --convert alone converts.
TEST_F(CliSafety, YesOnATerminalDoesNotConvertTheNewDisk) {
  LoopDevice disk(kDiskBytes);
  if (!disk.ok()) GTEST_SKIP() << disk.skipReason();
  const int order = PlannerByteOrder(Source());
  ASSERT_EQ(order, 2);  // the sample disk is big-endian
  TerminalRun run = RunOnTerminal(m_logs, {"copy", Source(), disk.devicePath(), "--yes"}, {});
  EXPECT_EQ(run.status, 0) << run.screen;
  EXPECT_NE(run.screen.find("[x] 1)"), std::string::npos) << run.screen;
  EXPECT_NE(run.screen.find("No conversion: the data files stay as they are."), std::string::npos) << run.screen;
  EXPECT_EQ(PlannerByteOrder(disk.devicePath()), order);
}

// Ctrl+C in a terminal: the question stays on screen (no progress redraw under it), a question
// left open when the job ends is closed, and an abort says "Copy aborted." once. The source is
// a fault disk's file whose reads of the chosen video sectors wait until the test lets them go:
// each question stands while the copy is held, however fast or slow the machine is.
TEST_F(CliSafety, CtrlCOnATerminal) {
  FaultDisk source(1 << 20, {}, {.loopDevice = false});
  if (!source.ok()) GTEST_SKIP() << source.skipReason();
  FixtureOptions options;
  options.sizeGb = kSourceGb;
  options.clustersPerRecording = 12;
  FixtureDiskInfo info;
  uint64_t lbaVideo = 0;
  {
    // Over the fault disk's backing file, which is there already.
    CXtvDrive drive;
    std::string error;
    ASSERT_TRUE(drive.CreateImageFile(source.backingPath(), true));
    ASSERT_TRUE(WriteFixtureDisk(drive, options, &error, &info)) << error;
    lbaVideo = drive.volume.lbaVideo;
  }
  // The first and the last sector of one recording: a read of the first stops the copy inside it,
  // one of the last keeps it from ending.
  const FixtureRecording& rec = info.recordings.back();
  const uint32_t first = static_cast<uint32_t>(StreamSectorLba(info, lbaVideo, rec, 0, 0));
  const uint32_t last = static_cast<uint32_t>(
      StreamSectorLba(info, lbaVideo, rec, rec.videoClusters.size() - 1, info.layout->VideoClusterSectors - 1));
  // The live progress line ends each redraw with an erase to the end of the line.
  const std::string redraw = "\033[K";
  {
    // Asked and left open: the copy held at the recording's first sector for half a second (in
    // which a redraw under the question would show), then let go: it finishes and the question
    // closes without an answer.
    source.setHeldSectors({first});
    TerminalRun run = RunOnTerminal(m_logs, {"copy", source.diskFile(), m_dir.file("b1.xtv"), "--yes"},
                                    {{"Copying recording", "\x03"},
                                     {"[N]o", "", [&](const std::string&) {
                                        std::this_thread::sleep_for(std::chrono::milliseconds(500));
                                        source.setHeldSectors({});
                                      }}});
    EXPECT_EQ(run.status, 0) << run.screen;
    size_t asked = run.screen.find("Abort Copy: Are you sure?");
    size_t closed = run.screen.find("(closed: the job has ended)");
    ASSERT_NE(asked, std::string::npos) << run.screen;
    ASSERT_NE(closed, std::string::npos) << run.screen;
    EXPECT_NE(run.screen.find("*[N]o", asked), std::string::npos) << run.screen;
    EXPECT_NE(run.screen.rfind(redraw, asked), std::string::npos) << run.screen;  // redraws before it
    EXPECT_EQ(run.screen.substr(asked, closed - asked).find(redraw), std::string::npos) << run.screen;
    EXPECT_NE(run.screen.find("Drive Backup Successful.", closed), std::string::npos) << run.screen;
  }
  for (const char* second : {"\x03", "y"}) {
    // A second Ctrl+C, or Yes: aborted, said once. Answered while the copy is held, the copy then
    // let go as far as the recording's last sector; that one is let go only once the progress is
    // redrawn after the answer (the answer has been taken by then), so that the copy cannot end
    // before the abort reaches it.
    const std::string backup = m_dir.file(second[0] == 'y' ? "b2.xtv" : "b3.xtv");
    source.setHeldSectors({first, last});
    size_t answered = std::string::npos;
    TerminalRun run = RunOnTerminal(
        m_logs, {"copy", source.diskFile(), backup, "--yes"},
        {{"Copying recording", "\x03"}, {"[N]o", second, [&](const std::string& screen) {
                                            answered = screen.size();
                                            source.setHeldSectors({last});
                                          }}},
        [&](const std::string& screen) {
          if (answered != std::string::npos && screen.find(redraw, answered) != std::string::npos &&
              source.heldReads() > 0)
            source.setHeldSectors({});
        });
    EXPECT_EQ(run.status, 3) << run.screen;
    size_t aborted = run.screen.find("Copy aborted.");
    ASSERT_NE(aborted, std::string::npos) << run.screen;
    EXPECT_EQ(run.screen.find("Copy aborted.", aborted + 1), std::string::npos) << run.screen;
    EXPECT_EQ(run.screen.find("Successful"), std::string::npos) << run.screen;
  }
}

}  // namespace
