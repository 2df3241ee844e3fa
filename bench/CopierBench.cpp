// SPDX-License-Identifier: GPL-3.0-or-later
// C_VFatChain between two image files in /tmp: a recording of ZARMO_BENCH_VIDEO_MB megabytes
// (2048 unless set) of V = 3008 video clusters, copied cluster for cluster.
#include "BenchVolume.h"

#include "job/Job.h"
#include "xtvfs/BlockCopier.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr uint32_t kV = 3008;

struct CopierFiles {
  std::string folder, source, destination;
  uint32_t clusters = 0;
  bool ok = false;

  CopierFiles() {
    char pattern[] = "/tmp/zarmo-bench-XXXXXX";
    if (!mkdtemp(pattern)) return;
    folder = pattern;
    source = folder + "/source.xtv";
    destination = folder + "/destination.xtv";
    const char* mb = getenv("ZARMO_BENCH_VIDEO_MB");
    uint64_t bytes = static_cast<uint64_t>(mb ? atoi(mb) : 2048) << 20;
    clusters = static_cast<uint32_t>(bytes / (kV * 512));
    // The source's video region holds real bytes (a sparse file would read as free zeros).
    int fd = open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    std::vector<uint64_t> chunk(kV * 512 / 8);
    std::mt19937_64 random(1);
    for (auto& w : chunk) w = random();
    uint64_t videoStart = (256 + 64 * 64) * 512ull;
    for (uint32_t c = 0; c < clusters; ++c) {
      chunk[0] = c;
      if (pwrite(fd, chunk.data(), chunk.size() * 8, static_cast<off_t>(videoStart + uint64_t(c) * kV * 512)) < 0) {
        close(fd);
        return;
      }
    }
    fsync(fd);
    close(fd);
    fd = open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    close(fd);
    ok = true;
  }
  ~CopierFiles() {
    if (folder.empty()) return;
    unlink(source.c_str());
    unlink(destination.c_str());
    rmdir(folder.c_str());
  }
};

void BM_C_VFatChain(benchmark::State& state) {
  static CopierFiles files;
  if (!files.ok) {
    state.SkipWithError("could not write the source image in /tmp");
    return;
  }
  CXtvDrive source, destination;
  if (!source.OpenDiskFile(files.source) || !destination.OpenDiskFile(files.destination)) {
    state.SkipWithError("could not open the images");
    return;
  }
  BenchVolume volume;
  volume.vfatClusters = files.clusters + 2;
  volume.ffatClusters = 64 + files.clusters * (kV / 64);
  SetBenchVolume(source, volume);
  SetBenchVolume(destination, volume);
  for (CXtvDrive* drive : {&source, &destination}) {
    for (uint32_t c = 2; c < files.clusters + 1; ++c) drive->volume.vfatImage[c] = c + 1;
    drive->volume.vfatImage[files.clusters + 1] = CXtvDrive::kChainEnd;
  }
  CBlockCopier copier(0x5E00, kV);
  // One untimed copy first, so that the destination's blocks exist: the figure is the steady
  // copy rate, as for dd overwriting an existing file (conv=notrunc).
  static bool warmedUp = false;
  if (!warmedUp && copier.C_VFatChain(source, 2, destination, 2) != 2) {
    state.SkipWithError("C_VFatChain failed");
    return;
  }
  warmedUp = true;
  const bool fresh = state.range(0) != 0;
  for (auto _ : state) {
    if (fresh) {
      // The destination's blocks freed again: every write allocates, as onto a new image.
      state.PauseTiming();
      if (truncate(files.destination.c_str(), 0) != 0) state.SkipWithError("truncate failed");
      state.ResumeTiming();
    }
    if (copier.C_VFatChain(source, 2, destination, 2) != 2) {
      state.SkipWithError("C_VFatChain failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * files.clusters * kV * 512);
  state.counters["clusters"] = files.clusters;
}

}  // namespace

// Arg 0: onto an existing destination (steady rate); 1: onto a destination emptied before each copy.
BENCHMARK(BM_C_VFatChain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
