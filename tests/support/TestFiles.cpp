// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestTags.h"
#include "app/RunLog.h"

namespace {

// Each test process gets a runtime folder of its own, so that the job lock of the programs it
// starts never meets another test's (tests run in parallel, and other people's too).
struct OwnRuntimeFolder {
  std::string path;
  OwnRuntimeFolder() {
    char pattern[] = "/tmp/zarmo-runtime-XXXXXX";
    if (const char* made = mkdtemp(pattern)) {
      path = made;
      setenv("XDG_RUNTIME_DIR", made, 1);
    }
  }
  ~OwnRuntimeFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
} g_runtimeFolder;

// The programs a test starts and the texts it builds in process are English, whatever language the
// developer's session speaks: their catalogs are looked for where there are none. The language
// tests name the build's catalogs themselves (ZarmoLocaleFolder()).
const bool g_englishTexts = setenv("ZARMO_LOCALE_DIR", "/nonexistent/zarmo-tests-speak-english", 1) == 0;

std::atomic<int> g_noDirectFallbacks{0};

// Counts the lines of a log that name an image in the no-direct folder falling back to buffered I/O.
void CountNoDirectFallbacks(const std::string& log) {
  const std::string root = NoDirectFolder() + "/", mark = " does not take direct I/O";
  for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
    size_t line = log.rfind('\n', at);
    line = line == std::string::npos ? 0 : line + 1;
    if (log.compare(line, root.size(), root) == 0) ++g_noDirectFallbacks;
  }
}

// Reads every log left in a folder about to go (the run logs of in-process jobs and of the
// programs the test started, rotated ones included).
void NoteNoDirectFallbacks(const std::string& folder) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::filesystem::path& p = it->path();
    if (p.extension() == ".log" && it->is_regular_file(ec)) CountNoDirectFallbacks(ReadWholeFile(p.string()));
  }
}

// The check of a no-direct run around the tests of the process: the folder refuses O_DIRECT
// (skipped when it is no FUSE mount, as where FUSE is missing), and a test that ran took the fallback.
class NoDirectRunCheck : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string& folder = NoDirectFolder();
    struct statfs fs {};
    constexpr long kFuseMagic = 0x65735546;
    if (statfs(folder.c_str(), &fs) != 0 || fs.f_type != kFuseMagic) {
      m_skipped = true;
      // Tests skipped here are not counted as skipped: the line tells ctest (its skip pattern).
      std::printf("[  SKIPPED ] %s is not a FUSE mount (no FUSE here?): no run without direct I/O\n", folder.c_str());
      GTEST_SKIP();
    }
    const std::string probe = folder + "/direct-probe-" + std::to_string(getpid());
    int fd = open(probe.c_str(), O_RDWR | O_CREAT | O_DIRECT | O_CLOEXEC, 0600);
    const int error = errno;
    if (fd >= 0) {
      close(fd);
      unlink(probe.c_str());
    }
    ASSERT_LT(fd, 0) << folder << " takes O_DIRECT: this run would not test the buffered fallback";
    ASSERT_EQ(error, EINVAL) << folder;
  }
  void TearDown() override {
    const ::testing::UnitTest& run = *::testing::UnitTest::GetInstance();
    if (m_skipped || run.test_to_run_count() == run.skipped_test_count()) return;
    if (!RunLogPath().empty()) CountNoDirectFallbacks(ReadWholeFile(RunLogPath()));
    EXPECT_GT(g_noDirectFallbacks.load(), 0)
        << "no log of this run shows an image in " << NoDirectFolder()
        << " falling back to buffered I/O (\"... does not take direct I/O\")";
    std::printf("%d opens of images in %s fell back to buffered I/O\n", g_noDirectFallbacks.load(),
                NoDirectFolder().c_str());
  }

 private:
  bool m_skipped = false;
};

const bool g_noDirectCheck = !NoDirectFolder().empty() && ::testing::AddGlobalTestEnvironment(new NoDirectRunCheck);

}  // namespace

const std::string& NoDirectFolder() {
  static const std::string folder = [] {
    const char* value = getenv("ZARMO_TEST_NO_DIRECT_DIR");
    return std::string(value ? value : "");
  }();
  return folder;
}

int NoDirectFallbacksSeen() { return g_noDirectFallbacks.load(); }

TempDir::TempDir(TempPlace place) {
  const std::string& work = NoDirectFolder();
  std::string root = place == TempPlace::Work && !work.empty() ? work : std::string("/tmp");
  if (place == TempPlace::Memory && access("/dev/shm", W_OK) == 0) root = "/dev/shm";
  std::string pattern = root + "/zarmo-test-XXXXXX";
  const char* made = mkdtemp(pattern.data());
  m_path = made ? made : "/tmp";
}

TempDir::~TempDir() {
  if (m_path == "/tmp") return;
  if (!NoDirectFolder().empty()) NoteNoDirectFallbacks(m_path);
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

int RunCommand(const std::string& command, std::string* output) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  int status = pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

LoopDevice::LoopDevice(uint64_t sizeBytes) {
  if (geteuid() != 0) {
    m_reason = "loop devices need root";
    return;
  }
  if (access("/dev/loop-control", F_OK) != 0) {
    m_reason = "no /dev/loop-control";
    return;
  }
  m_backing = m_dir.file("disk.img");
  int fd = open(m_backing.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(sizeBytes)) != 0) {
    if (fd >= 0) close(fd);
    m_reason = "cannot create the backing file";
    return;
  }
  close(fd);
  ExpectRunningTestHoldsLock("loop_devices", "a loop device");
  std::string out;
  if (RunCommand("losetup -f --show -P " + m_backing, &out) != 0) {
    m_reason = "losetup failed: " + out;
    return;
  }
  // The output also carries losetup's warnings (a size that is not whole sectors): the device
  // is the line naming it, so that the destructor detaches the right one.
  size_t at = out.rfind("/dev/loop");
  if (at == std::string::npos) {
    m_reason = "losetup named no device: " + out;
    return;
  }
  m_device = out.substr(at, out.find_first_of("\n ", at) - at);
}

LoopDevice::~LoopDevice() {
  if (m_device.empty()) return;
  // Partition nodes made by partx go with the device.
  RunCommand("partx -d " + m_device);
  RunCommand("losetup -d " + m_device);
}

SparseFolder::SparseFolder() {
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    m_reason = "no /dev/fuse";
    return;
  }
  std::string out;
  // zarmo-nodirectfs returns once the mount is live.
  const int status = RunCommand("mkdir " + m_dir.file("backing") + " " + m_dir.file("mnt") + " && " ZARMO_BIN_DIR
                                "/zarmo-nodirectfs --sparse-writes " + m_dir.file("backing") + " " + m_dir.file("mnt"),
                                &out);
  m_mounted = status == 0;
  if (!m_mounted) m_reason = "zarmo-nodirectfs could not mount: " + out;
}

SparseFolder::~SparseFolder() {
  if (m_mounted) RunCommand("fusermount3 -u " + m_dir.file("mnt") + " || fusermount3 -uz " + m_dir.file("mnt"));
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<uint8_t> ReadFileBytes(const std::string& path, uint64_t offset, size_t bytes) {
  std::vector<uint8_t> data(bytes);
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return {};
  ssize_t n = pread(fd, data.data(), bytes, static_cast<off_t>(offset));
  close(fd);
  if (n < 0) return {};
  data.resize(static_cast<size_t>(n));
  return data;
}

bool WriteFileBytes(const std::string& path, uint64_t offset, const void* data, size_t bytes) {
  int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  if (fd < 0) return false;
  bool ok = pwrite(fd, data, bytes, static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes);
  close(fd);
  return ok;
}

uint64_t HashFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return 0;
  // The content, not the layout: the length and each non-zero block with its offset, so holes and
  // written zeros hash alike and a large sparse image hashes in the time of its data. The blocks
  // lie at fixed offsets: cut where the data happens to start, the same bytes in a file with other
  // holes (a sparse copy, a zero block written back) would hash otherwise.
  constexpr off_t kBlock = 1 << 20;
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](std::string_view bytes) { h = (h ^ std::hash<std::string_view>()(bytes)) * 1099511628211ull; };
  const off_t length = lseek(fd, 0, SEEK_END);
  mix(std::string_view(reinterpret_cast<const char*>(&length), sizeof length));
  std::vector<uint8_t> buffer(kBlock);
  off_t at = 0;
  while (at < length) {
    off_t data = lseek(fd, at, SEEK_DATA);
    if (data < 0) {
      if (errno == ENXIO) break;  // only a hole is left
      data = at;                  // no hole support (a device): read everything
    }
    const off_t block = data / kBlock * kBlock;
    const size_t want = static_cast<size_t>(std::min<off_t>(kBlock, length - block));
    size_t n = 0;
    while (n < want) {
      ssize_t got = pread(fd, buffer.data() + n, want - n, block + static_cast<off_t>(n));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      n += static_cast<size_t>(got);
    }
    if (n == 0) break;
    // memcmp against the block shifted by one byte: the C library's speed, in every build.
    const bool zero = buffer[0] == 0 && memcmp(buffer.data(), buffer.data() + 1, n - 1) == 0;
    if (!zero) {
      mix(std::string_view(reinterpret_cast<const char*>(&block), sizeof block));
      mix(std::string_view(reinterpret_cast<const char*>(buffer.data()), n));
    }
    at = block + static_cast<off_t>(n);
  }
  close(fd);
  return h;
}
