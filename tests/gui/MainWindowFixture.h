// SPDX-License-Identifier: GPL-3.0-or-later
// The main window under test: opened over fixture images (and, where named, loop devices) with no
// terms, no pauses and no other disk of the machine scanned; helpers to wait for its jobs and to
// press keys as a keyboard user does.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "FixtureImage.h"
#include "GuiTestUtil.h"
#include "TestFiles.h"
#include "job/Job.h"
#include "devices/DiskDevices.h"
#include "gui/MainDialog.h"
#include "uimodel/MessageBoxDialog.h"

namespace {
QColor Background(CMainDialog& w, int row, int col) {
  return w.Grid().Widget()->item(row - 1, col)->background().color();
}

// The window scans only the disks named (none: images only), so that it never probes the disks
// of tests running beside it: a device tree holding links to those disks' own sysfs entries.
WindowOptions Options(const std::vector<std::string>& devices = {}) {
  WindowOptions options;
  options.showTerms = false;
  options.scanPauseMs = 0;
  options.partitionWaitMs = 0;
  auto tree = std::make_shared<TempDir>();
  mkdir((tree->path() + "/block").c_str(), 0755);
  for (const std::string& device : devices) {
    const std::string name = device.substr(device.rfind('/') + 1);
    EXPECT_EQ(symlink(("/sys/block/" + name).c_str(), (tree->path() + "/block/" + name).c_str()), 0);
  }
  const bool real = !devices.empty();
  options.devices = [tree, real] {
    DiskDeviceSources sources;
    sources.sysfsRoot = tree->path();
    sources.devRoot = real ? "/dev" : tree->path();
    return std::make_unique<CDiskDevices>(sources);
  };
  return options;
}

std::string LogFolder() { return qEnvironmentVariable("ZARMO_LOG_DIR").toStdString(); }

std::vector<std::string> RotatedLogs() {
  std::vector<std::string> out;
  if (DIR* d = opendir(LogFolder().c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.rfind("Zarmo ", 0) == 0) out.push_back(name);
    }
    closedir(d);
  }
  return out;
}

class MainWindowTest : public testing::Test {
 protected:
  void Open(WindowOptions options = Options(), WindowHooks hooks = {}) {
    m_window = std::make_unique<CMainDialog>(std::move(hooks), std::move(options));
    m_window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
  }
  void TearDown() override {
    if (m_window) {
      WaitUntil([&] { return !m_window->JobActive(); }, 60000);
      m_window->close();
      m_window.reset();
    }
  }
  QComboBox* List(const char* name) { return m_window->findChild<QComboBox*>(name); }
  QLabel* Status() { return m_window->findChild<QLabel*>("status"); }
  QPushButton* StartButton() { return m_window->findChild<QPushButton*>("start"); }
  QTableWidget* Table() { return m_window->Grid().Widget(); }
  // Starts the window with the image as its source, as `zarmo IMAGE` does.
  void StartWith(const std::string& image) {
    m_window->Start(image);
    ASSERT_TRUE(WaitUntil([&] { return m_window->Grid().Rows() > 1; })) << Status()->text().toStdString();
  }
  // The window's jobs start at once (Start, the format list): the end is awaited from there.
  bool WaitForJobEnd(int timeoutMs = 120000) {
    return WaitUntil([&] { return !m_window->JobActive() && !m_window->Session().JobRunning(); }, timeoutMs);
  }
  // Starts a backup of a new sample image to backup.xtv that waits before its partition, long enough
  // to be interrupted; the caller's CBoxAnswerer confirms it.
  void StartBackupThatWaits() {
    WriteFixtureImage(m_dir.file("sample.xtv"), FixtureOptions());
    WindowOptions options = Options();
    options.partitionWaitMs = 3000;
    Open(options);
    StartWith(m_dir.file("sample.xtv"));
    m_window->ChooseDestinationImage(m_dir.file("backup.xtv"));
    QTest::mouseClick(StartButton(), Qt::LeftButton);
    ASSERT_TRUE(m_window->JobActive());
  }
  // What a stopped backup leaves: its unfinished file with its journal, for a resume, when it had
  // written something, else nothing; never a file at DEST.
  void ExpectOnlyWhatAStoppedBackupKeeps() {
    std::string listing;
    RunCommand("ls -A " + m_dir.path(), &listing);
    const std::string kept = "backup.xtv.zarmo-partial-" + std::to_string(getpid()) + "\nbackup.xtv.zarmo-resume\n";
    const bool resumable = access(m_dir.file("backup.xtv.zarmo-resume").c_str(), F_OK) == 0;
    EXPECT_EQ(listing, (resumable ? kept : "") + "sample.xtv\n");
  }
  // Answers the copy's warnings Yes and its confirmation OK.
  static int ConfirmCopy(const QString& text) {
    if (text.startsWith("WARNING")) return IdYes;
    for (const char* job : {"back up", "restore", "copy"})
      if (text.startsWith(QString("You are about to ") + job + " ")) return IdOk;
    return 0;
  }

  TempDir m_dir;
  std::unique_ptr<CMainDialog> m_window;
};

// Drops a loop device's cached sectors when the test ends, so that none outlives the device for the
// next test that gets the same loop number.
struct FlushDeviceAtEnd {
  std::string device;
  ~FlushDeviceAtEnd() { RunCommand("blockdev --flushbufs " + device); }
};

// A disk initialised without partitions (an empty table with its signature), written to the backing
// file with the device's cache dropped: a destination as the window lists it.
inline void WriteEmptyPartitionTable(const LoopDevice& loop) {
  const uint8_t signature[2] = {0x55, 0xAA};
  ASSERT_TRUE(WriteFileBytes(loop.backingPath(), 510, signature, 2));
  ASSERT_EQ(RunCommand("blockdev --flushbufs " + loop.devicePath()), 0);
}

inline void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
  // Without a window manager nobody gives the window back its activation after a dialog.
  if (!QApplication::activeWindow())
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<CMainDialog*>(w) && w->isVisible()) {
        QApplication::setActiveWindow(w);
        QTest::qWaitForWindowActive(w);
      }
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  QTest::keyClick(focus, key, modifiers);
}
}  // namespace
