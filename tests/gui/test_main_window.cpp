// SPDX-License-Identifier: GPL-3.0-or-later
// The main window driven as a person drives it, over fixture images and loop devices: an image
// source fills the grid, marks change the free-space verdict, a backup and a restore run through
// the warnings and the confirmation on a worker and read back equal, Cancel and closing only ask,
// and a failing sector's prompt reaches the job.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <dirent.h>

#include <algorithm>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "FaultDisk.h"
#include "FixtureImage.h"
#include "FixtureStream.h"
#include "GuiTestUtil.h"
#include "TestFiles.h"
#include "VolumeReader.h"
#include "MainWindowFixture.h"
#include "WindowDriver.h"
#include "job/Job.h"
#include "app/Settings.h"
#include "CopyCheck.h"
#include "copy/RecordingExtract.h"
#include "copy/RecordingFiles.h"
#include "devices/DiskDevices.h"
#include "gui/AboutDialog.h"
#include "gui/CompanionHooks.h"
#include "gui/MainDialog.h"
#include "gui/WaitDialog.h"
#include "xtvfs/XtvLayout.h"

TEST_F(MainWindowTest, ControlsHaveTheirNamesAndTabOrder) {
  Open();
  struct Named {
    const char* object;
    const char* name;
  } controls[] = {{"sourceList", "Source drive"}, {"destinationList", "Destination drive"}, {"formatList", "Format"},
                  {"size", "Size (GB)"}, {"refresh", "Refresh"}, {"start", "Start Copy"}, {"zarmoMenu", "Zarmo menu"},
                  {"recordings", "Recordings"}, {"currentProgress", "Current item"}, {"overallProgress", "Overall"}};
  for (const Named& c : controls) {
    QWidget* w = m_window->findChild<QWidget*>(c.object);
    ASSERT_NE(w, nullptr) << c.object;
    EXPECT_EQ(w->accessibleName(), c.name) << c.object;
  }
  EXPECT_FALSE(Status()->accessibleDescription().isEmpty());
  EXPECT_FALSE(m_window->findChild<QLabel*>("timeRemaining")->accessibleDescription().isEmpty());
  // Tab goes through the window from the top left.
  QStringList order;
  QWidget* w = m_window->findChild<QWidget*>("zarmoMenu");
  for (int i = 0; i < 8; ++i, w = w->nextInFocusChain()) {
    while (!(w->focusPolicy() & Qt::TabFocus)) w = w->nextInFocusChain();
    order << w->objectName();
  }
  EXPECT_EQ(order.mid(0, 6), QStringList({"zarmoMenu", "sourceList", "formatList", "refresh", "destinationList", "size"}));
  // The system menu behind the program icon, with the platform submenu checked.
  QMenu* menu = m_window->SystemMenu();
  QStringList items;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) items << a->text();
  EXPECT_EQ(items, QStringList({"XTV Platform", "Check for updates...", "Tip of the day...", "Disk Management...",
                                "Verify after copy", "&Help contents...", "&About Zarmo..."}));
  QMenu* platforms = menu->actions()[0]->menu();
  ASSERT_EQ(platforms->actions().size(), 7);
  int checked = 0;
  for (QAction* a : platforms->actions()) checked += a->isChecked();
  EXPECT_EQ(checked, 1);
  // Unset companions: their items are there but disabled.
  EXPECT_FALSE(menu->actions()[1]->isEnabled());
}

TEST_F(MainWindowTest, TermsDeclinedClosesBeforeAnyDiskIsTouched) {
  WindowOptions options = Options();
  options.showTerms = true;
  bool scanned = false;
  options.devices = [&] {
    scanned = true;
    return std::unique_ptr<CDiskDevices>();
  };
  Open(options);
  CBoxAnswerer answerer([](const QString& text) { return text.startsWith("Zarmo copies") ? IdCancel : 0; });
  m_window->Start();
  EXPECT_TRUE(WaitUntil([&] { return !m_window->isVisible(); }));
  EXPECT_TRUE(answerer.Saw("Zarmo copies recorder disks at your own risk"));
  EXPECT_FALSE(scanned);
}

TEST_F(MainWindowTest, EmptyScanAndHelpItems) {
  Open();
  CBoxAnswerer answerer(nullptr);
  m_window->Start();
  ASSERT_TRUE(WaitUntil([&] { return List("sourceList")->count() == 3; }));
  QStringList sources, destinations;
  for (int i = 0; i < 3; ++i) sources << List("sourceList")->itemText(i);
  for (int i = 0; i < 3; ++i) destinations << List("destinationList")->itemText(i);
  EXPECT_EQ(sources, QStringList({"Select source drive...", "XTV backup image file", "HELP - My source drive is not listed!"}));
  EXPECT_EQ(destinations, QStringList({"Select destination drive...", "XTV backup image file",
                                       "HELP - My destination drive is not listed!"}));
  ChooseItemByData(List("sourceList"), kListHelp);
  ASSERT_TRUE(WaitUntil([&] { return answerer.Saw("Please check your source disk"); }));
  EXPECT_EQ(List("sourceList")->currentIndex(), 0);
  EXPECT_TRUE(answerer.Texts().last().contains("asks for your password"));
  EXPECT_FALSE(answerer.Texts().last().contains("pkexec"));
}

TEST_F(MainWindowTest, ImageSourceFillsTheGridSortedByDate) {
  FixtureDiskInfo info = WriteFixtureImage(m_dir.file("sample.xtv"), FixtureOptions());
  Open();
  StartWith(m_dir.file("sample.xtv"));
  CMSFlexGrid& grid = m_window->Grid();
  ASSERT_EQ(grid.Rows(), int(info.recordings.size()) + 1);
  QStringList headers;
  for (int c = 0; c < grid.Cols(); ++c) headers << grid.TextMatrix(0, c);
  EXPECT_EQ(headers, QStringList({"Directory", "Recorded", "Duration", "Size MB", "Type", "Channel", "Title",
                                  "Description"}));
  QStringList dates;
  for (int r = 1; r < grid.Rows(); ++r) {
    dates << grid.TextMatrix(r, 1);
    EXPECT_EQ(grid.TextMatrix(r, 1).left(1), " ");
    EXPECT_EQ(Background(*m_window, r, 3), QColor(Qt::white));
  }
  QStringList sorted = dates;
  sorted.sort();
  EXPECT_EQ(dates, sorted);
  EXPECT_EQ(List("sourceList")->itemText(1), QString::fromStdString("XTV backup image: " + m_dir.file("sample.xtv")));
  EXPECT_EQ(List("sourceList")->currentIndex(), 1);
  EXPECT_EQ(m_window->windowTitle(),
            QString("Zarmo Sky+ / XTV Drive Copy Utility - ") + m_window->Session().Source()->planner.layout->name);
  EXPECT_EQ(List("formatList")->currentText(), "Big Endian CPU");
  EXPECT_TRUE(List("formatList")->isEnabled());
  EXPECT_FALSE(StartButton()->isEnabled());  // no destination yet

  // A click on the heading sorts descending, the next ascending again.
  QHeaderView* header = Table()->horizontalHeader();
  const QPoint recorded(header->sectionViewportPosition(1) + 5, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, recorded);
  EXPECT_EQ(grid.TextMatrix(1, 1), sorted.last());
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, recorded);
  EXPECT_EQ(grid.TextMatrix(1, 1), sorted.first());
}

TEST_F(MainWindowTest, ContextMenuMarksChangeTheFreeSpaceVerdict) {
  FixtureDiskInfo info = WriteFixtureImage(m_dir.file("sample.xtv"), FixtureOptions());
  Open();
  StartWith(m_dir.file("sample.xtv"));
  m_window->ChooseDestinationImage(m_dir.file("backup.xtv"));
  ASSERT_EQ(Status()->text(), "Click 'Start Copy' to begin...");
  EXPECT_TRUE(StartButton()->isEnabled());
  const uint32_t allMarked = m_window->Session().Destination()->volume.partitionEnd;

  // Menus by what the selection holds.
  SelectRows(Table(), 1, 3);
  QMenu* menu = OpenGridMenu(Table(), 3);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(VisibleItems(menu), QStringList({"Omit", "Copy All", "Omit All", "Invert All", "Save as video file...",
                                             "About..."}));
  EXPECT_FALSE(menu->actions().last()->isEnabled());  // About... for one row only
  ASSERT_TRUE(ClickMenuItem(menu, "Omit All"));
  EXPECT_EQ(Background(*m_window, 2, 0), QColor(0x80, 0x80, 0x80));
  const uint32_t noneMarked = m_window->Session().Destination()->volume.partitionEnd;
  ASSERT_LT(noneMarked, allMarked);

  // Room for fewer recordings than the disk has.
  const uint64_t room = (uint64_t(allMarked) + noneMarked) / 2 * 512;
  m_window->Session().SetFreeSpaceQuery([room](const std::string&, uint64_t& available, uint64_t& total,
                                               uint64_t& free, int&) {
    available = free = room;
    total = room * 2;
    return true;
  });
  SelectRows(Table(), 1, 1);
  menu = OpenGridMenu(Table(), 1);
  EXPECT_EQ(VisibleItems(menu), QStringList({"Copy", "Copy All", "Omit All", "Invert All", "Save as video file...",
                                             "About..."}));
  ASSERT_TRUE(ClickMenuItem(menu, "Copy All"));
  EXPECT_EQ(Status()->text(), "Insufficient disk space for image file.  Omit some recordings or select a different drive.");
  EXPECT_FALSE(StartButton()->isEnabled());
  // Omitting the two biggest recordings makes it fit.
  std::vector<std::pair<double, int>> sizes;
  for (int r = 1; r < m_window->Grid().Rows(); ++r) sizes.push_back({m_window->Grid().TextMatrix(r, 3).toDouble(), r});
  std::sort(sizes.rbegin(), sizes.rend());
  for (int i = 0; i < 3; ++i) {
    SelectRows(Table(), sizes[i].second, sizes[i].second);
    menu = OpenGridMenu(Table(), sizes[i].second);
    ASSERT_TRUE(ClickMenuItem(menu, "Omit"));
  }
  EXPECT_EQ(Status()->text(), "Click 'Start Copy' to begin...");
  EXPECT_TRUE(StartButton()->isEnabled());
  EXPECT_EQ(info.recordings.size(), 6u);
}

// A backup through the window and a restore of it onto a loop device: the warnings and the
// confirmation, the job on the worker, the rows turning green, the job end's rescan and log.
TEST_F(MainWindowTest, BackupAndRestoreReadBackEqual) {
  FixtureDiskInfo info = WriteFixtureImage(m_dir.file("sample.xtv"), FixtureOptions());
  const std::string omitted = info.recordings[1].directory;
  Open();
  CBoxAnswerer answerer(ConfirmCopy);
  StartWith(m_dir.file("sample.xtv"));
  m_window->ChooseDestinationImage(m_dir.file("backup.xtv"));
  // Leave one recording out.
  int omittedRow = 0;
  for (int r = 1; r < m_window->Grid().Rows(); ++r)
    if (m_window->Grid().TextMatrix(r, 0).trimmed() == QString::fromStdString(omitted)) omittedRow = r;
  ASSERT_GT(omittedRow, 0);
  SelectRows(Table(), omittedRow, omittedRow);
  ASSERT_TRUE(ClickMenuItem(OpenGridMenu(Table(), omittedRow), "Omit"));
  const size_t logsBefore = RotatedLogs().size();
  QTest::mouseClick(StartButton(), Qt::LeftButton);
  // The confirmation names the job, both ends, what is replaced and the recordings left out.
  ASSERT_TRUE(answerer.Saw("You are about to back up the recorder disk " + QString::fromStdString(m_dir.file("sample.xtv")) +
                           "\ninto the new image file " + QString::fromStdString(m_dir.file("backup.xtv")) + "."));
  EXPECT_TRUE(answerer.Texts().last().contains(QString("Recordings: %1 kept (").arg(info.recordings.size() - 1)));
  EXPECT_TRUE(answerer.Texts().last().contains("), 1 left out.\nImage size: "));
  EXPECT_EQ(StartButton()->text(), "Cancel");
  EXPECT_FALSE(List("sourceList")->isEnabled());
  EXPECT_FALSE(m_window->SystemMenu()->actions()[0]->isEnabled());  // the platform submenu
  ASSERT_TRUE(WaitForJobEnd());
  // Marked rows are green, the omitted one grey; the lists were scanned again.
  for (int r = 1; r < m_window->Grid().Rows(); ++r)
    EXPECT_EQ(Background(*m_window, r, 0), r == omittedRow ? QColor(0x80, 0x80, 0x80) : QColor(0, 0x80, 0)) << r;
  EXPECT_EQ(List("sourceList")->currentIndex(), 0);
  EXPECT_EQ(List("sourceList")->itemText(1), "XTV backup image file");
  EXPECT_TRUE(List("sourceList")->isEnabled());
  EXPECT_EQ(StartButton()->text(), "Start Copy");
  EXPECT_EQ(RotatedLogs().size(), logsBefore + 1);
  {
    CXtvDrive source, backup;
    ASSERT_TRUE(OpenForCheck(source, m_dir.file("sample.xtv")));
    ASSERT_TRUE(OpenForCheck(backup, m_dir.file("backup.xtv")));
    ExpectCopyOf(source, backup, info, {omitted});
  }

  // The restore onto a loop device listed among the system's disks.
  LoopDevice loop(4000000000ull);
  if (!loop.ok()) GTEST_SKIP() << loop.skipReason();
  // An initialised disk without partitions; no stale sector outlives the device.
  ASSERT_NO_FATAL_FAILURE(WriteEmptyPartitionTable(loop));
  FlushDeviceAtEnd flushAtEnd{loop.devicePath()};
  m_window->close();
  m_window.reset();
  Open(Options({loop.devicePath()}));
  answerer.SetRule(ConfirmCopy);
  StartWith(m_dir.file("backup.xtv"));
  // The only disk listed: drive 0, a 4 GB disk without partitions, named by its path, file and size.
  ASSERT_EQ(List("destinationList")->itemText(2).toStdString(),
            "Drive 0: " + loop.devicePath() + ", loop device of " + loop.backingPath() + ", 4.00 GB - Unpartitioned");
  ASSERT_TRUE(ChooseItemByData(List("destinationList"), 0));
  ASSERT_TRUE(WaitUntil([&] { return StartButton()->isEnabled(); })) << Status()->text().toStdString();
  QTest::mouseClick(StartButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitForJobEnd());
  const QString loopPath = QString::fromStdString(loop.devicePath());
  EXPECT_TRUE(answerer.Saw("You are about to restore the backup image " + QString::fromStdString(m_dir.file("backup.xtv")) +
                           "\nonto the disk " + loopPath + ", "));
  const QStringList confirms = answerer.Texts().filter("You are about to restore");
  ASSERT_EQ(confirms.size(), 1);
  EXPECT_TRUE(confirms[0].contains("\nEverything on " + loopPath + " will be replaced.\n"));
  // The end: a summary of what was written where.
  EXPECT_TRUE(answerer.Texts().last().startsWith("Drive Restore Successful.\n\nWritten: the disk " + loopPath + ", "))
      << answerer.Texts().last().toStdString();
  {
    CXtvDrive source, restored;
    ASSERT_TRUE(OpenForCheck(source, m_dir.file("sample.xtv")));
    ASSERT_TRUE(OpenForCheck(restored, loop.devicePath()));
    ExpectCopyOf(source, restored, info, {omitted});
  }
}

TEST_F(MainWindowTest, CancelAbortsAndClosingOnlyAsks) {
  bool abortAnswer = false;
  CBoxAnswerer answerer([&](const QString& text) -> int {
    if (text == "Abort Copy: Are you sure?") return abortAnswer ? IdYes : IdNo;
    return ConfirmCopy(text);
  });
  ASSERT_NO_FATAL_FAILURE(StartBackupThatWaits());
  // Closing during the job asks, and No keeps the window and the job.
  m_window->close();
  ASSERT_TRUE(WaitUntil([&] { return answerer.Saw("Abort Copy: Are you sure?"); }));
  QTest::qWait(100);
  EXPECT_TRUE(m_window->isVisible());
  EXPECT_TRUE(m_window->JobActive());
  ASSERT_NE(m_window->Session().Job(), nullptr);
  EXPECT_FALSE(m_window->Session().Job()->StopRequested());
  // Cancel, and Yes: the job ends aborted. The unfinished backup (written under a temporary name)
  // is kept with its journal for a resume when it had written something, else removed; nothing is
  // at DEST.
  abortAnswer = true;
  QTest::mouseClick(StartButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_EQ(Status()->text(), "Copy aborted.");
  ExpectOnlyWhatAStoppedBackupKeeps();
  EXPECT_TRUE(m_window->isVisible());
}

// Closing during a job asks as Cancel does; Yes stops the job, says so, and the window closes only
// once the job has ended, its unfinished backup kept for a resume or removed as after Cancel.
TEST_F(MainWindowTest, ClosingDuringAJobStopsItAndClosesWhenItHasEnded) {
  CBoxAnswerer answerer([&](const QString& text) -> int {
    if (text == "Abort Copy: Are you sure?") return IdYes;
    return ConfirmCopy(text);
  });
  ASSERT_NO_FATAL_FAILURE(StartBackupThatWaits());
  m_window->close();
  ASSERT_TRUE(WaitUntil([&] { return answerer.Saw("Abort Copy: Are you sure?"); }));
  ASSERT_NE(m_window->Session().Job(), nullptr);
  EXPECT_TRUE(m_window->Session().Job()->StopRequested());
  // Still open while the job ends, and saying why.
  EXPECT_TRUE(m_window->isVisible());
  EXPECT_EQ(Status()->text(), "Stopping the job: Zarmo closes when it has ended.");
  ASSERT_TRUE(WaitUntil([&] { return !m_window->isVisible(); }, 60000));
  EXPECT_FALSE(m_window->JobActive());
  EXPECT_FALSE(m_window->Session().JobRunning());
  ExpectOnlyWhatAStoppedBackupKeeps();
}

// A failing sector on the source: the retry prompt comes from the job's worker, shows in the
// window, and its answer (Skip all) lets the job finish.
TEST_F(MainWindowTest, WorkerPromptAnswerReachesTheJob) {
  FaultDisk disk(3000000000ull, {});
  if (!disk.ok()) GTEST_SKIP() << disk.skipReason();
  // No cached sector of this disk may outlive it for the next user of the loop number.
  FlushDeviceAtEnd flushAtEnd{disk.devicePath()};
  FixtureOptions fixture;
  fixture.recordings = 2;
  FixtureDiskInfo info;
  uint64_t lbaVideo = 0;
  ASSERT_NO_FATAL_FAILURE(WriteFixtureDevice(disk.devicePath(), fixture, &info, &lbaVideo));
  const uint32_t badSector = static_cast<uint32_t>(StreamSectorLba(info, lbaVideo, info.recordings[0], 1, 7));
  Open();
  CBoxAnswerer answerer(ConfirmCopy);
  answerer.SetTitleRule([](const QString& title) -> int { return title == "Video Cluster Read Error" ? IdNoToAll : 0; });
  StartWith(disk.devicePath());
  disk.setBadSectors({badSector});
  m_window->ChooseDestinationImage(m_dir.file("backup.xtv"));
  QTest::mouseClick(StartButton(), Qt::LeftButton);
  ASSERT_TRUE(WaitForJobEnd());
  disk.setBadSectors({});
  // The prompt was shown by the window, once (No to all), and the job went on.
  EXPECT_EQ(answerer.Titles().count("Video Cluster Read Error"), 1) << answerer.Titles().join(" | ").toStdString();
  EXPECT_NE(Status()->text(), "Copy aborted.");
  // Skipped: the failing sector arrives as zeros, the sector before it as it was.
  CXtvDrive backup;
  ASSERT_TRUE(OpenForCheck(backup, m_dir.file("backup.xtv")));
  CVolumeReader reader(backup);
  XtvDirEntry rec, stream;
  ASSERT_TRUE(reader.Find(backup.RootCluster(), info.recordings[0].directory + "   ", &rec));
  ASSERT_TRUE(reader.Find(rec.firstCluster, info.recordings[0].directory + "STR", &stream));
  const std::vector<uint32_t> chain = reader.VideoChain(stream.firstCluster);
  ASSERT_EQ(chain.size(), info.recordings[0].videoClusters.size());
  std::vector<uint8_t> cluster(size_t(backup.planner.layout->VideoClusterSectors) * 512);
  ASSERT_NE(backup.ReadVideoClusters(chain[1], 1, cluster.data()), 0u);
  EXPECT_EQ(std::vector<uint8_t>(cluster.begin() + 7 * 512, cluster.begin() + 8 * 512), std::vector<uint8_t>(512, 0));
  EXPECT_NE(cluster[6 * 512], 0);
}


// A backup with the keyboard: access keys to the lists, Tab to the grid, the menu key on a
// recording, Enter for Start and the boxes answered by their access keys.
TEST_F(MainWindowTest, BackupWithTheKeyboardOnly) {
  FixtureDiskInfo info = WriteFixtureImage(m_dir.file("sample.xtv"), FixtureOptions());
  Open();
  CBoxAnswerer answerer(ConfirmCopy);
  answerer.UseKeys(true);
  // The paths come from the start argument and the program's own choice: typing into the file
  // dialog is not driven here.
  StartWith(m_dir.file("sample.xtv"));
  m_window->ChooseDestinationImage(m_dir.file("keys.xtv"));
  ASSERT_TRUE(StartButton()->isEnabled()) << Status()->text().toStdString();
  QApplication::setActiveWindow(m_window.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
  // Alt+S and Alt+D reach the lists.
  Press(Qt::Key_S, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), List("sourceList"));
  Press(Qt::Key_D, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), List("destinationList"));

  // Tab on to the grid, the first recording, the menu key, Down to "Omit", Enter.
  for (int i = 0; i < 10 && QApplication::focusWidget() != Table(); ++i) Press(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), Table());
  Press(Qt::Key_Home, Qt::ControlModifier);
  Press(Qt::Key_Down);
  Press(Qt::Key_Up);
  ASSERT_EQ(m_window->Grid().Row(), 1);
  const QString omitted = m_window->Grid().TextMatrix(1, 0).trimmed();
  QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(5, 5));
  QApplication::sendEvent(Table()->viewport(), &menuKey);
  QMenu* menu = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }));
  QTest::keyClick(menu, Qt::Key_Down);
  ASSERT_EQ(menu->activeAction()->text(), "Omit");
  QTest::keyClick(menu, Qt::Key_Return);
  EXPECT_EQ(Background(*m_window, 1, 0), QColor(0x80, 0x80, 0x80));

  // Enter presses the default button, Start Copy; the boxes are answered by their access keys.
  Press(Qt::Key_Tab, Qt::ShiftModifier);
  QTest::keyClick(m_window.get(), Qt::Key_Return);
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_TRUE(answerer.Saw("You are about to back up"));
  CXtvDrive source, backup;
  ASSERT_TRUE(OpenForCheck(source, m_dir.file("sample.xtv")));
  ASSERT_TRUE(OpenForCheck(backup, m_dir.file("keys.xtv")));
  ExpectCopyOf(source, backup, info, {omitted.toStdString()});
}

// The open source image offered as the new destination is refused before anything is written.
TEST_F(MainWindowTest, SourceImageIsNeverTheDestination) {
  WriteFixtureImage(m_dir.file("sample.xtv"), FixtureOptions());
  const std::vector<uint8_t> before = ReadFileBytes(m_dir.file("sample.xtv"), 0, 1 << 20);
  Open();
  CBoxAnswerer answerer(nullptr);
  StartWith(m_dir.file("sample.xtv"));
  ASSERT_EQ(symlink(m_dir.file("sample.xtv").c_str(), m_dir.file("link.xtv").c_str()), 0);
  for (const std::string& path : {m_dir.file("sample.xtv"), m_dir.file("link.xtv")}) {
    m_window->ChooseDestinationImage(path);
    EXPECT_TRUE(answerer.Saw("The destination image file is the source image file."));
    EXPECT_EQ(m_window->Session().Destination(), nullptr);
    EXPECT_EQ(List("destinationList")->currentIndex(), 0);
  }
  EXPECT_EQ(ReadFileBytes(m_dir.file("sample.xtv"), 0, 1 << 20), before);
  EXPECT_EQ(m_window->Grid().Rows(), 7);
}

// The program's own hooks reach each companion from the window's menu: none is left disabled.
TEST_F(MainWindowTest, TheProgramsHooksEnableEveryCompanion) {
  QWidget* parent = nullptr;
  m_window = std::make_unique<CMainDialog>(MakeCompanionHooks(&parent), Options());
  parent = m_window.get();
  for (QAction* action : m_window->SystemMenu()->actions())
    if (!action->isSeparator() && !action->menu()) EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
  // "About Zarmo..." opens the about box with the program's version.
  QString version;
  WhenOpen<CAboutDialog>([&](CAboutDialog* about) {
    version = about->VersionText();
    about->reject();
  });
  for (QAction* action : m_window->SystemMenu()->actions())
    if (action->text() == "&About Zarmo...") action->trigger();
  EXPECT_TRUE(version.contains(ZARMO_VERSION)) << version.toStdString();
}

// "Verify after copy" is a setting, on by default, and the window's copy follows it.
TEST_F(MainWindowTest, VerifyAfterCopyIsASettingTheCopyFollows) {
  WriteFixtureImage(m_dir.file("sample.xtv"), FixtureOptions());
  CBoxAnswerer answerer(ConfirmCopy);
  auto verifyItem = [&]() -> QAction* {
    for (QAction* action : m_window->SystemMenu()->actions())
      if (action->text() == "Verify after copy") return action;
    return nullptr;
  };
  // A backup in a new window; its rotated log says whether the copy was read back.
  auto backup = [&](const std::string& name) {
    if (m_window) {
      m_window->close();
      m_window.reset();
    }
    Open();
    StartWith(m_dir.file("sample.xtv"));
    m_window->ChooseDestinationImage(m_dir.file(name));
    // Only this backup's rotated log is read: the earlier ones go first.
    for (const std::string& log : RotatedLogs()) unlink((LogFolder() + "/" + log).c_str());
    QTest::mouseClick(StartButton(), Qt::LeftButton);
    EXPECT_TRUE(WaitForJobEnd());
    std::string text;
    for (const std::string& log : RotatedLogs()) text += ReadWholeFile(LogFolder() + "/" + log);
    return text;
  };
  std::string log = backup("verified.xtv");
  ASSERT_NE(verifyItem(), nullptr);
  EXPECT_TRUE(verifyItem()->isCheckable());
  EXPECT_TRUE(verifyItem()->isChecked());
  EXPECT_NE(log.find("Verifying copy..."), std::string::npos);
  EXPECT_NE(log.find("Verification passed"), std::string::npos);
  verifyItem()->setChecked(false);
  EXPECT_FALSE(LoadVerifyAfterCopy());
  log = backup("unverified.xtv");
  EXPECT_FALSE(verifyItem()->isChecked());  // the new window read the setting
  EXPECT_NE(log.find("Copy started at"), std::string::npos);
  EXPECT_EQ(log.find("Verifying copy..."), std::string::npos);
  verifyItem()->setChecked(true);
  EXPECT_TRUE(LoadVerifyAfterCopy());
}

namespace {
// The files in a folder, by name, with their contents.
std::map<std::string, std::string> FilesIn(const std::string& folder) {
  std::map<std::string, std::string> files;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") files[name] = ReadWholeFile(folder + "/" + name);
    }
    closedir(d);
  }
  return files;
}

QAction* SaveVideoItem(CMainDialog& window) { return window.GridMenu()->findChild<QAction*>("saveVideoFiles"); }

// The directory of a grid row's recording, as zarmo-cli takes it.
std::string DirectoryOfRow(CMainDialog& window, int row) {
  return window.Recordings().EntryOfRow(row)->directory.substr(0, 8);
}
}  // namespace

// "Save as video file..." is in the grid's menu, named for screen readers, and usable only
// while a scanned source is open.
TEST_F(MainWindowTest, SaveAsVideoFileNeedsAValidSource) {
  WriteFixtureImage(m_dir.file("sample.xtv"), FixtureOptions());
  Open();
  CBoxAnswerer answerer(nullptr);
  QAction* item = SaveVideoItem(*m_window);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->text(), "Save as video file...");
  EXPECT_FALSE(item->isEnabled());
  QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(m_window->GridMenu());
  ASSERT_NE(menu, nullptr);
  QStringList names;
  for (int i = 0; i < menu->childCount(); ++i) names << menu->child(i)->text(QAccessible::Name);
  EXPECT_TRUE(names.contains("Save as video file...")) << names.join(" | ").toStdString();

  StartWith(m_dir.file("sample.xtv"));
  EXPECT_TRUE(item->isEnabled());
  SelectRows(Table(), 2, 2);
  QMenu* open = OpenGridMenu(Table(), 2);
  ASSERT_NE(open, nullptr);
  EXPECT_TRUE(VisibleItems(open).contains("Save as video file..."));
  EXPECT_TRUE(item->isEnabled());
  open->close();

  // A source that cannot be opened: no source, and the item is off again.
  m_window->ChooseSourceImage(m_dir.file("missing.xtv"));
  ASSERT_TRUE(WaitUntil([&] {
    return answerer.Saw("The source " + QString::fromStdString(m_dir.file("missing.xtv")) + " could not be opened: ");
  }));
  EXPECT_EQ(m_window->Session().Source(), nullptr);
  EXPECT_FALSE(item->isEnabled());
  // A file that is no recorder disk: the scan fails and drops it.
  ASSERT_EQ(RunCommand("truncate -s 64M " + m_dir.file("zeros.xtv")), 0);
  m_window->ChooseSourceImage(m_dir.file("zeros.xtv"));
  ASSERT_TRUE(WaitUntil([&] { return !m_window->Session().Source() && answerer.Texts().size() >= 2; }));
  EXPECT_FALSE(item->isEnabled());
}

// Two recordings saved through the window are the files, names and bytes, that zarmo-cli extract
// writes for them; the folder comes from the folder dialog, asked once.
TEST_F(MainWindowTest, SaveAsVideoFileWritesWhatTheCommandLineExtracts) {
  FixtureOptions fixture;
  fixture.transportStream = true;
  fixture.fragments = 2;
  WriteFixtureImage(m_dir.file("sample.xtv"), fixture);
  ASSERT_EQ(mkdir(m_dir.file("window").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(m_dir.file("cli").c_str(), 0755), 0);
  WindowOptions options = Options();
  int asked = 0;
  std::string chosen;  // the dialog's answer: first none, as when it is cancelled
  options.chooseVideoFolder = [&](QWidget* parent) {
    ++asked;
    EXPECT_EQ(parent, m_window.get());
    return chosen;
  };
  Open(options);
  CBoxAnswerer answerer(nullptr);
  StartWith(m_dir.file("sample.xtv"));
  SelectRows(Table(), 2, 3);
  ASSERT_TRUE(ClickMenuItem(OpenGridMenu(Table(), 3), "Save as video file..."));
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(m_window->SavingVideoFiles());
  EXPECT_FALSE(m_window->JobActive());
  QTest::qWait(100);
  EXPECT_TRUE(answerer.Texts().isEmpty());

  chosen = m_dir.file("window");
  ASSERT_TRUE(ClickMenuItem(OpenGridMenu(Table(), 3), "Save as video file..."));
  EXPECT_EQ(StartButton()->text(), "Cancel");
  ASSERT_TRUE(WaitUntil([&] { return answerer.Saw("Saved "); }, 60000));
  EXPECT_FALSE(m_window->SavingVideoFiles());
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(m_window->LastVideoFileResult().Ok());
  EXPECT_EQ(m_window->LastVideoFileResult().written.size(), 2u);

  std::string out;
  const std::string cli = std::string(ZARMO_BIN_DIR) + "/zarmo-cli";
  ASSERT_EQ(RunCommand("ZARMO_LOG_DIR=" + m_dir.path() + " " + cli + " extract " + m_dir.file("sample.xtv") + " " +
                           DirectoryOfRow(*m_window, 2) + " " + DirectoryOfRow(*m_window, 3) + " --to " +
                           m_dir.file("cli") + " </dev/null 2>&1",
                       &out),
            0)
      << out;
  const auto window = FilesIn(m_dir.file("window")), cliFiles = FilesIn(m_dir.file("cli"));
  ASSERT_EQ(window.size(), 2u);
  ASSERT_EQ(cliFiles.size(), 2u);
  for (const auto& [name, data] : window) {
    SCOPED_TRACE(name);
    EXPECT_EQ(name.substr(name.size() - 3), ".ts");
    ASSERT_EQ(cliFiles.count(name), 1u);
    EXPECT_GT(data.size(), 0u);
    EXPECT_TRUE(data == cliFiles.at(name));
    EXPECT_TRUE(answerer.Texts().last().contains(QString::fromStdString(name)));
  }
  EXPECT_TRUE(answerer.Texts().last().startsWith(
      QString::fromStdString("Saved 2 of 2 recordings as video files in " + m_dir.file("window") + ":")))
      << answerer.Texts().last().toStdString();
  EXPECT_FALSE(answerer.Texts().last().contains("Not saved"));
  EXPECT_EQ(Status()->text(), "Saved 2 of 2 recordings as video files.");
  // The window keeps its source and its commands after the job.
  EXPECT_NE(m_window->Session().Source(), nullptr);
  EXPECT_TRUE(SaveVideoItem(*m_window)->isEnabled());
  EXPECT_TRUE(List("sourceList")->isEnabled());
}

// Cancel while a file is half written: Yes to the abort question stops the job, the half-written
// file is removed and both recordings are named as not saved. A failing sector's prompt holds
// the job in the middle of the first file, so the cancel lands there every time.
TEST_F(MainWindowTest, SaveAsVideoFileCancelLeavesNoPartialFile) {
  FaultDisk disk(3000000000ull, {});
  if (!disk.ok()) GTEST_SKIP() << disk.skipReason();
  FlushDeviceAtEnd flushAtEnd{disk.devicePath()};
  FixtureOptions fixture;
  fixture.recordings = 2;
  // The failing sector goes in the second piece the extraction reads (and writes): in the cluster
  // after the one where the first piece ends.
  const uint64_t clusterBytes = uint64_t(kXtvLayouts[0].VideoClusterSectors) * 512;
  const uint32_t badCluster = static_cast<uint32_t>(kExtractPieceBytes / clusterBytes + 1);
  fixture.clustersPerRecording = badCluster + 2;
  FixtureDiskInfo info;
  uint64_t lbaVideo = 0;
  ASSERT_NO_FATAL_FAILURE(WriteFixtureDevice(disk.devicePath(), fixture, &info, &lbaVideo));
  ASSERT_EQ(mkdir(m_dir.file("out").c_str(), 0755), 0);
  WindowOptions options = Options();
  options.chooseVideoFolder = [&](QWidget*) { return m_dir.file("out"); };
  Open(options);
  StartWith(disk.devicePath());
  const std::string first = DirectoryOfRow(*m_window, 1);
  const FixtureRecording* recording = nullptr;
  for (const FixtureRecording& r : info.recordings)
    if (r.directory == first) recording = &r;
  ASSERT_NE(recording, nullptr) << first;
  ASSERT_GT(recording->videoClusters.size(), badCluster);
  disk.setBadSectors({static_cast<uint32_t>(StreamSectorLba(info, lbaVideo, *recording, badCluster, 7))});

  // While the prompt holds the job (in the prompt's own event loop, so polled by a timer): the
  // first piece reaches the file (its write goes on beside the second read). Then Cancel (the
  // button's own click: the prompt keeps the mouse away from the window), Yes to the question,
  // and No to the prompt.
  std::unique_ptr<CBoxAnswerer> answerer;
  std::map<std::string, std::string> partial;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<CQtMessageBox*>(QApplication::activeModalWidget());
    if (!box || box->windowTitle() != "Video Cluster Read Error") return;
    partial = FilesIn(m_dir.file("out"));
    if (partial.size() != 1 || partial.begin()->second.size() < kExtractPieceBytes) return;
    poll.stop();
    answerer = std::make_unique<CBoxAnswerer>(
        [](const QString& text) -> int { return text == "Abort Copy: Are you sure?" ? IdYes : 0; });
    answerer->SetTitleRule([](const QString& title) -> int { return title == "Video Cluster Read Error" ? IdNo : 0; });
    StartButton()->click();
  });
  poll.start(10);
  SelectRows(Table(), 1, 2);
  ASSERT_TRUE(ClickMenuItem(OpenGridMenu(Table(), 2), "Save as video file..."));
  ASSERT_TRUE(WaitUntil([&] { return answerer && answerer->Saw("Saving the video files was cancelled."); }, 60000));
  disk.setBadSectors({});
  ASSERT_EQ(partial.size(), 1u);
  EXPECT_EQ(partial.begin()->second.size(), kExtractPieceBytes);
  EXPECT_TRUE(answerer->Saw("Abort Copy: Are you sure?"));
  EXPECT_TRUE(FilesIn(m_dir.file("out")).empty());
  const ExtractJobResult& result = m_window->LastVideoFileResult();
  EXPECT_TRUE(result.aborted);
  EXPECT_TRUE(result.written.empty());
  ASSERT_EQ(result.notSaved.size(), 2u);
  EXPECT_EQ(result.notSaved[0], partial.begin()->first + ": aborted");
  EXPECT_NE(result.notSaved[1].find(": cancelled"), std::string::npos) << result.notSaved[1];
  const QString shown = answerer->Texts().last();
  EXPECT_TRUE(shown.contains("Saved 0 of 2 recordings")) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QString::fromStdString("Not saved:\n" + result.notSaved[0] + "\n" + result.notSaved[1])))
      << shown.toStdString();
  EXPECT_EQ(Status()->text(), "Saving video files cancelled.");
  ASSERT_NE(m_window->Session().Job(), nullptr);
  EXPECT_TRUE(m_window->Session().Job()->StopRequested());  // the cancelled job's, not a later one's
  EXPECT_FALSE(m_window->Session().JobRunning());
  EXPECT_EQ(StartButton()->text(), "Start Copy");
}

// A stream the box marked deleted and a chain that ends before its extents are saved whole, as a
// backup recovers them; what could not be saved is named with its reason: a recording whose
// directory was emptied after the scan, and every recording when the chosen folder is no folder.
TEST_F(MainWindowTest, SaveAsVideoFileRecoversDamagedStreamsAndNamesWhatItCouldNotSave) {
  FixtureOptions fixture;
  fixture.deletedStream = true;   // recording 1 keeps its planner record, its stream entry is deleted
  fixture.extentMismatch = true;  // recording 2's chain ends halfway, its extents cover it all
  FixtureDiskInfo info = WriteFixtureImage(m_dir.file("sample.xtv"), fixture);
  ASSERT_EQ(mkdir(m_dir.file("out").c_str(), 0755), 0);
  ASSERT_EQ(RunCommand("touch " + m_dir.file("plain-file")), 0);
  std::string folder = m_dir.file("out");
  WindowOptions options = Options();
  options.chooseVideoFolder = [&](QWidget*) { return folder; };
  Open(options);
  CBoxAnswerer answerer(nullptr);
  StartWith(m_dir.file("sample.xtv"));
  const int rows = m_window->Grid().Rows() - 1;
  SelectRows(Table(), 1, rows);
  ASSERT_TRUE(ClickMenuItem(OpenGridMenu(Table(), rows), "Save as video file..."));
  ASSERT_TRUE(WaitUntil([&] { return answerer.Saw("Saved "); }, 60000));
  ExtractJobResult result = m_window->LastVideoFileResult();
  EXPECT_TRUE(result.Ok());
  EXPECT_EQ(int(result.written.size()), rows);
  const auto files = FilesIn(m_dir.file("out"));
  for (size_t k : {size_t(1), size_t(2)}) {
    const FixtureRecording& rec = info.recordings[k];
    SCOPED_TRACE(rec.directory);
    const RecordingEntry* entry = m_window->Recordings().List()->Find(rec.directory);
    ASSERT_NE(entry, nullptr);
    const auto file = files.find(RecordingFileName(*entry));
    ASSERT_NE(file, files.end());
    const std::vector<uint8_t> want = FixtureStream(rec, info.layout->VideoClusterSectors);
    ASSERT_EQ(file->second.size(), want.size());
    EXPECT_EQ(memcmp(file->second.data(), want.data(), want.size()), 0);
  }

  // Recording 3's directory loses its entries after the scan: it is named, the others are saved.
  const FixtureRecording& emptied = info.recordings[3];
  {
    CXtvDrive drive;
    ASSERT_TRUE(drive.OpenDiskFile(m_dir.file("sample.xtv"), AccessRead));
    ASSERT_EQ(drive.ProbeDrive(false), 1);
    const uint64_t at = ImageOffsetOf(drive, "", emptied.directory + ".");
    ASSERT_NE(at, 0u);
    const std::vector<uint8_t> zeros(512, 0);
    ASSERT_TRUE(WriteFileBytes(m_dir.file("sample.xtv"), at, zeros.data(), zeros.size()));
  }
  RunCommand("rm -f " + m_dir.file("out") + "/*");
  SelectRows(Table(), 1, rows);
  ASSERT_TRUE(ClickMenuItem(OpenGridMenu(Table(), rows), "Save as video file..."));
  ASSERT_TRUE(WaitUntil([&] { return answerer.Texts().size() == 2; }, 60000));
  result = m_window->LastVideoFileResult();
  EXPECT_FALSE(result.aborted);
  EXPECT_EQ(int(result.written.size()), rows - 1);
  EXPECT_EQ(int(FilesIn(m_dir.file("out")).size()), rows - 1);
  ASSERT_EQ(result.notSaved.size(), 1u);
  const RecordingEntry* lost = m_window->Recordings().List()->Find(emptied.directory);
  ASSERT_NE(lost, nullptr);
  EXPECT_EQ(result.notSaved[0], RecordingFileName(*lost) + ": its directory holds no video stream with an extent file");
  EXPECT_TRUE(answerer.Texts().last().endsWith(QString::fromStdString("\n\nNot saved:\n" + result.notSaved[0])))
      << answerer.Texts().last().toStdString();

  folder = m_dir.file("plain-file");
  SelectRows(Table(), 1, 2);
  ASSERT_TRUE(ClickMenuItem(OpenGridMenu(Table(), 2), "Save as video file..."));
  ASSERT_TRUE(WaitUntil([&] { return answerer.Texts().size() == 3; }, 60000));
  EXPECT_TRUE(m_window->LastVideoFileResult().written.empty());
  ASSERT_EQ(m_window->LastVideoFileResult().notSaved.size(), 2u);
  EXPECT_NE(m_window->LastVideoFileResult().notSaved[0].find(": the folder cannot be used (Not a directory (20))"),
            std::string::npos)
      << m_window->LastVideoFileResult().notSaved[0];
  EXPECT_TRUE(answerer.Texts().last().startsWith("Saved 0 of 2 recordings")) << answerer.Texts().last().toStdString();
}

// The recording scan's wait window has Cancel: a scan held up by a disk that does not answer ends once
// the disk answers again, as stopped, with no message and no recordings listed.
TEST_F(MainWindowTest, TheRecordingScanStopsAtCancel) {
  FaultDisk disk(0, {}, {.loopDevice = false});
  if (!disk.ok()) GTEST_SKIP() << disk.skipReason();
  uint32_t heldLba = 0;
  {
    CXtvDrive drive;
    std::string error;
    FixtureDiskInfo info;
    FixtureOptions options;
    options.sizeGb = 0.3;
    ASSERT_TRUE(drive.CreateImageFile(disk.backingPath(), true));
    ASSERT_TRUE(WriteFixtureDisk(drive, options, &error, &info)) << error;
    heldLba = drive.volume.lbaFfat;  // read by the scan's probe, after the source is open
  }
  disk.setHeldSectors({heldLba});
  Open();
  // The drive scan's wait box comes first (on a busy machine long enough to be seen): Cancel is
  // pressed on the box that is open once the recording scan's read is held, never waited for inside
  // another box's loop.
  bool cancelShown = false, cancelled = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (cancelled || disk.heldReads() <= 0) return;
    if (CWaitDialog* d = FindOpenDialog<CWaitDialog>()) {
      cancelled = true;
      cancelShown = d->CancelButton()->isVisible();
      QTest::mouseClick(d->CancelButton(), Qt::LeftButton);
      disk.setHeldSectors({});
    }
  });
  poll.start(10);
  m_window->Start(disk.diskFile());
  ASSERT_TRUE(WaitUntil([&] { return cancelled && QApplication::activeModalWidget() == nullptr; }, 60000));
  poll.stop();
  QTest::qWait(200);  // a message the stop would wrongly show opens now
  EXPECT_TRUE(cancelShown);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(m_window->Grid().Rows(), 1);
  disk.setHeldSectors({});
}
