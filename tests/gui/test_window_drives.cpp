// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the user cannot tell the disks apart, is asked to prepare disks nobody chose (and could
// say Yes to the wrong one), a source that cannot be opened stays selected with nothing behind it,
// or a stray arrow key on a drive list opens another disk.
#include <gtest/gtest.h>

#include <QAbstractItemView>

#include "FixtureImage.h"
#include "MainWindowFixture.h"
#include "WindowDriver.h"
#include "xtvfs/XtvDrive.h"

namespace {

class WindowDrivesTest : public MainWindowTest {};

// A blank disk (not even a partition table) is listed by its path and size; the offer to prepare
// it comes only when it is chosen, names it as the list does, and No (the default) leaves it alone.
TEST_F(WindowDrivesTest, ABlankDiskIsOfferedForPreparingOnlyWhenChosen) {
  LoopDevice blank(512ull << 20);
  if (!blank.ok()) GTEST_SKIP() << blank.skipReason();
  FlushDeviceAtEnd flushAtEnd{blank.devicePath()};
  WriteFixtureImage(m_dir.file("sample.xtv"), FixtureOptions());
  const uint64_t before = HashFile(blank.devicePath());
  Open(Options({blank.devicePath()}));
  int answer = 0;  // the box's default
  CBoxAnswerer answerer([&](const QString& text) { return text.startsWith("Detected uninitalised drive") ? answer : 0; });
  StartWith(m_dir.file("sample.xtv"));
  // The scan asked nothing.
  EXPECT_FALSE(answerer.Saw("Detected uninitalised drive"));
  const std::string description = blank.devicePath() + ", loop device of " + blank.backingPath() + ", 537 MB";
  ASSERT_EQ(List("destinationList")->itemText(2).toStdString(), "Drive 0: " + description + " - Blank, can be prepared");

  ASSERT_TRUE(ChooseItemByData(List("destinationList"), 0));
  ASSERT_TRUE(answerer.Saw("Detected uninitalised drive"));
  // Named as the list names it (the number is the system's, which this test's list does not follow).
  const std::string question = answerer.Texts().last().toStdString();
  EXPECT_EQ(question.rfind("Detected uninitalised drive ", 0), 0u) << question;
  EXPECT_NE(question.find(": " + description + ".\n\nWould you like Zarmo to initalise this disk for use?"),
            std::string::npos)
      << question;
  // No: nothing chosen, nothing reported as an error, nothing written.
  EXPECT_EQ(answerer.Texts().size(), 1);
  EXPECT_EQ(List("destinationList")->currentIndex(), 0);
  EXPECT_EQ(m_window->Session().Destination(), nullptr);
  EXPECT_EQ(HashFile(blank.devicePath()), before);

  // Yes: the disk is the destination; it is written only by the job.
  answer = IdYes;
  ASSERT_TRUE(ChooseItemByData(List("destinationList"), 0));
  ASSERT_NE(m_window->Session().Destination(), nullptr);
  EXPECT_TRUE(m_window->Session().Destination()->probe.initialisePending);
  EXPECT_TRUE(StartButton()->isEnabled()) << Status()->text().toStdString();
  EXPECT_EQ(HashFile(blank.devicePath()), before);
}

// An image another job holds cannot be the source: the box says who holds it, and the lists are
// scanned again so that "XTV backup image: ..." does not stay selected with nothing behind it.
TEST_F(WindowDrivesTest, ASourceThatCannotBeOpenedSaysWhyAndIsNotLeftSelected) {
  WriteFixtureImage(m_dir.file("sample.xtv"), FixtureOptions());
  CXtvDrive other;
  ASSERT_TRUE(other.OpenDiskFile(m_dir.file("sample.xtv"), AccessRead | AccessWrite));
  ASSERT_TRUE(other.Hold(HoldMode::Exclusive));
  Open();
  CBoxAnswerer answerer(nullptr);
  m_window->Start();
  ASSERT_TRUE(WaitUntil([&] { return List("sourceList")->count() == 3; }));
  // Chosen as the start argument chooses it: the list shows it as the source at once.
  m_window->ChooseSourceImage(m_dir.file("sample.xtv"));
  ASSERT_TRUE(WaitUntil([&] { return answerer.Saw("The source "); }));
  const QString text = answerer.Texts().last();
  EXPECT_TRUE(text.startsWith("The source " + QString::fromStdString(m_dir.file("sample.xtv")) +
                              " could not be opened: it is in use by "))
      << text.toStdString();
  EXPECT_TRUE(WaitUntil([&] { return List("sourceList")->itemText(1) == "XTV backup image file"; }));
  EXPECT_EQ(List("sourceList")->currentIndex(), 0);
  EXPECT_EQ(m_window->Session().Source(), nullptr);
}

// Arrow keys on a closed drive list open it instead of switching the source; the choice waits for
// Enter (or a click), and Escape leaves everything as it was.
TEST_F(WindowDrivesTest, ArrowKeysOpenTheListInsteadOfSwitchingTheSource) {
  WriteFixtureImage(m_dir.file("sample.xtv"), FixtureOptions());
  Open();
  CBoxAnswerer answerer(nullptr);
  StartWith(m_dir.file("sample.xtv"));
  QComboBox* sources = List("sourceList");
  ASSERT_EQ(sources->currentIndex(), 1);
  QApplication::setActiveWindow(m_window.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
  sources->setFocus();
  for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) {
    SCOPED_TRACE(key);
    QTest::keyClick(sources, key);
    ASSERT_TRUE(WaitUntil([&] { return sources->view()->isVisible(); }));
    EXPECT_EQ(sources->currentIndex(), 1);
    EXPECT_NE(m_window->Session().Source(), nullptr);  // still the image, nothing else opened
    QTest::keyClick(sources->view(), Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return !sources->view()->isVisible(); }));
    EXPECT_EQ(sources->currentIndex(), 1);
    EXPECT_EQ(m_window->Grid().Rows(), 7);
  }
  // In the open list, Down then Enter chooses: the help item, whose text then shows.
  QTest::keyClick(sources, Qt::Key_Down);
  ASSERT_TRUE(WaitUntil([&] { return sources->view()->isVisible(); }));
  QTest::keyClick(sources->view(), Qt::Key_Down);
  QTest::keyClick(sources->view(), Qt::Key_Return);
  EXPECT_TRUE(WaitUntil([&] { return answerer.Saw("Please check your source disk"); }));
}

}  // namespace
