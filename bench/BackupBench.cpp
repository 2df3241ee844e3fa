// SPDX-License-Identifier: GPL-3.0-or-later
// A whole backup job of a fixture disk holding ZARMO_BENCH_VIDEO_MB megabytes of video (2048
// unless set) to a new image file in /tmp, beside dd bs=12M copying the same number of bytes
// between two files of the same folder. The ratio of the two times is the figure of merit.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchBackup.h"
#include "FixtureDisk.h"
#include "xtvfs/XtvDrive.h"

namespace {

struct BackupFiles {
  std::string folder, source;
  uint64_t videoBytes = 0;
  bool ok = false;
  BackupFiles() {
    char pattern[] = "/tmp/zarmo-backup-bench-XXXXXX";
    if (!mkdtemp(pattern)) return;
    folder = pattern;
    source = folder + "/source.xtv";
    const char* mb = getenv("ZARMO_BENCH_VIDEO_MB");
    videoBytes = MakeVideoSource(source, static_cast<uint64_t>(mb ? atoi(mb) : 2048) << 20);
    ok = videoBytes != 0;
  }
  ~BackupFiles() {
    if (!folder.empty()) system(("rm -rf " + folder).c_str());
  }
};

BackupFiles& Files() {
  static BackupFiles files;
  return files;
}

void BM_BackupJob(benchmark::State& state) {
  BackupFiles& files = Files();
  if (!files.ok) {
    state.SkipWithError("no fixture disk");
    return;
  }
  for (auto _ : state) {
    const TimedRun run = TimedBackup(files.source, files.folder + "/backup.xtv");
    state.SetIterationTime(run.seconds);
    if (!run.ok) state.SkipWithError("backup failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * files.videoBytes));
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_BackupJob)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// dd of the same number of bytes between two files of the folder, through the page cache as the job writes.
void BM_DdSameBytes(benchmark::State& state) {
  BackupFiles& files = Files();
  if (!files.ok) {
    state.SkipWithError("no fixture disk");
    return;
  }
  const uint64_t blocks = (files.videoBytes + (12u << 20) - 1) / (12u << 20);
  const std::string input = files.folder + "/dd-in", output = files.folder + "/dd-out";
  std::string make = "dd if=/dev/urandom of=" + input + " bs=12M count=" + std::to_string(blocks) + " status=none";
  if (system(make.c_str()) != 0) state.SkipWithError("dd input");
  for (auto _ : state) {
    unlink(output.c_str());
    DropPageCache();
    auto start = std::chrono::steady_clock::now();
    std::string dd = "dd if=" + input + " of=" + output + " bs=12M conv=fsync status=none";
    if (system(dd.c_str()) != 0) state.SkipWithError("dd");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * blocks * (12u << 20)));
  unlink(input.c_str());
  unlink(output.c_str());
}
BENCHMARK(BM_DdSameBytes)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// A mostly empty large disk: the sample's recordings on a ZARMO_BENCH_EMPTY_GB disk (20 unless
// set). The backup moves only what is in use; dd of the whole partition moves every byte.
struct EmptyDisk {
  std::string folder, source;
  uint64_t partitionBytes = 0;
  bool ok = false;
  EmptyDisk() {
    char pattern[] = "/tmp/zarmo-empty-bench-XXXXXX";
    if (!mkdtemp(pattern)) return;
    folder = pattern;
    source = folder + "/source.xtv";
    const char* gb = getenv("ZARMO_BENCH_EMPTY_GB");
    FixtureOptions options;
    options.sizeGb = gb ? atof(gb) : 20.0;
    FixtureDiskInfo info;
    CXtvDrive drive;
    std::string error;
    if (!drive.CreateImageFile(source) || !WriteFixtureDisk(drive, options, &error, &info)) return;
    partitionBytes = uint64_t(info.partitionEnd - info.partitionStart) * 512;
    ok = true;
  }
  ~EmptyDisk() {
    if (!folder.empty()) system(("rm -rf " + folder).c_str());
  }
};

EmptyDisk& Empty() {
  static EmptyDisk disk;
  return disk;
}

void BM_BackupMostlyEmptyDisk(benchmark::State& state) {
  EmptyDisk& disk = Empty();
  if (!disk.ok) {
    state.SkipWithError("no fixture disk");
    return;
  }
  for (auto _ : state) {
    const TimedRun run = TimedBackup(disk.source, disk.folder + "/backup.xtv");
    state.SetIterationTime(run.seconds);
    if (!run.ok) state.SkipWithError("backup failed");
  }
}
BENCHMARK(BM_BackupMostlyEmptyDisk)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// dd of the whole partition of that disk into a new file (its unwritten sectors read as zeros).
void BM_DdWholePartition(benchmark::State& state) {
  EmptyDisk& disk = Empty();
  if (!disk.ok) {
    state.SkipWithError("no fixture disk");
    return;
  }
  const std::string output = disk.folder + "/dd-out";
  for (auto _ : state) {
    unlink(output.c_str());
    DropPageCache();
    auto start = std::chrono::steady_clock::now();
    std::string dd = "dd if=" + disk.source + " of=" + output +
                     " bs=12M iflag=skip_bytes,count_bytes skip=32256 count=" + std::to_string(disk.partitionBytes) +
                     " conv=fsync status=none";
    if (system(dd.c_str()) != 0) state.SkipWithError("dd");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  unlink(output.c_str());
}
BENCHMARK(BM_DdWholePartition)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
