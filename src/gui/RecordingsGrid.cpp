// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/RecordingsGrid.h"

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
#include <QTableWidget>

#include "app/Language.h"
#include "app/RunLog.h"
#include "gui/UiThread.h"
#include "uimodel/MessageBoxDialog.h"

// Shows recordings as grid rows, finds a row again by the directory name in column 0 and colours
// it by copy mark and copy state. The IRecordingView methods and Clear move to the UI thread
// themselves, while the other methods touch the grid directly and need a caller already there. An
// entry's view pointer ties it to the grid: while it is null, the entry counts as having no row.
const char kRecordingsFormat[] =
    "Directory   |Recorded                 |Duration    |Size MB     |Type          |Channel                |Title    "
    "                                          |Description                                   ";

RowColours RecordingRowColours(bool copyMark, uint32_t copyState) {
  // Without a mark the copy state is ignored and the row is black on grey.
  if (!copyMark) return {0x000000, 0x808080};
  switch (copyState) {
    // Blue is the high byte, so 0x800000 is dark blue, 0x008000 green and 0x000080 dark red.
    case CopyInProgress: return {0xFFFFFF, 0x800000};
    case CopyDone: return {0xFFFFFF, 0x008000};
    case CopyNotCopied: return {0xFFFFFF, 0x000080};
    default: return {0x000000, 0xFFFFFF};
  }
}

namespace {

// The grid's headings in the user's language, each column as wide as the English one's (wider when
// its heading needs it): in English the format string itself.
QString RecordingsFormat() {
  // TRANSLATORS: the recordings grid's column headings.
  static const char* const kHeadings[] = {
      QT_TRANSLATE_NOOP("CRecordingsGrid", "Directory"), QT_TRANSLATE_NOOP("CRecordingsGrid", "Recorded"),
      QT_TRANSLATE_NOOP("CRecordingsGrid", "Duration"),  QT_TRANSLATE_NOOP("CRecordingsGrid", "Size MB"),
      QT_TRANSLATE_NOOP("CRecordingsGrid", "Type"),      QT_TRANSLATE_NOOP("CRecordingsGrid", "Channel"),
      QT_TRANSLATE_NOOP("CRecordingsGrid", "Title"),     QT_TRANSLATE_NOOP("CRecordingsGrid", "Description")};
  const QStringList pieces = QString::fromLatin1(kRecordingsFormat).split('|');
  QStringList shown;
  for (int i = 0; i < pieces.size(); ++i) {
    const QString english = pieces[i].trimmed();
    QString heading = english;
    for (const char* h : kHeadings)
      if (english == QLatin1String(h)) heading = QCoreApplication::translate("CRecordingsGrid", h);
    shown << (heading == english ? pieces[i] : heading.leftJustified(std::max<int>(pieces[i].size(), heading.size() + 1)));
  }
  return shown.join('|');
}

}  // namespace

CRecordingsGrid::CRecordingsGrid(CMSFlexGrid& grid) : m_grid(grid) { m_grid.SetFormatString(RecordingsFormat()); }

void CRecordingsGrid::Clear() {
  RunOnUiThread([&] { m_grid.SetRows(1); });
}

// Returns 0 for no row, which is unambiguous because row 0 is the heading. The search runs from
// the bottom, so of two rows with the same name the newer one wins.
int CRecordingsGrid::FindGridRow(const RecordingEntry& entry) const {
  if (!entry.view) return 0;
  const QString name = QString::fromStdString(entry.directory).trimmed();
  for (int r = m_grid.Rows() - 1; r >= 1; --r) {
    // The cell holds " " + the space-padded 11-character name.
    if (m_grid.TextMatrix(r, 0).trimmed().compare(name, Qt::CaseInsensitive) == 0) return r;
  }
  return 0;
}

void CRecordingsGrid::ShowInGrid(RecordingEntry& entry) {
  int row = 0;
  if (entry.view) {
    row = FindGridRow(entry);
    if (row) LogPrintf("Duplicate row %lx\n", static_cast<unsigned long>(row));
  }
  entry.view = this;
  if (!row) {
    row = m_grid.Rows();
    m_grid.SetRows(row + 1);
  }
  auto cell = [](const std::string& text) { return QString::fromStdString(" " + text); };
  m_grid.SetTextMatrix(row, 0, cell(entry.directory));
  m_grid.SetTextMatrix(row, 1, cell(entry.recorded));
  m_grid.SetTextMatrix(row, 2, cell(entry.duration));
  m_grid.SetTextMatrix(row, 3, QString::fromStdString(entry.sizeText));
  m_grid.SetTextMatrix(row, 4, cell(Tr(entry.type.c_str())));
  m_grid.SetTextMatrix(row, 5, cell(entry.channel));
  m_grid.SetTextMatrix(row, 6, cell(entry.title));
  m_grid.SetTextMatrix(row, 7, cell(entry.description));
  Colour(entry);
}

const char* RecordingRowState(bool copyMark, uint32_t copyState) {
  if (!copyMark) return QT_TRANSLATE_NOOP("CRecordingsGrid", "Left out");
  switch (copyState) {
    case CopyInProgress: return QT_TRANSLATE_NOOP("CRecordingsGrid", "Copying");
    case CopyDone: return QT_TRANSLATE_NOOP("CRecordingsGrid", "Copied");
    case CopyNotCopied: return QT_TRANSLATE_NOOP("CRecordingsGrid", "Not copied");
    default: return QT_TRANSLATE_NOOP("CRecordingsGrid", "Marked for copy");
  }
}

void CRecordingsGrid::Colour(const RecordingEntry& entry) {
  const RowColours c = RecordingRowColours(entry.copyMark, entry.copyState);
  PaintRow(entry, c.text, c.background);
  // The mark and the state in words too, not by colour alone.
  if (const int row = FindGridRow(entry)) {
    m_grid.SetRowCheck(row, entry.copyMark);
    m_grid.SetRowDescription(row, QCoreApplication::translate("CRecordingsGrid",
                                                              RecordingRowState(entry.copyMark, entry.copyState)));
  }
}

void CRecordingsGrid::PaintRow(const RecordingEntry& entry, uint32_t text, uint32_t background) {
  const int row = FindGridRow(entry);
  if (!row) return;
  // Cell colours go to the current cell, so painting has to move the current row; it is put back
  // afterwards.
  const int remembered = m_grid.Row();
  m_grid.SetRow(row);
  for (int c = m_grid.Cols() - 1; c >= 0; --c) {
    m_grid.SetCol(c);
    m_grid.SetCellForeColor(text);
    m_grid.SetCellBackColor(background);
  }
  m_grid.SetRow(remembered);
}

void CRecordingsGrid::ScrollIntoView(const RecordingEntry& entry) {
  const int row = FindGridRow(entry);
  if (!row) return;
  QWidget* window = m_grid.Widget()->window();
  int top = m_grid.TopRow();
  // The direction is fixed once: with row 9 wanted and row 5 on top, the grid moves down one row
  // at a time until row 9 is visible.
  const int step = row > top ? 1 : -1;
  while (!m_grid.RowIsVisible(row)) {
    // A hidden or minimised window shows no row at all.
    if (!m_grid.Widget()->isVisible() || (window && window->isMinimized())) return;
    // The row already at the top and still not visible: the grid has no room for a whole row.
    if (top == row) return;
    m_grid.SetTopRow(top + step);
    const int moved = m_grid.TopRow();
    if (moved == top) return;  // the grid cannot scroll any further
    top = moved;
  }
}

void CRecordingsGrid::SetCopyMark(RecordingEntry& entry, bool mark) {
  entry.copyMark = mark;
  Colour(entry);
}

RecordingEntry* CRecordingsGrid::EntryOfRow(int row) const {
  // The heading row, a row outside the grid and a missing list give no entry.
  if (!m_list || row <= 0 || row >= m_grid.Rows()) return nullptr;
  return m_list->Find(m_grid.TextMatrix(row, 0).toStdString());
}

std::string CRecordingsGrid::RecordingInfoText(const RecordingEntry& entry) {
  // TRANSLATORS: when the recording was made, and how long it is.
  return entry.channel + ": " + entry.title + "\n\n" + entry.description + "\n\n" +
         Format(Tr("Recorded: %s  Duration: %s"), entry.recorded.c_str(), entry.duration.c_str());
}

void CRecordingsGrid::ShowRecordingInfo(const RecordingEntry& entry, IMessageBoxUi* ui) {
  CMessageBoxDialog box(RecordingInfoText(entry), "", Mb::Ok | Mb::IconInformation);
  box.DoModal(ui);
}

void CRecordingsGrid::ShowEntry(RecordingEntry& entry) {
  RunOnUiThread([&] { ShowInGrid(entry); });
}

void CRecordingsGrid::RemoveEntry(RecordingEntry& entry) {
  // The row stays as it is (a job's end keeps its colours in sight until the next choice); only
  // the entry forgets the grid. Emptying the grid is the window's own step.
  RunOnUiThread([&] { entry.view = nullptr; });
}

void CRecordingsGrid::SuspendRedraw() {
  RunOnUiThread([&] { m_grid.SetRedraw(false); });
}

void CRecordingsGrid::ResumeRedraw() {
  RunOnUiThread([&] { m_grid.SetRedraw(true); });
}

void CRecordingsGrid::RevealEntry(RecordingEntry& entry) {
  RunOnUiThread([&] { ScrollIntoView(entry); });
}
