// SPDX-License-Identifier: GPL-3.0-or-later
// Which image transfers go direct: a cold recording scan (probe, planner, every recording's
// directory and extent file: small transfers) of a 2,000-recording fixture image, with every
// aligned transfer direct against only those of 1 MiB and more. Interleaved rounds, the page
// cache dropped before each; the medians are reported as counters (the machine is shared).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchBackup.h"
#include "FixtureDisk.h"
#include "xtvfs/XtvDrive.h"
#include "planner/DriveVolume.h"
#include "planner/PlannerReader.h"

namespace {

double ColdScanSeconds(const std::string& path) {
  DropPageCache();
  auto start = std::chrono::steady_clock::now();
  CXtvDrive drive;
  drive.OpenDiskFile(path);
  if (drive.ProbeDrive(false) != 1) return -1;
  CDriveVolume volume(drive);
  if (ReadPlannerRecordings(volume, 0, nullptr) != 1) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ColdScanSmallTransfersDirectOrBuffered(benchmark::State& state) {
  char pattern[] = "/tmp/zarmo-direct-bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("mkdtemp");
    return;
  }
  const std::string folder = pattern, path = folder + "/scan.xtv";
  FixtureOptions options;
  options.recordings = 2000;
  options.clustersPerRecording = 1;
  options.sizeGb = 20;
  {
    CXtvDrive drive;
    std::string error;
    if (!drive.CreateImageFile(path) || !WriteFixtureDisk(drive, options, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  const int rounds = getenv("ZARMO_BENCH_ROUNDS") ? atoi(getenv("ZARMO_BENCH_ROUNDS")) : 5;
  std::vector<double> allDirect, smallBuffered;
  for (auto _ : state) {
    for (int r = 0; r < rounds; ++r) {
      CFileSectorIo::SetImageDirectMinBytes(4096);
      allDirect.push_back(ColdScanSeconds(path));
      CFileSectorIo::SetImageDirectMinBytes(CFileSectorIo::kDefaultImageDirectMinBytes);
      smallBuffered.push_back(ColdScanSeconds(path));
    }
    state.SetIterationTime(Median(smallBuffered));
  }
  state.counters["all_direct_s"] = Median(allDirect);
  state.counters["small_buffered_s"] = Median(smallBuffered);
  unlink(path.c_str());
  rmdir(folder.c_str());
}
BENCHMARK(BM_ColdScanSmallTransfersDirectOrBuffered)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
