// SPDX-License-Identifier: GPL-3.0-or-later
// How an image file is best written: a whole backup job of ZARMO_BENCH_VIDEO_MB megabytes of
// video (2048 unless set) into a new image in ZARMO_BENCH_DIR (/tmp unless set), once for each
// write pattern, with the source in RAM (/dev/shm: the disk's write speed is the limit) and on the
// same disk as the image. In the same rounds, interleaved and each from a cold page cache, dd
// writes as many bytes with O_DIRECT, reads and writes them at once, and copies them buffered
// between two files. Prints each round's times with the load, then each pattern's median ratios.
// ZARMO_BENCH_ROUNDS (3) sets the rounds, ZARMO_BENCH_PATTERNS a comma list of patterns to run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BenchBackup.h"
#include "FixtureDisk.h"
#include "disk/SectorIo.h"
#include "xtvfs/XtvDrive.h"

namespace {

using Pattern = CFileSectorIo::ImageWritePattern;
using Writes = CFileSectorIo::ImageWrites;
using Sizing = CFileSectorIo::ImageSizing;

struct NamedPattern {
  const char* name;
  Pattern pattern;
};

const NamedPattern kPatterns[] = {
    {"direct-as-given", {Writes::DirectAsGiven, 0, Sizing::AtStart}},
    {"direct-as-given-grow", {Writes::DirectAsGiven, 0, Sizing::AtEnd}},
    {"direct-4k", {Writes::DirectAligned, 4096, Sizing::AtStart}},
    {"direct-1m", {Writes::DirectAligned, 1u << 20, Sizing::AtStart}},
    {"direct-1m-grow", {Writes::DirectAligned, 1u << 20, Sizing::AtEnd}},
    {"direct-1m-reserve", {Writes::DirectAligned, 1u << 20, Sizing::Reserve}},
    {"write-behind", {Writes::WriteBehind, 0, Sizing::AtStart}},
    {"write-behind-grow", {Writes::WriteBehind, 0, Sizing::AtEnd}},
};

std::string Env(const char* name, const char* fallback) {
  const char* value = getenv(name);
  return value && *value ? value : fallback;
}

bool Chosen(const std::string& name) {
  const std::string list = "," + Env("ZARMO_BENCH_PATTERNS", "") + ",";
  return list == ",," || list.find("," + name + ",") != std::string::npos;
}

struct Times {
  std::vector<double> ram, disk, ramCpu, diskCpu;
};

double Best(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

void BM_ImageWritePatterns(benchmark::State& state) {
  char pattern[1024];
  snprintf(pattern, sizeof pattern, "%s/zarmo-image-write-XXXXXX", Env("ZARMO_BENCH_DIR", "/tmp").c_str());
  char shmPattern[] = "/dev/shm/zarmo-image-write-XXXXXX";
  if (!mkdtemp(pattern) || !mkdtemp(shmPattern)) {
    state.SkipWithError("mkdtemp");
    return;
  }
  const std::string folder = pattern, shm = shmPattern;
  std::string loop;
  const uint64_t wanted = static_cast<uint64_t>(atoi(Env("ZARMO_BENCH_VIDEO_MB", "2048").c_str())) << 20;
  const uint64_t videoBytes = MakeVideoSource(folder + "/source.xtv", wanted);
  if (videoBytes == 0 || MakeVideoSource(shm + "/source.xtv", wanted) == 0) {
    state.SkipWithError("no fixture disk");
    return;
  }
  // The RAM source goes through a loop device, read with O_DIRECT as a recorder's disk is: its
  // copies from RAM are the loop driver's, not the job's. Without one the file is read buffered.
  std::string ramSource = shm + "/source.xtv";
  if (FILE* out = popen(("losetup -f --show " + ramSource + " 2>/dev/null").c_str(), "r")) {
    char line[256] = {};
    if (fgets(line, sizeof line, out)) loop = std::string(line, strcspn(line, "\n"));
    if (pclose(out) == 0 && !loop.empty()) ramSource = loop;
  }
  printf("RAM source %s\n", ramSource.c_str());
  const std::string blocks = std::to_string((videoBytes + (16u << 20) - 1) / (16u << 20));
  const std::string ddIn = folder + "/dd-in", ddOut = folder + "/dd-out", backup = folder + "/backup.xtv";
  if (system(("dd if=/dev/urandom of=" + ddIn + " bs=16M count=" + blocks + " status=none").c_str()) != 0) {
    state.SkipWithError("dd input");
    return;
  }
  const std::string ddWrite = "dd if=/dev/zero of=" + ddOut + " bs=16M count=" + blocks + " oflag=direct conv=fsync status=none";
  const std::string ddRead = "dd if=" + ddIn + " of=/dev/null bs=16M iflag=direct status=none";
  const std::string ddBoth = "(" + ddRead + " & " + ddWrite + "; wait)";
  const std::string ddCopy = "dd if=" + ddIn + " of=" + ddOut + " bs=12M conv=fsync status=none";
  const int rounds = atoi(Env("ZARMO_BENCH_ROUNDS", "3").c_str());
  std::map<std::string, Times> times;
  std::vector<double> writes, boths, copies;
  for (auto _ : state) {
    for (int r = 0; r < rounds; ++r) {
      unlink(ddOut.c_str());
      const TimedRun write = TimedCommand(ddWrite);
      unlink(ddOut.c_str());
      const TimedRun both = TimedCommand(ddBoth);
      unlink(ddOut.c_str());
      const TimedRun copy = TimedCommand(ddCopy);
      unlink(ddOut.c_str());
      if (!write.ok || !both.ok || !copy.ok) state.SkipWithError("dd failed");
      writes.push_back(write.seconds);
      boths.push_back(both.seconds);
      copies.push_back(copy.seconds);
      printf("round %d  load %5.1f  dd direct write %6.2fs  dd read+write %6.2fs  dd buffered copy %6.2fs\n", r,
             LoadAverage(), write.seconds, both.seconds, copy.seconds);
      for (const NamedPattern& p : kPatterns) {
        if (!Chosen(p.name)) continue;
        CFileSectorIo::SetImageWritePattern(p.pattern);
        const TimedRun fromRam = TimedBackup(ramSource, backup);
        const TimedRun fromDisk = TimedBackup(folder + "/source.xtv", backup);
        unlink(backup.c_str());
        if (!fromRam.ok || !fromDisk.ok) state.SkipWithError("backup failed");
        Times& t = times[p.name];
        t.ram.push_back(fromRam.seconds);
        t.disk.push_back(fromDisk.seconds);
        t.ramCpu.push_back(100 * fromRam.cpuSeconds / fromRam.seconds);
        t.diskCpu.push_back(100 * fromDisk.cpuSeconds / fromDisk.seconds);
        printf("round %d  load %5.1f  %-22s from RAM %6.2fs (cpu %4.1f%%)  from the disk %6.2fs (cpu %4.1f%%)\n", r,
               LoadAverage(), p.name, fromRam.seconds, t.ramCpu.back(), fromDisk.seconds, t.diskCpu.back());
        fflush(stdout);
      }
    }
    state.SetIterationTime(1);
  }
  CFileSectorIo::SetImageWritePattern(Pattern());
  // Ratios of the medians of all rounds, and of the best round of each (the machine is shared:
  // the best times are those least disturbed).
  printf("\nmedian of %zu rounds: dd direct write %.2fs, dd read+write %.2fs, dd buffered copy %.2fs\n", writes.size(),
         Median(writes), Median(boths), Median(copies));
  printf("%-22s %16s %16s %18s %10s %10s\n", "pattern", "RAM/dd write", "disk/dd r+w", "dd copy/disk", "cpu RAM",
         "cpu disk");
  for (const NamedPattern& p : kPatterns) {
    auto it = times.find(p.name);
    if (it == times.end()) continue;
    const Times& t = it->second;
    printf("%-22s %7.2f best %4.2f %7.2f best %4.2f %9.2f best %4.2f %9.1f%% %9.1f%%\n", p.name,
           Median(t.ram) / Median(writes), Best(t.ram) / Best(writes), Median(t.disk) / Median(boths),
           Best(t.disk) / Best(boths), Median(copies) / Median(t.disk), Best(copies) / Best(t.disk), Median(t.ramCpu),
           Median(t.diskCpu));
    state.counters[std::string(p.name) + "_ram_to_dd_write"] = Median(t.ram) / Median(writes);
  }
  if (!loop.empty()) system(("losetup -d " + loop).c_str());
  system(("rm -rf " + folder + " " + shm).c_str());
}
BENCHMARK(BM_ImageWritePatterns)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
