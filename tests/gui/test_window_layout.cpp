// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the window moves or hides things under the user: a click below the last row re-sorts the
// grid, the controls jump when a job starts, the Title and Description columns are out of sight,
// and a disabled Start button still offers to abort.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLayout>
#include <QScrollBar>

#include "FixtureImage.h"
#include "MainWindowFixture.h"
#include "WindowDriver.h"

namespace {

class WindowLayoutTest : public MainWindowTest {
 protected:
  void OpenWithImage() {
    WriteFixtureImage(m_dir.file("sample.xtv"), FixtureOptions());
    Open();
    StartWith(m_dir.file("sample.xtv"));
  }
  QStringList Column(int col) {
    QStringList texts;
    for (int r = 1; r < m_window->Grid().Rows(); ++r) texts << m_window->Grid().TextMatrix(r, col);
    return texts;
  }
};

TEST_F(WindowLayoutTest, AClickBelowTheLastRowSortsNothing) {
  ASSERT_NO_FATAL_FAILURE(OpenWithImage());
  const QStringList before = Column(0);
  const QHeaderView* header = Table()->horizontalHeader();
  const int lastRow = Table()->rowCount() - 1;
  const QRect last = Table()->visualRect(Table()->model()->index(lastRow, 0));
  ASSERT_LT(last.bottom() + 20, Table()->viewport()->height());
  for (int col : {0, 3, 5}) {
    const QPoint below(header->sectionViewportPosition(col) + 5, last.bottom() + 15);
    QTest::mouseClick(Table()->viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(Column(0), before) << col;
    QTest::mouseDClick(Table()->viewport(), Qt::LeftButton, {}, below);
    EXPECT_EQ(Column(0), before) << col;
  }
}

TEST_F(WindowLayoutTest, TheWholeRowIsInSightAtTheWindowsOwnSize) {
  ASSERT_NO_FATAL_FAILURE(OpenWithImage());
  const QHeaderView* header = Table()->horizontalHeader();
  const int width = Table()->viewport()->width();
  // The Title column ends inside the grid and Description is there beside it, without scrolling
  // (the scroll bar follows the columns once the view has laid itself out).
  EXPECT_TRUE(WaitUntil([&] { return Table()->horizontalScrollBar()->maximum() == 0; }, 5000))
      << Table()->horizontalScrollBar()->maximum();
  EXPECT_LE(header->sectionViewportPosition(6) + header->sectionSize(6), width);
  EXPECT_LT(header->sectionViewportPosition(7), width - 40);
  // A wider window gives the room to Description.
  const int description = header->sectionSize(7);
  m_window->resize(m_window->width() + 200, m_window->height());
  ASSERT_TRUE(WaitUntil([&] { return Table()->viewport()->width() > width + 150; }, 5000));
  EXPECT_GT(header->sectionSize(7), description + 150);
  EXPECT_TRUE(WaitUntil([&] { return Table()->horizontalScrollBar()->maximum() == 0; }, 5000));
  // Each column still holds its widest text.
  const QFontMetrics fm(Table()->font());
  for (int c = 1; c < 7; ++c)
    for (const QString& text : Column(c)) EXPECT_LE(fm.horizontalAdvance(text), header->sectionSize(c)) << c;
}

TEST_F(WindowLayoutTest, TheControlsStayPutDuringAJobAndTheIdleStartOffersNoAbort) {
  ASSERT_NO_FATAL_FAILURE(OpenWithImage());
  CBoxAnswerer answerer(ConfirmCopy);
  m_window->ChooseDestinationImage(m_dir.file("backup.xtv"));
  ASSERT_TRUE(StartButton()->isEnabled());
  m_window->layout()->activate();
  const QRect list = List("sourceList")->geometry(), refresh = m_window->findChild<QWidget*>("refresh")->geometry();
  QTest::mouseClick(StartButton(), Qt::LeftButton);
  ASSERT_EQ(StartButton()->text(), "Cancel");
  // Laid out at once, before the job can end: the same places as before.
  m_window->layout()->activate();
  EXPECT_EQ(List("sourceList")->geometry(), list);
  EXPECT_EQ(m_window->findChild<QWidget*>("refresh")->geometry(), refresh);
  ASSERT_TRUE(WaitForJobEnd());
  EXPECT_FALSE(StartButton()->isEnabled());
  EXPECT_NE(StartButton()->toolTip(), "Click to abort copy");
  EXPECT_NE(StartButton()->toolTip(), "Click to start copy");
}

}  // namespace
