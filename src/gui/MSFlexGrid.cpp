// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/MSFlexGrid.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMap>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>

// Wraps a QTableWidget so that callers count the heading as row 0 and the data rows from 1, while
// the table counts its data rows from 0; row numbers shift by one wherever the two meet. Cell
// colours and pictures go to a current cell, the selection model's current row with m_col, so
// SetRow and SetCol come first; with row 0 current, pictures go to the heading. Mouse events on
// the table's two viewports pass an event filter that notes the row and column before a signal
// goes out, so a slot can ask for them.
QColor ColorFromBgr(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// The heading row: the section texts and, per section, a picture drawn at its left or right edge.
class CFlexHeader : public QHeaderView {
 public:
  explicit CFlexHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}
  struct Picture {
    QPixmap pixmap;
    int alignment = 0;
  };
  // Keyed by logical section. Setting an alignment first creates an entry with a null pixmap,
  // which paintSection skips.
  QMap<int, Picture> pictures;

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int section) const override {
    painter->save();
    QHeaderView::paintSection(painter, rect, section);
    painter->restore();
    auto it = pictures.find(section);
    if (it == pictures.end() || it->pixmap.isNull()) return;
    // The size is in logical pixels: a 20 pixel pixmap with a device ratio of 2 counts as 10, so
    // it is centred correctly on a dense screen.
    const QSize size = it->pixmap.deviceIndependentSize().toSize();
    const int y = rect.top() + (rect.height() - size.height()) / 2;
    // For a section from 0 to 99 and a picture 10 wide, the right-hand case gives 99 - 10 - 3 =
    // 86, and the picture covers 86 to 95.
    const int x = it->alignment == 7 ? rect.right() - size.width() - 3 : rect.left() + 3;
    painter->drawPixmap(QPoint(x, y), it->pixmap);
  }
};

namespace {
// Generic comparison: by value when both texts are numbers, else by text, case-insensitively.
class CFlexItem : public QTableWidgetItem {
 public:
  using QTableWidgetItem::QTableWidgetItem;
  // By value "9" sorts before "10", where a text comparison would turn them round. If either text
  // is not a number, an empty one included, both are compared as text.
  bool operator<(const QTableWidgetItem& other) const override {
    const QString a = text().trimmed(), b = other.text().trimmed();
    bool na = false, nb = false;
    const double x = a.toDouble(&na), y = b.toDouble(&nb);
    if (na && nb) return x < y;
    return a.compare(b, Qt::CaseInsensitive) < 0;
  }
  // The table makes new cells by cloning its prototype; without this override they would be plain
  // items and lose the numeric comparison.
  QTableWidgetItem* clone() const override { return new CFlexItem(*this); }
};

// The check state SetRowCheck gave a cell last.
constexpr int kCheckSetRole = Qt::UserRole + 7;

// The cast holds because the constructor installs a CFlexHeader before anything else uses the
// header.
CFlexHeader* HeaderOf(QTableWidget* table) { return static_cast<CFlexHeader*>(table->horizontalHeader()); }
}  // namespace

CMSFlexGrid::CMSFlexGrid(QWidget* parent) : QObject(parent), m_table(new QTableWidget(parent)) {
  // This comes before the other header calls and the event filter below, which would otherwise
  // apply to the table's first header and be lost with it.
  m_table->setHorizontalHeader(new CFlexHeader(m_table));
  // A header made by hand is not clickable by default, unlike the one QTableWidget makes for
  // itself.
  m_table->horizontalHeader()->setSectionsClickable(true);
  m_table->horizontalHeader()->setHighlightSections(false);
  m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_table->verticalHeader()->hide();
  m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::ContiguousSelection);
  // With scrolling per item the scroll bar's value is a row index, which TopRow and SetTopRow
  // depend on.
  m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_table->setWordWrap(false);
  m_table->setTabKeyNavigation(false);
  m_table->setItemPrototype(new CFlexItem);
  // Mouse events arrive at the viewports, not at the table or the header, so the filter has to sit
  // on both.
  m_table->viewport()->installEventFilter(this);
  m_table->horizontalHeader()->viewport()->installEventFilter(this);
  // Any change of a cell comes here; only a box whose state now differs from the one last set is the user's.
  connect(m_table, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (m_settingCheck || item->column() != 0 || !item->data(Qt::CheckStateRole).isValid()) return;
    const bool checked = item->checkState() == Qt::Checked;
    // A new text or colour in a ticked cell also arrives here, but both states are then true and
    // nothing is signalled.
    if (item->data(kCheckSetRole).toBool() == checked) return;
    // This raises itemChanged again from inside the handler; the nested call finds the two states
    // equal and returns, so the signal goes out once.
    item->setData(kCheckSetRole, checked);
    emit RowCheckToggled(item->row() + 1, checked);
  });
}

CMSFlexGrid::~CMSFlexGrid() {
  // m_table is a QPointer, so it is already null if a parent widget has deleted the table.
  if (m_table && !m_table->parent()) delete m_table.data();
}

void CMSFlexGrid::SetFormatString(const QString& format) {
  const QStringList headers = format.split('|');
  m_table->setRowCount(0);
  m_table->setColumnCount(int(headers.size()));
  // Widths in characters of the digits and capitals the cells mostly hold, plus the cell margins.
  const QFontMetrics fm = m_table->fontMetrics();
  const int charWidth = qMax(fm.averageCharWidth(), fm.horizontalAdvance('0'));
  for (int c = 0; c < headers.size(); ++c) {
    m_table->setHorizontalHeaderItem(c, new CFlexItem(headers[c].trimmed()));
    // The width comes from the untrimmed text, so trailing spaces widen a column: 12 characters at
    // 7 pixels give 12 * 7 + 8 = 92.
    m_table->setColumnWidth(c, int(headers[c].size()) * charWidth + 8);
  }
}

int CMSFlexGrid::Rows() const { return m_table->rowCount() + 1; }

void CMSFlexGrid::SetRows(int rows) {
  const int old = m_table->rowCount();
  m_table->setRowCount(qMax(0, rows - 1));
  // Items are made for the added rows alone; the rows that stay keep their texts and marks.
  for (int r = old; r < m_table->rowCount(); ++r)
    for (int c = 0; c < m_table->columnCount(); ++c) m_table->setItem(r, c, new CFlexItem);
}

int CMSFlexGrid::Cols() const { return m_table->columnCount(); }

int CMSFlexGrid::TopRow() const {
  if (m_table->rowCount() == 0) return 1;
  return m_table->verticalScrollBar()->value() + 1;
}

void CMSFlexGrid::SetTopRow(int row) { m_table->verticalScrollBar()->setValue(qMax(0, row - 1)); }

int CMSFlexGrid::Row() const {
  const QModelIndex current = m_table->selectionModel()->currentIndex();
  return current.isValid() ? current.row() + 1 : 0;
}

void CMSFlexGrid::SetRow(int row) {
  if (row <= 0 || row >= Rows()) {
    // NoUpdate changes the current index without touching the selected block. An invalid index
    // makes Row return 0, which selects the heading for the picture calls.
    m_table->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    return;
  }
  // m_col may lie beyond the last column after the format has changed, so it is limited here; the
  // stored value stays as it was.
  const QModelIndex index = m_table->model()->index(row - 1, qBound(0, m_col, Cols() - 1));
  m_table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
}

void CMSFlexGrid::SetCol(int col) {
  m_col = col;
  const int row = Row();
  if (row > 0) SetRow(row);
}

// With rows 3 to 6 selected, the result is 6 when row 3 is current and 3 when row 6 is. If the
// current row is at neither end, or nothing is selected, it is the current row itself.
int CMSFlexGrid::RowSel() const {
  const int row = Row();
  const QList<QTableWidgetSelectionRange> ranges = m_table->selectedRanges();
  if (ranges.isEmpty() || row == 0) return row;
  const QTableWidgetSelectionRange& r = ranges.first();
  // The end of the block that is not the current row.
  if (row - 1 == r.topRow()) return r.bottomRow() + 1;
  if (row - 1 == r.bottomRow()) return r.topRow() + 1;
  return row;
}

void CMSFlexGrid::SetHighLight(bool on) {
  m_highlight = on;
  if (on) {
    m_table->setSelectionMode(QAbstractItemView::ContiguousSelection);
  } else {
    // Changing the mode does not deselect anything, so the block is cleared first. The current row
    // survives this.
    m_table->clearSelection();
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
  }
}

void CMSFlexGrid::SetRedraw(bool on) {
  m_table->setUpdatesEnabled(on);
  if (on) m_table->viewport()->update();
}

// Takes grid rows and gives null for the heading or a cell out of range. An empty cell gets its
// item here, so a caller can set properties on it at once.
static QTableWidgetItem* CurrentItem(QTableWidget* table, int row, int col) {
  if (row <= 0 || row > table->rowCount() || col < 0 || col >= table->columnCount()) return nullptr;
  QTableWidgetItem* item = table->item(row - 1, col);
  if (!item) {
    item = new CFlexItem;
    table->setItem(row - 1, col, item);
  }
  return item;
}

void CMSFlexGrid::SetCellBackColor(uint32_t bgr) {
  if (QTableWidgetItem* item = CurrentItem(m_table, Row(), m_col)) item->setBackground(ColorFromBgr(bgr));
}

void CMSFlexGrid::SetCellForeColor(uint32_t bgr) {
  if (QTableWidgetItem* item = CurrentItem(m_table, Row(), m_col)) item->setForeground(ColorFromBgr(bgr));
}

void CMSFlexGrid::SetCellPicture(const QPixmap& picture) {
  if (Row() == 0) {
    auto& p = HeaderOf(m_table)->pictures[m_col];
    p.pixmap = picture;
    // The header does not know of the picture map and would not repaint by itself.
    m_table->horizontalHeader()->viewport()->update();
    return;
  }
  if (QTableWidgetItem* item = CurrentItem(m_table, Row(), m_col)) item->setIcon(QIcon(picture));
}

// Nothing is repainted here, so the alignment is set before the picture. For a data cell the call
// has no effect.
void CMSFlexGrid::SetCellPictureAlignment(int alignment) {
  if (Row() == 0) HeaderOf(m_table)->pictures[m_col].alignment = alignment;
}

void CMSFlexGrid::Sort(int code) {
  const int col = qBound(0, m_col, Cols() - 1);
  m_table->sortItems(col, code == 2 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

int CMSFlexGrid::PixelsPerInchX() const {
  const int dpi = m_table->logicalDpiX();
  return dpi > 0 ? dpi : 96;
}

void CMSFlexGrid::SetColWidth(int col, int twips) {
  if (col < 0 || col >= Cols()) return;
  // Adding 1439 rounds up to a whole pixel: at 96 DPI, 100 twips are 6.67 pixels and become 7,
  // while 1440 twips stay 96.
  m_table->setColumnWidth(col, (twips * PixelsPerInchX() + 1439) / 1440);
}

void CMSFlexGrid::FitColumns(int maxPixels) {
  QHeaderView* header = m_table->horizontalHeader();
  const QFontMetrics data(m_table->font()), heading(header->font());
  const int check = m_table->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, m_table) + 8;
  for (int c = 0; c + 1 < Cols(); ++c) {
    // The heading's text, its sort arrow, and each cell's text with its margins (and the mark's box).
    int widest = heading.horizontalAdvance(TextMatrix(0, c)) + 24;
    for (int r = 1; r < Rows(); ++r) {
      QTableWidgetItem* item = m_table->item(r - 1, c);
      if (!item) continue;
      int width = data.horizontalAdvance(item->text()) + 12;
      if (item->data(Qt::CheckStateRole).isValid()) width += check;
      widest = qMax(widest, width);
    }
    m_table->setColumnWidth(c, qMin(widest, maxPixels));
  }
  // The last column takes what the others leave (and follows the grid's width from here on).
  int used = 0;
  // The widths are read back from the table, since the header may have held a column to its own
  // limits.
  for (int c = 0; c + 1 < Cols(); ++c) used += m_table->columnWidth(c);
  const int last = Cols() - 1;
  if (last >= 0)
    m_table->setColumnWidth(last, qMax(heading.horizontalAdvance(TextMatrix(0, last)) + 24,
                                       m_table->viewport()->width() - used));
  header->setStretchLastSection(true);
}

QString CMSFlexGrid::TextMatrix(int row, int col) const {
  if (col < 0 || col >= Cols()) return {};
  if (row == 0) {
    QTableWidgetItem* item = m_table->horizontalHeaderItem(col);
    return item ? item->text() : QString();
  }
  if (row < 0 || row > m_table->rowCount()) return {};
  QTableWidgetItem* item = m_table->item(row - 1, col);
  return item ? item->text() : QString();
}

void CMSFlexGrid::SetTextMatrix(int row, int col, const QString& text) {
  if (col < 0 || col >= Cols()) return;
  if (row == 0) {
    m_table->setHorizontalHeaderItem(col, new CFlexItem(text));
    return;
  }
  if (QTableWidgetItem* item = CurrentItem(m_table, row, col)) item->setText(text);
}

void CMSFlexGrid::SetRowCheck(int row, bool checked) {
  QTableWidgetItem* item = CurrentItem(m_table, row, 0);
  if (!item) return;
  // Between the two calls below the stored state and the box can differ, which the itemChanged
  // handler would take for a click by the user; the flag keeps it out.
  m_settingCheck = true;
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setData(kCheckSetRole, checked);
  item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
  m_settingCheck = false;
}

void CMSFlexGrid::SetRowDescription(int row, const QString& text) {
  for (int c = 0; c < Cols(); ++c)
    if (QTableWidgetItem* item = CurrentItem(m_table, row, c)) item->setData(Qt::AccessibleDescriptionRole, text);
}

bool CMSFlexGrid::RowIsVisible(int row) const {
  if (row <= 0 || row > m_table->rowCount() || !m_table->isVisible()) return false;
  const int top = m_table->rowViewportPosition(row - 1);
  const int height = m_table->rowHeight(row - 1);
  // A row cut off at either edge does not count: in a viewport 200 high, a row of 20 at 180 is
  // visible and one at 185 is not.
  return top >= 0 && top + height <= m_table->viewport()->height();
}

void CMSFlexGrid::TrackMouse(QObject* watched, const QPoint& pos) {
  if (watched == m_table->horizontalHeader()->viewport()) {
    m_mouseRow = 0;
    // Past the last section logicalIndexAt gives -1, which becomes column 0.
    m_mouseCol = qMax(0, m_table->horizontalHeader()->logicalIndexAt(pos));
  } else {
    const int r = m_table->rowAt(pos.y());
    // Below the last row is no row at all, and never the heading row.
    m_mouseRow = r < 0 ? -1 : r + 1;
    m_mouseCol = qMax(0, m_table->columnAt(pos.x()));
  }
}

bool CMSFlexGrid::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
      TrackMouse(watched, static_cast<QMouseEvent*>(event)->position().toPoint());
      break;
    case QEvent::MouseButtonDblClick:
      // Qt sends press, release, double click and a second release, so a MouseUp follows each
      // DblClick.
      TrackMouse(watched, static_cast<QMouseEvent*>(event)->position().toPoint());
      emit DblClick();
      break;
    case QEvent::MouseButtonRelease:
      TrackMouse(watched, static_cast<QMouseEvent*>(event)->position().toPoint());
      emit MouseUp();
      break;
    default:
      break;
  }
  // The base class returns false, so the table still handles the event itself.
  return QObject::eventFilter(watched, event);
}
