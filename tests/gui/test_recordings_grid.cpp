// SPDX-License-Identifier: GPL-3.0-or-later
// The grid control and the recordings grid: rows found by name after sorting, the colours of
// marks and copy states, sorting that keeps the heading, widths in twips, and a reveal that
// cannot hang when no row can be seen.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <atomic>
#include <thread>

#include "GuiTestUtil.h"
#include "gui/MSFlexGrid.h"
#include "gui/RecordingsGrid.h"

namespace {
QColor Background(CMSFlexGrid& grid, int row, int col) { return grid.Widget()->item(row - 1, col)->background().color(); }
QColor Foreground(CMSFlexGrid& grid, int row, int col) { return grid.Widget()->item(row - 1, col)->foreground().color(); }

void Fill(CRecordingList& list, int n) {
  for (int i = 0; i < n; ++i) {
    RecordingEntry& e = list.Append();
    char name[32];
    snprintf(name, sizeof name, "%08X   ", 0x100 + i);
    e.directory = name;
    snprintf(name, sizeof name, "2009/03/%02d 20:00", 20 - i);
    e.recorded = name;
    e.duration = "00:30.00";
    e.sizeText = QString::number(10.5 * (i + 1), 'f', 2).toStdString();
    e.type = "SD";
    e.channel = "Channel " + std::to_string(i);
    e.title = "Title " + std::to_string(i);
    e.description = "About " + std::to_string(i);
    e.videoClusterCount = 3;
  }
}
}  // namespace

TEST(MSFlexGrid, RowsSortAndCells) {
  CMSFlexGrid grid;
  grid.SetFormatString("A  |Number ");
  EXPECT_EQ(grid.Rows(), 1);
  EXPECT_EQ(grid.Cols(), 2);
  EXPECT_EQ(grid.TextMatrix(0, 1), "Number");
  grid.SetRows(5);
  const char* texts[] = {"b", "10", "C", "9"};
  for (int r = 1; r <= 4; ++r) {
    grid.SetTextMatrix(r, 0, texts[r - 1]);
    grid.SetTextMatrix(r, 1, QString::number(r * 5 % 7));  // 5 3 1 6
  }
  grid.SetRow(0);
  grid.SetCol(1);
  grid.Sort(1);
  QStringList numbers;
  for (int r = 1; r < grid.Rows(); ++r) numbers << grid.TextMatrix(r, 1);
  EXPECT_EQ(numbers, QStringList({"1", "3", "5", "6"}));
  grid.Sort(2);
  numbers.clear();
  for (int r = 1; r < grid.Rows(); ++r) numbers << grid.TextMatrix(r, 1);
  EXPECT_EQ(numbers, QStringList({"6", "5", "3", "1"}));
  EXPECT_EQ(grid.TextMatrix(0, 1), "Number");  // the heading stays
  // Generic comparison: numbers by value, texts without regard to case.
  grid.SetCol(0);
  grid.Sort(1);
  QStringList names;
  for (int r = 1; r < grid.Rows(); ++r) names << grid.TextMatrix(r, 0);
  EXPECT_EQ(names, QStringList({"9", "10", "b", "C"}));

  grid.SetRow(2);
  grid.SetCol(1);
  grid.SetCellBackColor(0x000080);  // 0x00BBGGRR: maroon
  grid.SetCellForeColor(0xFFFFFF);
  EXPECT_EQ(Background(grid, 2, 1), QColor(0x80, 0, 0));
  EXPECT_EQ(Foreground(grid, 2, 1), QColor(Qt::white));
  grid.SetRows(2);
  EXPECT_EQ(grid.Rows(), 2);
  EXPECT_EQ(grid.TextMatrix(1, 0), "9");
  grid.SetRows(1);
  EXPECT_EQ(grid.Widget()->rowCount(), 0);
}

TEST(MSFlexGrid, WidthsInTwipsAndSelection) {
  CMSFlexGrid grid;
  grid.SetFormatString("A|B");
  grid.SetColWidth(1, 1440);  // one inch
  EXPECT_EQ(grid.Widget()->columnWidth(1), grid.PixelsPerInchX());
  grid.SetRows(6);
  grid.Widget()->resize(300, 300);
  grid.Widget()->show();
  // A block selected from row 4 up to row 2: Row is where the selection ended, RowSel the other end.
  QTableWidget* t = grid.Widget();
  QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(t->model()->index(3, 0)).center());
  QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::ShiftModifier, t->visualRect(t->model()->index(1, 0)).center());
  EXPECT_EQ(grid.Row(), 2);
  EXPECT_EQ(grid.RowSel(), 4);
  EXPECT_EQ(grid.MouseRow(), 2);
  // A click on a heading: row 0 under the mouse.
  QHeaderView* header = t->horizontalHeader();
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionViewportPosition(1) + 3, 5));
  EXPECT_EQ(grid.MouseRow(), 0);
  EXPECT_EQ(grid.MouseCol(), 1);
  // Colouring another cell keeps the user's block.
  grid.SetRow(5);
  grid.SetCellBackColor(0x808080);
  grid.SetRow(2);
  EXPECT_EQ(grid.RowSel(), 4);
}

TEST(RecordingsGrid, RowsTextsAndColours) {
  CMSFlexGrid flex;
  CRecordingsGrid grid(flex);
  CRecordingList list;
  Fill(list, 3);
  grid.SetList(&list);
  for (size_t i = 0; i < list.Size(); ++i) grid.ShowInGrid(list[i]);
  ASSERT_EQ(flex.Rows(), 4);
  QStringList headers;
  for (int c = 0; c < flex.Cols(); ++c) headers << flex.TextMatrix(0, c);
  EXPECT_EQ(headers, QStringList({"Directory", "Recorded", "Duration", "Size MB", "Type", "Channel", "Title",
                                  "Description"}));
  EXPECT_EQ(flex.TextMatrix(1, 0), " 00000100   ");
  EXPECT_EQ(flex.TextMatrix(1, 1), " 2009/03/20 20:00");
  EXPECT_EQ(flex.TextMatrix(1, 3), "10.50");  // no leading space in the size column
  EXPECT_EQ(flex.TextMatrix(1, 5), " Channel 0");
  EXPECT_EQ(Background(flex, 1, 7), QColor(Qt::white));

  // A second showing of the same directory refreshes its row.
  list[1].title = "Renamed";
  grid.ShowInGrid(list[1]);
  EXPECT_EQ(flex.Rows(), 4);
  EXPECT_EQ(flex.TextMatrix(2, 6), " Renamed");

  // Sorted by recorded date, then marked: the right row changes colour.
  flex.SetRow(0);
  flex.SetCol(1);
  flex.Sort(1);
  EXPECT_EQ(flex.TextMatrix(1, 0).trimmed(), "00000102");
  grid.SetCopyMark(list[2], false);
  EXPECT_EQ(grid.FindGridRow(list[2]), 1);
  EXPECT_EQ(Background(flex, 1, 0), QColor(0x80, 0x80, 0x80));
  EXPECT_EQ(Foreground(flex, 1, 0), QColor(Qt::black));
  EXPECT_EQ(Background(flex, 3, 0), QColor(Qt::white));
  EXPECT_EQ(grid.EntryOfRow(3), &list[0]);

  // Copy states from a worker thread: an omitted recording stays grey.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    SetCopyState(list[0], CopyInProgress);
    SetCopyState(list[1], CopyNotCopied);
    SetCopyState(list[2], CopyDone);
    done = true;
  });
  WaitUntil([&] { return done.load(); });  // the UI thread serves the worker's calls meanwhile
  worker.join();
  EXPECT_EQ(Background(flex, 3, 0), QColor(0, 0, 0x80));  // navy: being copied
  EXPECT_EQ(Foreground(flex, 3, 0), QColor(Qt::white));
  EXPECT_EQ(Background(flex, 2, 4), QColor(0x80, 0, 0));  // maroon: not copied
  EXPECT_EQ(Background(flex, 1, 4), QColor(0x80, 0x80, 0x80));
  SetCopyState(list[0], CopyDone);
  EXPECT_EQ(Background(flex, 3, 6), QColor(0, 0x80, 0));  // green: copied
  EXPECT_EQ(CRecordingsGrid::RecordingInfoText(list[0]),
            "Channel 0: Title 0\n\nAbout 0\n\nRecorded: 2009/03/20 20:00  Duration: 00:30.00");
}

TEST(RecordingsGrid, ScrollIntoViewReachesTheRowAndStopsWhenNoneCanShow) {
  CMSFlexGrid flex;
  CRecordingsGrid grid(flex);
  CRecordingList list;
  Fill(list, 60);
  grid.SetList(&list);
  for (size_t i = 0; i < list.Size(); ++i) grid.ShowInGrid(list[i]);
  flex.Widget()->resize(400, 200);
  flex.Widget()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(flex.Widget()));
  EXPECT_FALSE(flex.RowIsVisible(50));
  grid.ScrollIntoView(list[49]);
  EXPECT_TRUE(flex.RowIsVisible(50));
  grid.ScrollIntoView(list[0]);
  EXPECT_TRUE(flex.RowIsVisible(1));
  EXPECT_EQ(flex.TopRow(), 1);
  // A grid too small for any row: the reveal gives up instead of scrolling for ever.
  flex.Widget()->resize(400, flex.Widget()->horizontalHeader()->height() + 4);
  QTest::qWait(20);
  grid.ScrollIntoView(list[59]);
  EXPECT_FALSE(flex.RowIsVisible(60));
  flex.Widget()->hide();
  grid.ScrollIntoView(list[30]);  // hidden: returns at once
}
