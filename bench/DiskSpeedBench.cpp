// SPDX-License-Identifier: GPL-3.0-or-later
// Backups and extractions against dd on the same bytes. A fixture disk of ZARMO_BENCH_VIDEO_MB
// megabytes of video (2048 unless set) in ZARMO_BENCH_DIR (/tmp unless set) and a copy of it in
// RAM (/dev/shm, through a loop device where one can be made); its streams, extracted once and
// joined, are dd's bytes, in RAM and on the disk. In each round, interleaved and each from a cold
// page cache, dd writes them with O_DIRECT, reads them with O_DIRECT, does both at once, and
// copies them buffered between two files; then the job runs once per pattern of writing files.
// Each round's times are printed with the load, then each pattern's ratios to dd: of the medians
// of all rounds, and of the best rounds (the machine is shared: the best are least disturbed).
// ZARMO_BENCH_ROUNDS (3) sets the rounds, ZARMO_BENCH_PATTERNS a comma list of patterns to run.
// Needs root (page cache drops, loop device).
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
#include "disk/SectorIo.h"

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
    {"buffered", {Writes::Buffered, 0, Sizing::AtStart}},
};

std::string Env(const char* name, const char* fallback) {
  const char* value = getenv(name);
  return value && *value ? value : fallback;
}

bool Chosen(const std::string& name) {
  const std::string list = Env("ZARMO_BENCH_PATTERNS", "");
  if (list.empty()) return true;
  for (size_t start = 0; start <= list.size();) {
    const size_t comma = std::min(list.find(',', start), list.size());
    if (list.compare(start, comma - start, name) == 0) return true;
    start = comma + 1;
  }
  return false;
}

double Best(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// The disks, dd's bytes and dd's commands, made once for both benchmarks.
struct SpeedFiles {
  std::string folder, shm, diskSource, ramSource, loop, ddOut;
  std::string ddWrite, ddRead, ddBoth, ddCopy;
  bool ok = false;
  SpeedFiles() {
    char pattern[1024];
    snprintf(pattern, sizeof pattern, "%s/zarmo-speed-XXXXXX", Env("ZARMO_BENCH_DIR", "/tmp").c_str());
    char shmPattern[] = "/dev/shm/zarmo-speed-XXXXXX";
    if (!mkdtemp(pattern) || !mkdtemp(shmPattern)) return;
    folder = pattern;
    shm = shmPattern;
    diskSource = folder + "/source.xtv";
    ramSource = shm + "/source.xtv";
    const uint64_t wanted = static_cast<uint64_t>(atoi(Env("ZARMO_BENCH_VIDEO_MB", "2048").c_str())) << 20;
    if (MakeVideoSource(diskSource, wanted) == 0 || system(("cp --sparse=always " + diskSource + " " + ramSource).c_str()) != 0)
      return;
    const std::string ramBytes = shm + "/streams", diskBytes = folder + "/streams";
    if (!JoinStreams(diskSource, folder + "/streams-out", ramBytes) ||
        system(("cp " + ramBytes + " " + diskBytes).c_str()) != 0)
      return;
    // Read with O_DIRECT as a recorder's disk is, the RAM source's copies are the loop driver's,
    // not the job's. Without a loop device the file is read buffered.
    loop = AttachLoopDevice(ramSource);
    if (!loop.empty()) ramSource = loop;
    ddOut = folder + "/dd-out";
    ddWrite = "dd if=" + ramBytes + " of=" + ddOut + " bs=16M oflag=direct conv=fsync status=none";
    ddRead = "dd if=" + diskBytes + " of=/dev/null bs=16M iflag=direct status=none";
    ddBoth = "(" + ddRead + " & " + ddWrite + "; wait)";
    ddCopy = "dd if=" + diskBytes + " of=" + ddOut + " bs=12M conv=fsync status=none";
    printf("RAM source %s, dd's bytes %s and %s\n", ramSource.c_str(), ramBytes.c_str(), diskBytes.c_str());
    ok = true;
  }
  ~SpeedFiles() {
    if (!loop.empty()) DetachLoopDevice(loop);
    if (!folder.empty()) system(("rm -rf " + folder).c_str());
    if (!shm.empty()) system(("rm -rf " + shm).c_str());
  }
  // dd's four times in one round.
  struct Dd {
    double write = 0, read = 0, both = 0, copy = 0;
  };
  bool TimeDd(Dd* dd) const {
    const std::string* commands[] = {&ddWrite, &ddRead, &ddBoth, &ddCopy};
    double* times[] = {&dd->write, &dd->read, &dd->both, &dd->copy};
    for (int i = 0; i < 4; ++i) {
      unlink(ddOut.c_str());
      const TimedRun run = TimedCommand(*commands[i]);
      if (!run.ok) return false;
      *times[i] = run.seconds;
    }
    unlink(ddOut.c_str());
    printf("load %5.1f  dd direct write %6.2fs  direct read %6.2fs  both at once %6.2fs  buffered copy %6.2fs\n",
           LoadAverage(), dd->write, dd->read, dd->both, dd->copy);
    return true;
  }
};

SpeedFiles& Files() {
  static SpeedFiles files;
  return files;
}

struct Times {
  std::vector<double> a, b, cpuA, cpuB;
};

// The rounds: dd's times, then run once for each chosen pattern that fits (set while it runs).
// dd's times of every round, and each pattern's times by name.
struct Rounds {
  std::vector<SpeedFiles::Dd> dd;
  std::map<std::string, Times> times;
  std::vector<double> Of(double SpeedFiles::Dd::*field) const {
    std::vector<double> values;
    for (const SpeedFiles::Dd& d : dd) values.push_back(d.*field);
    return values;
  }
};

// extended: whether the job extends its files (a backup's image), else the patterns that differ
// from another only in when the length is set are left out.
template <typename Run>
Rounds RunRounds(benchmark::State& state, bool extended, const Run& run) {
  Rounds rounds;
  const int count = atoi(Env("ZARMO_BENCH_ROUNDS", "3").c_str());
  for (auto _ : state) {
    for (int r = 0; r < count; ++r) {
      printf("round %d  ", r);
      SpeedFiles::Dd dd;
      if (!Files().TimeDd(&dd)) state.SkipWithError("dd failed");
      rounds.dd.push_back(dd);
      for (const NamedPattern& p : kPatterns) {
        if (!Chosen(p.name) || (!extended && p.pattern.sizing == Sizing::AtEnd)) continue;
        CFileSectorIo::SetImageWritePattern(p.pattern);
        printf("round %d  load %5.1f  ", r, LoadAverage());
        if (!run(p.name, &rounds.times[p.name])) state.SkipWithError("the job failed");
        fflush(stdout);
      }
    }
    state.SetIterationTime(1);
  }
  CFileSectorIo::SetImageWritePattern(Pattern());
  return rounds;
}

// A backup to an image on the disk, from RAM (against dd's direct write) and from the same disk
// (against dd's read and write at once, and dd's buffered copy over its time).
void BM_BackupPatterns(benchmark::State& state) {
  SpeedFiles& f = Files();
  if (!f.ok) {
    state.SkipWithError("no fixture disk");
    return;
  }
  const std::string backup = f.folder + "/backup.xtv";
  const Rounds rounds = RunRounds(state, true, [&](const char* name, Times* t) {
    const TimedRun fromRam = TimedBackup(f.ramSource, backup);
    const TimedRun fromDisk = TimedBackup(f.diskSource, backup);
    unlink(backup.c_str());
    t->a.push_back(fromRam.seconds);
    t->b.push_back(fromDisk.seconds);
    t->cpuA.push_back(100 * fromRam.cpuSeconds / fromRam.seconds);
    t->cpuB.push_back(100 * fromDisk.cpuSeconds / fromDisk.seconds);
    printf("backup %-21s from RAM %6.2fs (cpu %4.1f%%)  from the disk %6.2fs (cpu %4.1f%%)\n", name, fromRam.seconds,
           t->cpuA.back(), fromDisk.seconds, t->cpuB.back());
    return fromRam.ok && fromDisk.ok;
  });
  const std::vector<double> write = rounds.Of(&SpeedFiles::Dd::write), both = rounds.Of(&SpeedFiles::Dd::both),
                            copy = rounds.Of(&SpeedFiles::Dd::copy);
  printf("\nbackup, %zu rounds       %20s %20s %22s %9s %9s\n", write.size(), "RAM / dd write", "disk / dd both",
         "dd copy / disk", "cpu RAM", "cpu disk");
  for (const auto& [name, t] : rounds.times) {
    printf("%-24s %8.2f (best %4.2f) %8.2f (best %4.2f) %10.2f (best %4.2f) %8.1f%% %8.1f%%\n", name.c_str(),
           Median(t.a) / Median(write), Best(t.a) / Best(write), Median(t.b) / Median(both), Best(t.b) / Best(both),
           Median(copy) / Median(t.b), Best(copy) / Best(t.b), Median(t.cpuA), Median(t.cpuB));
    state.counters[name + "_ram_to_dd_write"] = Median(t.a) / Median(write);
  }
}
BENCHMARK(BM_BackupPatterns)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// Every recording extracted from the disk's image into a folder on the same disk, against dd's
// direct read of the same bytes (the target) and dd's read and write at once (the disk's limit).
void BM_ExtractPatterns(benchmark::State& state) {
  SpeedFiles& f = Files();
  if (!f.ok) {
    state.SkipWithError("no fixture disk");
    return;
  }
  const std::string out = f.folder + "/extracted";
  // A .ts is never extended ahead of its writes.
  const Rounds rounds = RunRounds(state, false, [&](const char* name, Times* t) {
    const TimedRun run = TimedExtract(f.diskSource, out);
    t->a.push_back(run.seconds);
    t->cpuA.push_back(100 * run.cpuSeconds / run.seconds);
    printf("extract %-20s %6.2fs (cpu %4.1f%%)\n", name, run.seconds, t->cpuA.back());
    return run.ok;
  });
  const std::vector<double> read = rounds.Of(&SpeedFiles::Dd::read), both = rounds.Of(&SpeedFiles::Dd::both);
  printf("\nextract, %zu rounds      %20s %20s %9s\n", read.size(), "extract / dd read", "extract / dd both", "cpu");
  for (const auto& [name, t] : rounds.times) {
    printf("%-24s %8.2f (best %4.2f) %8.2f (best %4.2f) %8.1f%%\n", name.c_str(), Median(t.a) / Median(read),
           Best(t.a) / Best(read), Median(t.a) / Median(both), Best(t.a) / Best(both), Median(t.cpuA));
    state.counters[name + "_to_dd_read"] = Median(t.a) / Median(read);
  }
}
BENCHMARK(BM_ExtractPatterns)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
