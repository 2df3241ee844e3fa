// SPDX-License-Identifier: GPL-3.0-or-later
// How soon the window shows a disk's recordings: from constructing the main window with an image of
// ZARMO_BENCH_RECORDINGS recordings (1000 unless set) as its start argument to the grid holding
// every row, on the offscreen platform with no disks scanned. The goal is within a second on a
// quiet machine; nothing in the start waits on a timer.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <string>

#include "FixtureDisk.h"
#include "devices/DiskDevices.h"
#include "gui/MainDialog.h"
#include "xtvfs/XtvDrive.h"

namespace {

int Recordings() {
  const char* n = getenv("ZARMO_BENCH_RECORDINGS");
  return n ? atoi(n) : 1000;
}

struct StartFixture {
  QTemporaryDir folder;
  std::string image;
  bool ok = false;
  StartFixture() {
    image = folder.filePath("listing.xtv").toStdString();
    FixtureOptions options;
    options.lean = true;  // the listing is what is timed: no video is written
    options.recordings = Recordings();
    options.clustersPerRecording = 1;
    options.sizeGb = options.recordings / 250.0 + 20;
    CXtvDrive drive;
    std::string error;
    ok = drive.CreateImageFile(image) && WriteFixtureDisk(drive, options, &error);
    if (!ok) fprintf(stderr, "fixture: %s\n", error.c_str());
  }
};

void BM_WindowStartToFilledGrid(benchmark::State& state) {
  static StartFixture fixture;
  if (!fixture.ok) {
    state.SkipWithError("no fixture disk");
    return;
  }
  QTemporaryDir noDisks;
  for (auto _ : state) {
    WindowOptions options;
    options.showTerms = false;
    options.devices = [&noDisks] {
      DiskDeviceSources sources;
      sources.sysfsRoot = sources.devRoot = noDisks.path().toStdString();
      return std::make_unique<CDiskDevices>(sources);
    };
    QElapsedTimer clock;
    clock.start();
    CMainDialog window(WindowHooks(), options);
    window.show();
    window.Start(fixture.image);
    while (window.Grid().Rows() <= Recordings() && clock.elapsed() < 120000) QTest::qWait(1);
    state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    if (window.Grid().Rows() <= Recordings()) state.SkipWithError("the grid was not filled");
    window.close();
  }
  state.counters["recordings"] = Recordings();
}
BENCHMARK(BM_WindowStartToFilledGrid)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  for (const char* variable : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "ZARMO_LOG_DIR"})
    qputenv(variable, (home.path() + "/" + variable).toUtf8());
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
