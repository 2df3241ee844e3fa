// SPDX-License-Identifier: GPL-3.0-or-later
// What "Verify after copy" costs: a backup of a fixture disk holding ZARMO_BENCH_VERIFY_MB
// megabytes of video (1024 unless set) with the read-back and comparison, against the same
// backup without it. The counter "ratio" (verified / unverified time) is the figure of merit; one
// more read of the used clusters would make it about 1.5 on a disk that reads as fast as it writes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FixtureDisk.h"
#include "session/JobControl.h"
#include "app/JobState.h"
#include "copy/CopyJob.h"
#include "copy/CopySetup.h"
#include "xtvfs/XtvDrive.h"
#include "planner/DriveVolume.h"
#include "planner/PlannerReader.h"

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

// One backup from a cold page cache; seconds taken, including the flush of the image.
double TimedBackup(bool verify, bool* ok) {
  VerifyFixture& f = Fixture();
  const std::string backup = f.folder + "/backup.xtv";
  unlink(backup.c_str());
  sync();
  if (FILE* drop = fopen("/proc/sys/vm/drop_caches", "w")) {
    fputs("3\n", drop);
    fclose(drop);
  }
  CXtvDrive source, destination;
  source.OpenDiskFile(f.source);
  source.ProbeDrive(false);
  CDriveVolume volume(source);
  ReadPlannerRecordings(volume, 0, nullptr);
  destination.CreateImageFile(backup, true);
  CCopySetup setup(source, destination, backup);
  setup.UpdateSizeControls();
  CopyJobOptions options;
  options.partitionWaitMs = 0;
  options.verify = verify;
  options.jobEnd = [](CopyJobResult, CJobBuffers& buffers) { OnCopyJobEnd(JobEndHooks(), buffers); };
  auto start = std::chrono::steady_clock::now();
  *ok = RunCopyJob(source, destination, options) == CopyJobResult::Succeeded;
  destination.Flush();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_VerifiedBackupAgainstUnverified(benchmark::State& state) {
  if (!Fixture().ok) {
    state.SkipWithError("no fixture disk");
    return;
  }
  double plain = 0, verified = 0;
  for (auto _ : state) {
    bool ok1 = false, ok2 = false;
    double a = TimedBackup(false, &ok1), b = TimedBackup(true, &ok2);
    if (!ok1 || !ok2) state.SkipWithError("backup failed");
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
