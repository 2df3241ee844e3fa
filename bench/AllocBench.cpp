// SPDX-License-Identifier: GPL-3.0-or-later
// First-fit allocation on the tables of a 2 TB disk: 10,000 recordings' video chains, and
// thousands of small file chains in the FFAT's 61 million entries.
#include "BenchVolume.h"

#include <benchmark/benchmark.h>

namespace {

// A 2 TB disk of 3,907,029,168 sectors: about 21.1 million sectors of file area (54 per
// 10,000), and the rest in V = 3008 video clusters.
constexpr uint32_t kVfatClusters2TB = 1291000;
constexpr uint32_t kFfatClusters2TB = 61045000;
constexpr uint32_t kFileArea2TB = 329600;

void BM_AllocVideoChain_10000Recordings(benchmark::State& state) {
  CXtvDrive drive;
  BenchVolume volume;
  volume.vfatClusters = kVfatClusters2TB;
  SetBenchVolume(drive, volume);
  const uint32_t perRecording = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    drive.volume.vfatImage.assign(drive.volume.vfatImage.size(), 0);
    state.ResumeTiming();
    for (int i = 0; i < 10000; ++i) benchmark::DoNotOptimize(drive.AllocVideoChain(perRecording));
  }
}

// A copy's file chains: a directory and an extent file per recording, and some system files,
// with every tenth chain freed again as a failed copy frees its chain.
void BM_AllocFileChain_2TB(benchmark::State& state) {
  CXtvDrive drive;
  BenchVolume volume;
  volume.ffatClusters = kFfatClusters2TB;
  volume.fileAreaClusters = kFileArea2TB;
  volume.vfatClusters = 2;
  SetBenchVolume(drive, volume);
  for (auto _ : state) {
    state.PauseTiming();
    drive.volume.ffatImage.assign(drive.volume.ffatImage.size(), 0);
    for (uint32_t c = 2; c < 2 + 26 * 128; ++c) drive.volume.ffatImage[c] = 0x0FFFFFF7;
    state.ResumeTiming();
    for (int i = 0; i < 20000; ++i) {
      uint32_t first = drive.AllocFileChain(1 + i % 3);
      if (i % 10 == 9) drive.FreeFileChain(first);
      benchmark::DoNotOptimize(first);
    }
  }
}

}  // namespace

// 120 clusters of 1.5 MB (a 180 MB recording) each: 1.2 million of the 1.29 million clusters.
BENCHMARK(BM_AllocVideoChain_10000Recordings)->Arg(120)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllocFileChain_2TB)->Unit(benchmark::kMillisecond);
