// SPDX-License-Identifier: GPL-3.0-or-later
#include "BenchBackup.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FixtureDisk.h"
#include "job/Job.h"
#include "copy/CopyJob.h"
#include "copy/CopySetup.h"
#include "copy/RecordingExtract.h"
#include "planner/DriveVolume.h"
#include "planner/PlannerReader.h"
#include "session/JobControl.h"
#include "xtvfs/XtvDrive.h"

namespace {

// Builds fixture disks, runs a backup or extraction in this process or a command in a shell, and
// returns the time and CPU it took. The timed functions share one pattern: drop the page cache,
// take Now and CpuSeconds, run, then keep the differences. Only differences of Now mean anything,
// as the steady clock's zero point is arbitrary. ExtractAll serves both TimedExtract and
// JoinStreams, and OpenSource lets every job read either an image or a block device.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double CpuSeconds(int who) {
  struct rusage usage {};
  getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Opens an image file, or a block device for reading.
bool OpenSource(CXtvDrive& source, const std::string& path) {
  struct stat st {};
  // A path that stat cannot read falls through to OpenDiskFile, whose result then reports the
  // failure.
  if (stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) return source.OpenDevicePath(path, -1, AccessRead);
  return source.OpenDiskFile(path, AccessRead);
}

}  // namespace

uint64_t MakeVideoSource(const std::string& path, uint64_t videoBytes) {
  FixtureOptions options;
  options.recordings = 8;
  // Rounding down and adding one keeps the total at or above videoBytes: 2048 MiB is 1394 whole
  // clusters, 174 per recording, so 175 are used and the disk holds 1400.
  options.clustersPerRecording = static_cast<uint32_t>(videoBytes / (3008 * 512) / 8 + 1);
  options.sizeGb = static_cast<double>(videoBytes) / 1e9 * 1.1 + 0.5;
  CXtvDrive drive;
  std::string error;
  if (!drive.CreateImageFile(path) || !WriteFixtureDisk(drive, options, &error)) {
    fprintf(stderr, "fixture %s: %s\n", path.c_str(), error.c_str());
    return 0;
  }
  return uint64_t(options.recordings) * options.clustersPerRecording * 3008 * 512;
}

void DropPageCache() {
  // Dirty pages cannot be dropped, so they are written back first.
  sync();
  if (FILE* f = fopen("/proc/sys/vm/drop_caches", "w")) {
    // 3 drops the cached directory entries and inodes as well as the file pages.
    fputs("3\n", f);
    fclose(f);
  }
}

TimedRun TimedBackup(const std::string& sourcePath, const std::string& backupPath, bool verify) {
  unlink(backupPath.c_str());
  DropPageCache();
  CXtvDrive source, destination;
  OpenSource(source, sourcePath);
  source.ProbeDrive(false);
  CDriveVolume volume(source);
  ReadPlannerRecordings(volume, 0, nullptr);
  destination.CreateImageFile(backupPath);
  CCopySetup setup(source, destination, backupPath);
  setup.UpdateSizeControls();
  CopyJobOptions options;
  options.partitionWaitMs = 0;
  options.verify = verify;
  CJob job("Backup");
  // The callback holds job by reference, so job must outlive the RunCopyJob call.
  options.jobEnd = [&job](CopyJobResult, CJobBuffers& buffers) { OnCopyJobEnd(job, JobEndHooks(), buffers); };
  TimedRun run;
  // Opening, probing and reading the recordings are done by now and stay out of the figure.
  const double start = Now(), cpu = CpuSeconds(RUSAGE_SELF);
  run.ok = RunCopyJob(job, source, destination, options) == CopyJobResult::Succeeded;
  // Flush stands first so that it runs, and is timed, even after a failed job.
  run.ok = destination.Flush() && run.ok;
  run.seconds = Now() - start;
  run.cpuSeconds = CpuSeconds(RUSAGE_SELF) - cpu;
  return run;
}

namespace {

// Extracts every recording of the image into folder; the files written, in the planner's order.
bool ExtractAll(const std::string& sourcePath, const std::string& folder, std::vector<std::string>* written) {
  system(("rm -rf '" + folder + "' && mkdir -p '" + folder + "'").c_str());
  CXtvDrive source;
  std::vector<DiskRecording> recordings;
  std::vector<std::string> failures;
  std::string error;
  if (!OpenSource(source, sourcePath) || source.ProbeDrive(false) != 1) return false;
  CDriveVolume volume(source);
  if (ReadPlannerRecordings(volume, 0, nullptr) != 1 || !ListDiskRecordings(source, &recordings, &error)) {
    fprintf(stderr, "%s: %s\n", sourcePath.c_str(), error.c_str());
    return false;
  }
  CJob job("Extract");
  // Only a zero result counts as success; the collected failures are not printed.
  return ExtractRecordings(job, source, recordings, folder, ChainReadMode::Strict, written, &failures) == 0;
}

}  // namespace

TimedRun TimedExtract(const std::string& sourcePath, const std::string& folder) {
  // Removing old output before the clock starts leaves ExtractAll's own rm nothing to delete
  // within the timed part.
  system(("rm -rf '" + folder + "'").c_str());
  DropPageCache();
  TimedRun run;
  std::vector<std::string> written;
  const double start = Now(), cpu = CpuSeconds(RUSAGE_SELF);
  run.ok = ExtractAll(sourcePath, folder, &written);
  run.seconds = Now() - start;
  run.cpuSeconds = CpuSeconds(RUSAGE_SELF) - cpu;
  system(("rm -rf '" + folder + "'").c_str());
  return run;
}

bool JoinStreams(const std::string& sourcePath, const std::string& scratchFolder, const std::string& outPath) {
  std::vector<std::string> written;
  bool ok = ExtractAll(sourcePath, scratchFolder, &written) && !written.empty();
  FILE* out = ok ? fopen(outPath.c_str(), "wb") : nullptr;
  std::vector<char> buffer(1u << 20);
  // If outPath could not be opened, no input is opened either and ok turns false on the first
  // pass, since written is not empty here. After an error the remaining files are still read, but
  // nothing more is written.
  for (const std::string& path : written) {
    FILE* in = out ? fopen(path.c_str(), "rb") : nullptr;
    ok = ok && in;
    for (size_t n; in && (n = fread(buffer.data(), 1, buffer.size(), in)) > 0;) ok = ok && fwrite(buffer.data(), 1, n, out) == n;
    if (in) fclose(in);
  }
  // Closing writes out the last buffered bytes, so its result decides success too.
  if (out) ok = fclose(out) == 0 && ok;
  system(("rm -rf '" + scratchFolder + "'").c_str());
  return ok;
}

std::string AttachLoopDevice(const std::string& path) {
  std::string device;
  if (FILE* out = popen(("losetup -f --show '" + path + "' 2>/dev/null").c_str(), "r")) {
    char line[256] = {};
    // losetup prints the device's name on a line of its own; the newline is cut off.
    if (fgets(line, sizeof line, out)) device = std::string(line, strcspn(line, "\n"));
    if (pclose(out) != 0) device.clear();
  }
  return device;
}

void DetachLoopDevice(const std::string& device) { system(("losetup -d " + device).c_str()); }

TimedRun TimedCommand(const std::string& command) {
  DropPageCache();
  TimedRun run;
  // RUSAGE_CHILDREN covers children that have been waited for, which system does for its shell, so
  // the command's CPU time is counted and this process's is not.
  const double start = Now(), cpu = CpuSeconds(RUSAGE_CHILDREN);
  run.ok = system(command.c_str()) == 0;
  run.seconds = Now() - start;
  run.cpuSeconds = CpuSeconds(RUSAGE_CHILDREN) - cpu;
  return run;
}

// Taken by value, so sorting leaves the caller's order alone. An even count gives the mean of the
// middle two: 1, 2, 3, 10 gives 2.5.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double LoadAverage() {
  double load = 0;
  // getloadavg returns the number of samples it filled in; -1 marks a load that could not be read.
  return getloadavg(&load, 1) == 1 ? load : -1;
}
