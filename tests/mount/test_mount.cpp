// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the read-only mount lists or serves recordings and files that differ from the disk (at
// odd offsets, across cache blocks, past 4 GB), cannot be unmounted, or opens a disk a job holds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "FaultDisk.h"
#include "FixtureImage.h"
#include "FixtureStream.h"
#include "LogCapture.h"
#include "ScratchUser.h"
#include "TestFiles.h"
#include "copy/RecordingFiles.h"
#include "mount/MountTree.h"
#include "session/Session.h"
#include "disk/DiskHold.h"
#include "xtvfs/XtvDrive.h"

namespace {

const std::string kMount = std::string(ZARMO_BIN_DIR) + "/zarmo-mount";

// en_GB: the UK's platform is tried first where nothing is saved.
std::string Env(const TempDir& env) {
  return "TZ=UTC LANG=en_GB.UTF-8 LC_ALL= ZARMO_LOG_DIR=" + env.path() + " XDG_CONFIG_HOME=" + env.path() +
         " XDG_STATE_HOME=" + env.path() + " ";
}

// Single quotes carry spaces and parentheses in recording names through the shell unchanged; s
// itself must not contain a single quote.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// Needs both the device, readable and writable, and the unmount tool, as a mount without
// fusermount3 could not be taken down again.
bool FuseAvailable() { return access("/dev/fuse", R_OK | W_OK) == 0 && RunCommand("command -v fusermount3") == 0; }

// Mounts for the life of the object; unmounts (and checks it) at the end.
class Mounted {
 public:
  Mounted(const TempDir& env, const std::string& disk, const std::string& mountPoint, const std::string& options = "")
      : m_point(mountPoint) {
    RunCommand("mkdir -p " + Quote(mountPoint));
    m_status = RunCommand(Env(env) + kMount + " " + Quote(disk) + " " + Quote(mountPoint) + " " + options + " 2>&1",
                          &m_output);
  }
  ~Mounted() {
    if (m_status == 0) Unmount();
  }
  bool ok() const { return m_status == 0; }
  int status() const { return m_status; }
  const std::string& output() const { return m_output; }
  std::string Path(const std::string& name) const { return m_point + "/" + name; }
  int Unmount() {
    int rc = RunCommand("fusermount3 -u " + Quote(m_point) + " 2>&1");
    if (rc == 0) m_status = -1;
    return rc;
  }

 private:
  std::string m_point, m_output;
  int m_status = -1;
};

// Returns fewer bytes when the read comes up short. A failed open or read gives an empty vector,
// just as a read at the end of the file does, so compare the result with non-empty data.
std::vector<uint8_t> ReadAt(const std::string& path, uint64_t offset, size_t bytes) {
  std::vector<uint8_t> out(bytes);
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return {};
  ssize_t n = pread(fd, out.data(), bytes, static_cast<off_t>(offset));
  close(fd);
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

TEST(MountTree, ServesStreamsAcrossCacheBlocksAndTheFileTree) {
  TempDir dir;
  FixtureOptions options;
  options.sizeGb = 0.5;
  options.fragments = 3;
  options.oddNames = true;
  FixtureDiskInfo info = WriteFixtureImage(dir.file("disk.xtv"), options);
  CSession session;
  session.SetPlatform(0, false);
  ASSERT_TRUE(session.OpenSource(dir.file("disk.xtv"), AccessRead));
  ASSERT_TRUE(session.ScanSource(false).Ok());
  CXtvDrive& drive = *session.Source();
  std::string error;
  std::vector<DiskRecording> recordings;
  ASSERT_TRUE(ListDiskRecordings(drive, &recordings, &error)) << error;
  CMountTree tree;
  ASSERT_TRUE(tree.Build(drive, recordings, &error)) << error;
  const MountNode* top = tree.Find("/");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->children.size(), 7u);  // six recordings and files/
  const uint32_t v = info.layout->VideoClusterSectors;
  for (const DiskRecording& r : recordings) {
    SCOPED_TRACE(r.fileName);
    const MountNode* node = tree.Find("/" + r.fileName);
    ASSERT_NE(node, nullptr);
    const FixtureRecording* rec = nullptr;
    for (const FixtureRecording& f : info.recordings)
      if (f.directory + "   " == r.directory) rec = &f;
    ASSERT_NE(rec, nullptr);
    const uint64_t length = uint64_t(rec->lengthSectors) * 512;
    EXPECT_EQ(node->size, length);
    const uint64_t block = CMountTree::kCacheBlockBytes;
    for (uint64_t offset : {uint64_t(0), uint64_t(3), block - 1, 5 * block + 100, length - 1}) {
      for (size_t bytes : {size_t(1), size_t(4097), size_t(3 * block + 5)}) {
        std::vector<char> got(bytes);
        ssize_t n = tree.Read(*node, got.data(), bytes, static_cast<off_t>(offset));
        std::vector<uint8_t> want = FixtureStreamBytes(*rec, v, false, offset, bytes);
        ASSERT_EQ(n, static_cast<ssize_t>(want.size())) << offset;
        EXPECT_EQ(memcmp(got.data(), want.data(), want.size()), 0) << offset << "+" << bytes;
      }
    }
  }
  ASSERT_NE(tree.Find("/files/SETUP.DAT"), nullptr);
  ASSERT_NE(tree.Find("/files/" + info.recordings[0].directory + "/" + info.recordings[0].directory + ".STR"), nullptr);
  EXPECT_EQ(tree.Find("/files/NOSUCH"), nullptr);
  EXPECT_EQ(tree.Find("/files/SETUP.DAT/x"), nullptr);
  // A one-cluster file against the image's bytes at its cluster.
  const uint64_t at = ImageOffsetOf(drive, "", "SETUP.DAT");
  ASSERT_NE(at, 0u);
  std::vector<uint8_t> raw = ReadFileBytes(dir.file("disk.xtv"), at, 1024);
  const std::string setup(raw.begin(), raw.end());
  const MountNode* node = tree.Find("/files/SETUP.DAT");
  std::vector<char> got(setup.size() + 100);
  ASSERT_EQ(tree.Read(*node, got.data(), got.size(), 0), static_cast<ssize_t>(setup.size()));
  EXPECT_EQ(std::string(got.data(), setup.size()), setup);
}

// files/ shows the box's 8-bit names as the titles are shown (Windows-1252, a first byte 0x05 for
// 0xE5), and a tree whose entries all point at one directory per level is listed once per
// directory (the rest logged), not once per path through it.
TEST(MountTree, NamesAreDecodedAndEachDirectoryIsListedOnce) {
  TempDir dir;
  LogCapture log;
  FixtureOptions options;
  options.sizeGb = 0.4;
  options.eightBitNames = true;
  options.directoryFanOut = true;
  WriteFixtureImage(dir.file("disk.xtv"), options);
  CSession session;
  session.SetPlatform(0, false);
  ASSERT_TRUE(session.OpenSource(dir.file("disk.xtv"), AccessRead));
  ASSERT_TRUE(session.ScanSource(false).Ok());
  std::vector<DiskRecording> recordings;
  std::string error;
  ASSERT_TRUE(ListDiskRecordings(*session.Source(), &recordings, &error)) << error;
  CMountTree tree;
  ASSERT_TRUE(tree.Build(*session.Source(), recordings, &error)) << error;

  const struct {
    const char* path;
    size_t size;
    char fill;
  } named[] = {{"/files/\u00E9T\u00E9.DAT", 300, 0x45}, {"/files/\u00E5NGEL.TXT", 200, 0x41}};
  for (const auto& n : named) {
    SCOPED_TRACE(n.path);
    const MountNode* node = tree.Find(n.path);
    ASSERT_NE(node, nullptr);
    std::vector<char> got(n.size + 10);
    ASSERT_EQ(tree.Read(*node, got.data(), got.size(), 0), static_cast<ssize_t>(n.size));
    EXPECT_EQ(std::string(got.data(), n.size), std::string(n.size, n.fill));
  }
  // Each level's one directory under its first entry; the last level's files all listed.
  size_t nodes = 0;
  std::function<void(const MountNode&)> count = [&](const MountNode& node) {
    ++nodes;
    for (size_t child : node.children) count(tree.Node(child));
  };
  const MountNode* fanOut = tree.Find("/files/FANOUT");
  ASSERT_NE(fanOut, nullptr);
  count(*fanOut);
  EXPECT_EQ(nodes, 3u + kFanOutEntries);
  const MountNode* last = tree.Find("/files/FANOUT/D0000000/D0000000");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->children.size(), kFanOutEntries);
  EXPECT_NE(tree.Find("/files/FANOUT/D0000000/D0000000/F0000149"), nullptr);
  EXPECT_EQ(tree.Find("/files/FANOUT/D0000001"), nullptr);
  EXPECT_TRUE(log.Has("Mount: D0000149 left out: its directory (cluster "));
}

TEST(MountProgram, ListsReadsWithCatAndDdAndUnmounts) {
  if (!FuseAvailable()) GTEST_SKIP() << "no /dev/fuse or fusermount3";
  TempDir env, dir;
  FixtureOptions options;
  options.sizeGb = 0.5;
  options.fragments = 3;
  options.oddNames = true;
  FixtureDiskInfo info = WriteFixtureImage(dir.file("disk.xtv"), options);
  const uint32_t v = info.layout->VideoClusterSectors;
  Mounted mount(env, dir.file("disk.xtv"), dir.file("mnt"));
  ASSERT_TRUE(mount.ok()) << mount.output();
  std::string listing;
  ASSERT_EQ(RunCommand("ls -1 " + Quote(dir.file("mnt")), &listing), 0);
  // The newline in the search text makes the name end right after .ts, so a longer name cannot
  // match.
  EXPECT_NE(listing.find("2009-04-01 1930 Sky One - Lost.ts\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("2009-03-14 2000 .BBC_One_ - Who_ _Part_1_ ____end (2).ts\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find("files\n"), std::string::npos);
  ASSERT_EQ(RunCommand("ls -1 " + Quote(dir.file("mnt/files")), &listing), 0);
  EXPECT_NE(listing.find("SETUP.DAT\n"), std::string::npos) << listing;
  EXPECT_NE(listing.find(info.recordings[2].directory + "\n"), std::string::npos) << listing;

  const FixtureRecording& rec = info.recordings[2];
  const std::string lost = mount.Path("2009-04-01 1930 Sky One - Lost.ts");
  std::vector<uint8_t> want = FixtureStream(rec, v);
  // Written beside the mount point, not inside it, since the mount refuses new files.
  ASSERT_TRUE(WriteFileBytes(dir.file("expected.ts"), 0, want.data(), want.size()));
  std::string out;
  EXPECT_EQ(RunCommand("cat " + Quote(lost) + " > " + dir.file("cat.ts") + " && cmp " + dir.file("cat.ts") + " " +
                           dir.file("expected.ts") + " 2>&1",
                       &out),
            0)
      << out;
  // Compares straight from the mount, without the copy cat made; cmp also fails when one file is
  // shorter.
  EXPECT_EQ(RunCommand("cmp " + Quote(lost) + " " + dir.file("expected.ts") + " 2>&1", &out), 0) << out;
  struct stat st {};
  ASSERT_EQ(stat(lost.c_str(), &st), 0);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), want.size());
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  // dd at odd offsets and lengths, through the kernel.
  for (auto [skip, count] :
       {std::pair<uint64_t, uint64_t>{1, 1}, {1540095, 3}, {1000003, 70001}, {want.size() - 5, 9}}) {
    // The two iflag values make skip and count byte numbers. Offset 1540095 is the last byte
    // before a sector boundary (3008 * 512 = 1540096), so its 3 bytes straddle two sectors. The
    // last pair asks for 9 bytes where 5 remain, and dd still exits with 0.
    ASSERT_EQ(RunCommand("dd if=" + Quote(lost) + " of=" + dir.file("dd.bin") + " bs=1 skip=" + std::to_string(skip) +
                             " count=" + std::to_string(count) + " iflag=skip_bytes,count_bytes 2>&1",
                         &out),
              0)
        << out;
    std::string got = ReadWholeFile(dir.file("dd.bin"));
    std::vector<uint8_t> part = FixtureStreamBytes(rec, v, false, skip, count);
    EXPECT_EQ(got, std::string(part.begin(), part.end())) << skip;
  }
  // Read-only: no writes, no new files.
  EXPECT_NE(RunCommand("sh -c 'echo x >> " + Quote(lost) + "' 2>/dev/null"), 0);
  EXPECT_NE(RunCommand("touch " + Quote(mount.Path("new")) + " 2>/dev/null"), 0);
  // Unmounted here, not left to the destructor, so that the result is checked and the bare
  // directory can be inspected.
  EXPECT_EQ(mount.Unmount(), 0);
  EXPECT_NE(RunCommand("mountpoint -q " + Quote(dir.file("mnt"))), 0);
  // With the mount gone this lists the underlying directory; -A would also show hidden leftovers.
  ASSERT_EQ(RunCommand("ls -A " + Quote(dir.file("mnt")), &listing), 0);
  EXPECT_EQ(listing, "");
}

TEST(MountProgram, ServesARecordingPastFourGigabytes) {
  if (!FuseAvailable()) GTEST_SKIP() << "no /dev/fuse or fusermount3";
  // In memory where there is /dev/shm: the image's scattered runs would wait on a busy disk.
  TempDir env, dir(TempPlace::Memory);
  FixtureOptions options;
  options.recordings = 1;
  options.clustersPerRecording = 2800;
  options.fragments = 2;
  options.sizeGb = 14;
  options.sparseVideo = true;  // the image takes under 200 MB
  FixtureDiskInfo info = WriteFixtureImage(dir.file("big.xtv"), options);
  const FixtureRecording& rec = info.recordings[0];
  const uint64_t length = uint64_t(rec.lengthSectors) * 512;
  ASSERT_GT(length, 0x100000000ull);
  Mounted mount(env, dir.file("big.xtv"), dir.file("mnt"));
  ASSERT_TRUE(mount.ok()) << mount.output();
  const std::string path = mount.Path("2009-03-14 2000 BBC One - Doctor Who.ts");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), length);
  const uint32_t v = info.layout->VideoClusterSectors;
  // Across the 4 GB mark and up to the end, each read holding several runs of the pattern's sectors.
  for (uint64_t offset : {uint64_t(0x100000000ull - 300007), length - 600000}) {
    std::vector<uint8_t> want = FixtureStreamBytes(rec, v, false, offset, 700001, true);
    EXPECT_TRUE(ReadAt(path, offset, 700001) == want) << offset;
  }
  EXPECT_EQ(mount.Unmount(), 0);
}

// A failing sector reads as an error where it lies, never as other data, and the rest still reads.
TEST(MountProgram, AFailingSectorIsAnInputOutputError) {
  FaultDisk disk(400000000ull, {});
  if (!disk.ok() || !FuseAvailable()) GTEST_SKIP() << disk.skipReason();
  TempDir env, dir;
  FixtureOptions options;
  options.fragments = 2;
  FixtureDiskInfo info;
  uint64_t lbaVideo = 0;
  // A fatal assertion inside the helper only returns from the helper; this macro ends the test as
  // well, before it uses a half-filled info.
  ASSERT_NO_FATAL_FAILURE(WriteFixtureDevice(disk.devicePath(), options, &info, &lbaVideo));
  const FixtureRecording& rec = info.recordings[2];
  const uint32_t v = info.layout->VideoClusterSectors;
  // Set after the fixture is written and before mounting. Cluster 1, sector 5 of the stream is
  // byte (v + 5) * 512, where the failing read below starts.
  disk.setBadSectors({static_cast<uint32_t>(StreamSectorLba(info, lbaVideo, rec, 1, 5))});
  Mounted mount(env, disk.devicePath(), dir.file("mnt"));
  ASSERT_TRUE(mount.ok()) << mount.output();
  const std::string path = mount.Path("2009-04-01 1930 Sky One - Lost.ts");
  int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::vector<uint8_t> buffer(4096);
  errno = 0;
  EXPECT_EQ(pread(fd, buffer.data(), buffer.size(), static_cast<off_t>((uint64_t(v) + 5) * 512)), -1);
  EXPECT_EQ(errno, EIO);
  // Bytes 1000 to 5095 lie in stream sectors 1 to 9, in the part before the bad sector, and must
  // read normally after the error.
  ASSERT_EQ(pread(fd, buffer.data(), buffer.size(), 1000), 4096);
  std::vector<uint8_t> want = FixtureStreamBytes(rec, v, false, 1000, 4096);
  EXPECT_TRUE(buffer == want);
  // Closed before unmounting, because an open file keeps the mount busy and fusermount3 -u would
  // fail.
  close(fd);
  EXPECT_EQ(mount.Unmount(), 0);
}

// A job that writes the image holds it alone: the mount is refused, naming the job. A job that only reads
// it (a backup) shares it with the mount. While mounted, a job that would write it is refused, naming the
// mount's own live process (not the one that started it and is gone), and a backup of it runs.
TEST(MountProgram, SharesADiskWithReadersButNotWithAWriter) {
  if (!FuseAvailable()) GTEST_SKIP() << "no /dev/fuse or fusermount3";
  TempDir env, dir;
  FixtureOptions options;
  options.sizeGb = 0.4;
  const std::string image = dir.file("disk.xtv");
  WriteFixtureImage(image, options);
  {
    CXtvDrive writer;
    ASSERT_TRUE(writer.OpenDiskFile(image));
    ASSERT_TRUE(writer.Hold(HoldMode::Exclusive));
    Mounted mount(env, image, dir.file("mnt"));
    EXPECT_EQ(mount.status(), 1) << mount.output();
    const std::string self = DescribeProcess(getpid()).Text();
    EXPECT_NE(mount.output().find(image + " is in use by " + self), std::string::npos) << mount.output();
  }
  CXtvDrive reader;
  ASSERT_TRUE(reader.OpenDiskFile(image, AccessRead));
  ASSERT_TRUE(reader.Hold(HoldMode::Shared));
  Mounted mount(env, image, dir.file("mnt"));
  ASSERT_TRUE(mount.ok()) << mount.output();
  CXtvDrive writer;
  ASSERT_TRUE(writer.OpenDiskFile(image));
  EXPECT_FALSE(writer.Hold(HoldMode::Exclusive));
  const std::string holder = writer.Holder();
  const size_t at = holder.find("(process ");
  ASSERT_NE(at, std::string::npos) << holder;
  const pid_t pid = static_cast<pid_t>(atol(holder.c_str() + at + 9));
  EXPECT_EQ(kill(pid, 0), 0) << holder << " does not run";
  EXPECT_EQ(holder, DescribeProcess(pid).Text());
  EXPECT_EQ(ReadWholeFile("/proc/" + std::to_string(pid) + "/comm"), "zarmo-mount\n") << holder;
  // A backup of the mounted image runs beside the mount and verifies; a conversion is refused, naming it.
  reader.Close();
  const std::string cli = std::string(ZARMO_BIN_DIR) + "/zarmo-cli ";
  std::string out;
  EXPECT_EQ(RunCommand(Env(env) + cli + "copy " + image + " " + dir.file("backup.xtv") + " --yes --verify </dev/null", &out),
            0)
      << out;
  EXPECT_NE(out.find("Verification passed"), std::string::npos) << out;
  EXPECT_EQ(RunCommand(Env(env) + cli + "convert " + image + " --yes </dev/null", &out), 1) << out;
  EXPECT_NE(out.find(image + " is in use by " + holder), std::string::npos) << out;
  EXPECT_EQ(mount.Unmount(), 0);
  EXPECT_EQ(RunCommand(Env(env) + kMount + " --help", &out), 0);
  EXPECT_NE(out.find("free-to-air"), std::string::npos);
  EXPECT_NE(out.find("fusermount3 -u"), std::string::npos);
}

// A disk of another platform mounts without --platform, as list and extract find it, and its
// damaged streams are served as extract writes them: a deleted stream entry recovered, a chain
// that ends early read from its extents. --platform means that platform alone.
TEST(MountProgram, AnotherPlatformIsFoundAndDamagedStreamsAreServedAsExtracted) {
  if (!FuseAvailable()) GTEST_SKIP() << "no /dev/fuse or fusermount3";
  TempDir env, dir;
  FixtureOptions options;
  options.layoutRow = 13;  // USA DirecTV
  options.fragments = 2;
  options.deletedStream = true;   // recording 1
  options.extentMismatch = true;  // recording 2
  FixtureDiskInfo info = WriteFixtureImage(dir.file("us.xtv"), options);
  {
    Mounted refused(env, dir.file("us.xtv"), dir.file("mnt"), "--platform 0");
    EXPECT_EQ(refused.status(), 1) << refused.output();
    EXPECT_NE(refused.output().find("no layout of platform 0 matches its planner"), std::string::npos)
        << refused.output();
  }
  Mounted mount(env, dir.file("us.xtv"), dir.file("mnt"));
  ASSERT_TRUE(mount.ok()) << mount.output();
  EXPECT_NE(mount.output().find("found by trying every platform"), std::string::npos) << mount.output();
  std::string listing;
  ASSERT_EQ(RunCommand("ls -1 " + Quote(dir.file("mnt")), &listing), 0);
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), long(info.recordings.size()) + 1) << listing;
  for (size_t damaged : {size_t(1), size_t(2)}) {
    SCOPED_TRACE(damaged);
    const std::vector<uint8_t> want = FixtureStream(info.recordings[damaged], info.layout->VideoClusterSectors);
    ASSERT_TRUE(WriteFileBytes(dir.file("want.ts"), 0, want.data(), want.size()));
    std::string out;
    // One file of the top folder holds exactly that stream.
    EXPECT_EQ(RunCommand("for f in " + Quote(dir.file("mnt")) + "/*.ts; do cmp -s \"$f\" " + dir.file("want.ts") +
                             " && echo same; done; rm " + dir.file("want.ts"),
                         &out),
              0);
    EXPECT_EQ(out, "same\n");
  }
  std::string help;
  EXPECT_EQ(RunCommand(Env(env) + kMount + " --help", &help), 0);
  EXPECT_NE(help.find("every platform is tried"), std::string::npos) << help;
}

// Mounted by root on the desktop user's behalf (sudo), the recordings are the user's to read and
// nobody else's: they are shown as the user's, the user reads them, another user is refused.
TEST(MountProgram, AMountRootMakesForTheUserIsTheUsersAlone) {
  if (!FuseAvailable()) GTEST_SKIP() << "no /dev/fuse or fusermount3";
  ScratchUser user;
  if (!user.ok()) GTEST_SKIP() << user.skipReason();
  TempDir logs;
  FixtureOptions options;
  options.sizeGb = 0.4;
  // The user's own image: root opens it with the user's rights.
  const std::string image = user.home + "/disk.xtv";
  WriteFixtureImage(image, options);
  ASSERT_EQ(chown(image.c_str(), user.uid, user.gid), 0);
  const std::string mnt = user.home + "/mnt", file = mnt + "/2009-04-01 1930 Sky One - Lost.ts";
  ASSERT_EQ(user.AsUser("mkdir " + Quote(mnt)), 0);
  const std::string asUser = "setpriv --reuid=" + std::to_string(user.uid) + " --regid=" + std::to_string(user.gid) +
                             " --clear-groups ";
  const std::string asOther = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  std::string out;
  ASSERT_EQ(user.AsRootFor(ScratchUser::Via::Sudo,
                           kMount + " " + Quote(image) + " " + Quote(mnt) + " && stat -c 'owner %u %a' " +
                               Quote(file) + " && " + asUser + "head -c 4 " + Quote(file) + " && echo && " + asOther +
                               "cat " + Quote(file) + " >/dev/null 2>&1; echo other $?; fusermount3 -u " + Quote(mnt),
                           &out, "ZARMO_LOG_DIR=" + logs.path()),
            0)
      << out;
  EXPECT_NE(out.find("owner " + std::to_string(user.uid) + " 400\n"), std::string::npos) << out;
  EXPECT_NE(out.find("ZVID\n"), std::string::npos) << out;  // the stream's first bytes, read by the user
  EXPECT_NE(out.find("other 1\n"), std::string::npos) << out;
}

}  // namespace
