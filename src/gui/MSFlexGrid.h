// SPDX-License-Identifier: GPL-3.0-or-later
// The recordings grid control: a thin layer over QTableWidget with the operations the window and
// the recordings grid rely on, in the grid's own terms. Row 0 is the heading row (the table's
// header); rows 1..Rows()-1 are the data rows. Colours are 0x00BBGGRR values; column widths are
// twips (1/1440 inch) converted with the screen's real DPI.
#pragma once

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QTableWidget>
#include <QString>
#include <cstdint>

class QTableWidget;
class QWidget;

class CMSFlexGrid : public QObject {
  Q_OBJECT
 public:
  explicit CMSFlexGrid(QWidget* parent = nullptr);
  ~CMSFlexGrid() override;  // deletes the table when no parent widget owns it

  // The stored format: headers separated by '|'; each header's length sets its column's width in
  // characters (the texts are shown trimmed). Leaves the heading row only.
  void SetFormatString(const QString& format);

  int Rows() const;
  void SetRows(int rows);  // a smaller value drops the last rows
  int Cols() const;
  int TopRow() const;
  void SetTopRow(int row);  // scrolls
  // The current cell: what the cell colour and picture operations act on. Setting it keeps the
  // user's selected block; its other end is RowSel.
  int Row() const;
  void SetRow(int row);
  void SetCol(int col);
  int RowSel() const;
  void SetHighLight(bool on);
  void SetRedraw(bool on);
  // The row under the mouse: 0 the heading row, -1 the empty area below the last row.
  int MouseRow() const { return m_mouseRow; }
  int MouseCol() const { return m_mouseCol; }
  void SetCellBackColor(uint32_t bgr);
  void SetCellForeColor(uint32_t bgr);
  void SetCellPicture(const QPixmap& picture);  // a null pixmap removes it
  void SetCellPictureAlignment(int alignment);  // 7: right, vertically centred; else left
  // Sorts the rows below the heading on the current column: 1 ascending, 2 descending. The
  // comparison is generic: numbers by value when both texts are numbers, else text.
  void Sort(int code);
  void SetColWidth(int col, int twips);
  // Every column but the last as wide as its widest text (at most maxPixels); the last one takes
  // the rest of the width, so that the whole row is in sight without scrolling where it fits.
  void FitColumns(int maxPixels);
  QString TextMatrix(int row, int col) const;
  void SetTextMatrix(int row, int col, const QString& text);
  bool RowIsVisible(int row) const;
  // A row's check box in column 0 (the copy mark, which a screen reader reads as the cell's
  // state), and words for the row's state that every cell of it gives as its description.
  void SetRowCheck(int row, bool checked);
  void SetRowDescription(int row, const QString& text);

  QTableWidget* Widget() const { return m_table; }
  // Horizontal pixels per inch of the screen the grid is on.
  int PixelsPerInchX() const;

 signals:
  void DblClick();
  void MouseUp();
  // The user ticked or cleared a row's check box (by mouse; SetRowCheck does not signal).
  void RowCheckToggled(int row, bool checked);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void TrackMouse(QObject* watched, const QPoint& pos);
  friend class CFlexHeader;
  QPointer<QTableWidget> m_table;
  int m_col = 0;
  int m_mouseRow = 0, m_mouseCol = 0;
  bool m_highlight = true;
  bool m_settingCheck = false;
};

// 0x00BBGGRR as a colour.
QColor ColorFromBgr(uint32_t bgr);
