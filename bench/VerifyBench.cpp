// SPDX-License-Identifier: GPL-3.0-or-later
// What "Verify after copy" costs: a backup of a fixture disk holding ZARMO_BENCH_VERIFY_MB
// megabytes of video (1024 unless set) with the read-back and comparison, against the same
// backup without it. The counter "ratio" (verified / unverified time) is the figure of merit; one
// more read of the used clusters would make it about 1.5 on a disk that reads as fast as it writes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchBackup.h"
#include "FixtureDisk.h"
#include "xtvfs/XtvDrive.h"

namespace {

struct VerifyFixture {
  std::string folder, source;
  bool ok = false;
  VerifyFixture() {
    char pattern[] = "/tmp/zarmo-verify-bench-XXXXXX";
    if (!mkdtemp(pattern)) return;
    folder = pattern;
    source = folder + "/source.xtv";
    const char* mb = getenv("ZARMO_BENCH_VERIFY_MB");
    uint64_t bytes = static_cast<uint64_t>(mb ? atoi(mb) : 1024) << 20;
    FixtureOptions options;
    options.recordings = 8;
    options.clustersPerRecording = static_cast<uint32_t>(bytes / (3008 * 512) / 8 + 1);
    options.fragments = 4;
    options.sizeGb = static_cast<double>(bytes) / 1e9 * 3.3 + 0.5;
    CXtvDrive drive;
    std::string error;
    ok = drive.CreateImageFile(source) && WriteFixtureDisk(drive, options, &error);
    if (!ok) fprintf(stderr, "fixture: %s\n", error.c_str());
  }
  ~VerifyFixture() {
    if (!folder.empty()) system(("rm -rf " + folder).c_str());
  }
};

VerifyFixture& Fixture() {
  static VerifyFixture fixture;
  return fixture;
}

void BM_VerifiedBackupAgainstUnverified(benchmark::State& state) {
  if (!Fixture().ok) {
    state.SkipWithError("no fixture disk");
    return;
  }
  double plain = 0, verified = 0;
  for (auto _ : state) {
    const std::string backup = Fixture().folder + "/backup.xtv";
    const TimedRun unverified = TimedBackup(Fixture().source, backup, false);
    const TimedRun checked = TimedBackup(Fixture().source, backup, true);
    if (!unverified.ok || !checked.ok) state.SkipWithError("backup failed");
    const double a = unverified.seconds, b = checked.seconds;
    plain += a;
    verified += b;
    state.SetIterationTime(b);
  }
  state.counters["unverified_s"] = plain / static_cast<double>(state.iterations());
  state.counters["verified_s"] = verified / static_cast<double>(state.iterations());
  state.counters["ratio"] = plain > 0 ? verified / plain : 0;
}
BENCHMARK(BM_VerifiedBackupAgainstUnverified)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
