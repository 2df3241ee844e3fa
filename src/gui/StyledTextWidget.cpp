// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/StyledTextWidget.h"

#include "gui/HelpLauncher.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QTextBoundaryFinder>

#include <algorithm>

// Parses markup into operations, lays them out as positioned pieces, paints them and turns mouse
// and key input into link activation. CurrentLayout caches the result of LayoutFor by width, and
// painting, hit testing and the link queries read that same cache. Changes to text, fonts, margins
// or text colour must go through Invalidate, which marks the cache stale. Mouse, keyboard and
// accessibility all end in Activate, which emits linkActivated and then runs a command or opens
// the address.
CStyledText::CStyledText(QWidget* parent) : QWidget(parent) {
  InstallStyledTextAccessibility();
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void CStyledText::SetText(const QString& markup) {
  m_markup = markup;
  m_doc = ParseStyledText(markup.toStdString());
  // Link numbers index the list of the document just parsed, so numbers kept from the old one must
  // be dropped.
  m_focusLink = -1;
  m_pressedLink = -1;
  // The widget is a Tab stop only while it has links to reach.
  setFocusPolicy(m_doc.links.empty() ? Qt::NoFocus : Qt::TabFocus);
  // A screen reader reads the words themselves as the widget's name.
  setAccessibleName(PlainText());
  unsetCursor();
  Invalidate();
  repaint();
}

QString CStyledText::PlainText() const { return QString::fromStdString(StyledPlainText(m_doc)); }

void CStyledText::SetMargins(int left, int right) {
  m_leftMargin = std::max(0, left);
  m_rightMargin = std::max(0, right);
  Invalidate();
}

void CStyledText::SetOwnFont(const QFont& font) {
  m_ownFont = font;
  Invalidate();
}

void CStyledText::SetBackgroundColor(const QColor& color) {
  m_background = color;
  update();
}

void CStyledText::SetTextColor(const QColor& color) {
  m_textColor = color;
  // Text colours are stored in the laid out pieces, so a repaint alone would show the old one; the
  // background is read at paint time and needs no new layout.
  Invalidate();
}

QColor CStyledText::BackgroundColor() const { return m_background.value_or(palette().color(QPalette::Base)); }

void CStyledText::RegisterCommand(const QString& name, std::function<void()> command) {
  // Activate looks names up in upper case too. Registering a name again replaces its command.
  m_commands.insert(name.toUpper(), std::move(command));
}

void CStyledText::Invalidate() {
  // No widget has width -1, so the next CurrentLayout call must lay out again.
  m_layout.width = -1;
  updateGeometry();
  update();
}

QFont CStyledText::BaseFont() const { return m_ownFont.value_or(font()); }

QFont CStyledText::FontOf(const StyledStyle& style) const {
  QFont base = BaseFont();
  QFont f = base;
  f.setBold(style.bold);
  f.setItalic(style.italic);
  f.setUnderline(style.underline);
  f.setStrikeOut(style.strike);
  // QFontInfo gives a pixel size even for a font set in points, where QFont::pixelSize() is -1.
  // The floor keeps the size valid: 12 with a delta of -14 gives 1.
  if (style.sizeDelta) f.setPixelSize(std::max(1, QFontInfo(base).pixelSize() + style.sizeDelta));
  if (!style.face.empty()) {
    QString face = QString::fromStdString(style.face);
    // Symbol text was mapped to Unicode; without the symbol face itself the control's face draws it.
    if (!style.symbolFace || QFontDatabase::hasFamily(face)) {
      f.setFamily(face);
      QString upper = face.toUpper();
      if (upper.contains("COURIER") || upper.contains("MONO"))
        f.setStyleHint(QFont::Monospace);
      else if (upper.contains("TIMES") || upper.contains("SERIF"))
        f.setStyleHint(QFont::Serif);
    }
  }
  return f;
}

QColor CStyledText::ColorOf(const StyledStyle& style) const {
  // The markup's own colour wins over the link colour, which wins over the widget's text colour.
  if (style.hasColor) return QColor(style.color.r, style.color.g, style.color.b);
  if (style.link >= 0) return palette().color(QPalette::Link);
  return m_textColor.value_or(palette().color(QPalette::WindowText));
}

CStyledText::Layout CStyledText::LayoutFor(int width) const {
  Layout layout;
  layout.width = width;
  const int left = m_leftMargin;
  // Keeps at least one pixel of line: width 20 with margins 10 and 20 gives right = max(11, 0) =
  // 11.
  const int right = std::max(left + 1, width - m_rightMargin);
  const QFontMetrics baseMetrics(BaseFont());

  struct Item {
    Piece piece;
    int ascent, descent, shift;
  };
  QVector<Item> line;
  int x = left, y = 0;
  bool lastItalic = false;
  const StyledOp* pendingSpace = nullptr;

  // Closes a line once its items are known, since the tallest decides the baseline. A word with
  // ascent 12 and descent 3 beside a subscript of the same size, shifted by 6, gives ascent 12 and
  // descent 9: the line is 21 high and the subscript's top lies at y + 6.
  auto finishLine = [&](bool evenEmpty) {
    if (line.isEmpty() && !evenEmpty) return;
    int ascent = line.isEmpty() ? baseMetrics.ascent() : 0;
    int descent = line.isEmpty() ? baseMetrics.descent() : 0;
    for (const Item& item : line) {
      ascent = std::max(ascent, item.ascent - item.shift);
      descent = std::max(descent, item.descent + item.shift);
    }
    const int baseline = y + ascent;
    for (Item& item : line) {
      item.piece.rect.moveTop(baseline - item.ascent + item.shift);
      layout.pieces.push_back(item.piece);
    }
    y += ascent + descent;
    line.clear();
    x = left;
    lastItalic = false;
  };

  auto place = [&](const QString& text, const StyledOp& op, const QFont& font, int advance) {
    QFontMetrics fm(font);
    Item item;
    item.piece.text = text;
    item.piece.font = font;
    item.piece.color = ColorOf(op.style);
    item.piece.link = op.style.link;
    // The top stays 0 until finishLine knows the baseline.
    item.piece.rect = QRect(x, 0, advance, fm.ascent() + fm.descent());
    item.ascent = fm.ascent();
    item.descent = fm.descent();
    // A positive shift moves down, a negative one up; subscript and superscript together cancel
    // out.
    item.shift = op.style.subscript ? fm.ascent() / 2 : 0;
    if (op.style.superscript) item.shift -= fm.ascent() / 2;
    line.push_back(item);
    x += advance;
  };

  const auto& ops = m_doc.ops;
  for (size_t i = 0; i < ops.size();) {
    const StyledOp& op = ops[i];
    if (op.kind == StyledOpKind::Space) {
      // Drawn only when a word follows on the same line; underlined inside a link like its words.
      if (x > left) pendingSpace = &op;
      ++i;
      continue;
    }
    const StyledOp* space = pendingSpace;
    // Taken by whatever comes next, so a space before a line break or rule leaves no trace.
    pendingSpace = nullptr;
    if (op.kind == StyledOpKind::LineBreak) {
      // An empty line still takes the height of the base font, so two breaks in a row show a blank
      // line.
      finishLine(true);
      ++i;
      continue;
    }
    if (op.kind == StyledOpKind::Rule) {
      finishLine(false);
      // Spans the full widget width, ignoring the margins, with two pixels free above and below:
      // thickness 1 at y 40 is drawn at 42 and the text goes on at 45.
      layout.rules.push_back(QRect(0, y + 2, width, op.thickness));
      layout.ruleColors.push_back(ColorOf(op.style));
      y += op.thickness + 4;
      ++i;
      continue;
    }
    // Words drawn touching (split by tags) wrap as one.
    size_t end = i;
    int clusterWidth = 0;
    bool italic = lastItalic;
    while (end < ops.size() && ops[end].kind == StyledOpKind::Word) {
      QFont f = FontOf(ops[end].style);
      // Must match the two pixels added when the words are placed, or the wrap test would measure
      // a different width from the one drawn.
      if (italic && !ops[end].style.italic) clusterWidth += 2;
      italic = ops[end].style.italic;
      clusterWidth += QFontMetrics(f).horizontalAdvance(QString::fromStdString(ops[end].text));
      ++end;
    }
    QFont spaceFont = space ? FontOf(space->style) : QFont();
    const int spaceWidth = space ? QFontMetrics(spaceFont).horizontalAdvance(' ') : 0;
    // With right 110, x 80, a space of 4 and a cluster of 30, the end would be 114, so the line
    // wraps and the space is dropped. At the left edge wrapping would gain nothing.
    if (x > left && x + spaceWidth + clusterWidth > right) {
      finishLine(false);
    } else if (space && (space->style.underline || space->style.strike)) {
      // An underlined or struck space has something to draw and becomes a piece, with its link
      // number; a plain one only moves x.
      place(" ", *space, spaceFont, spaceWidth);
    } else {
      x += spaceWidth;
    }
    const bool tooLong = clusterWidth > right - left;
    for (; i < end; ++i) {
      const StyledOp& word = ops[i];
      QFont f = FontOf(word.style);
      QFontMetrics fm(f);
      if (lastItalic && !word.style.italic) x += 2;  // room for the last italic letter's overhang
      lastItalic = word.style.italic;
      QString text = QString::fromStdString(word.text);
      if (!tooLong) {
        place(text, word, f, fm.horizontalAdvance(text));
        continue;
      }
      // A word longer than the line is broken between its characters.
      QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
      int start = 0;
      // Each round takes the longest run of whole graphemes that still fits, so a combining mark
      // stays with its letter.
      while (start < text.size()) {
        int cut = start, fit = start;
        finder.setPosition(start);
        while ((cut = finder.toNextBoundary()) != -1) {
          if (x + fm.horizontalAdvance(text.mid(start, cut - start)) > right) break;
          fit = cut;
        }
        if (fit == start) {
          // Nothing fits in the rest of a started line, so the same characters are tried again on
          // a fresh one.
          if (x > left) {
            finishLine(false);
            continue;
          }
          finder.setPosition(start);
          fit = finder.toNextBoundary();  // at least one character per line
          if (fit == -1) fit = text.size();
        }
        QString chunk = text.mid(start, fit - start);
        place(chunk, word, f, fm.horizontalAdvance(chunk));
        start = fit;
        if (start < text.size()) finishLine(false);
      }
    }
  }
  // Words after the last break are still waiting in the open line.
  finishLine(false);
  layout.height = y;
  return layout;
}

const CStyledText::Layout& CStyledText::CurrentLayout() const {
  if (m_layout.width != width()) m_layout = LayoutFor(width());
  return m_layout;
}

// The reference points into the cache, and its contents are replaced when a query follows a resize
// or an Invalidate.
const QVector<CStyledText::Piece>& CStyledText::Pieces() const { return CurrentLayout().pieces; }

QVector<QRect> CStyledText::RuleRects() const { return CurrentLayout().rules; }

QString CStyledText::LinkTarget(int link) const {
  return link >= 0 && link < static_cast<int>(m_doc.links.size()) ? QString::fromStdString(m_doc.links[link])
                                                                    : QString();
}

// Lays out afresh without touching the cache, because Qt may ask about widths the widget does not
// have.
int CStyledText::heightForWidth(int width) const { return LayoutFor(width).height; }

QSize CStyledText::sizeHint() const { return QSize(320, heightForWidth(320)); }

QSize CStyledText::minimumSizeHint() const { return QSize(m_leftMargin + m_rightMargin + 40, 0); }

void CStyledText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), BackgroundColor());
  const Layout& layout = CurrentLayout();
  for (int k = 0; k < layout.rules.size(); ++k) painter.fillRect(layout.rules[k], layout.ruleColors[k]);
  for (const Piece& piece : layout.pieces) {
    painter.setFont(piece.font);
    painter.setPen(piece.color);
    // drawText wants the baseline, so the font's ascent is added back to the top of the piece.
    painter.drawText(piece.rect.left(), piece.rect.top() + QFontMetrics(piece.font).ascent(), piece.text);
  }
  if (hasFocus() && m_focusLink >= 0) {
    QRect focus;
    for (const Piece& piece : layout.pieces)
      if (piece.link == m_focusLink) focus = focus.united(piece.rect);
    if (!focus.isNull()) {
      QStyleOptionFocusRect option;
      option.initFrom(this);
      option.rect = focus.adjusted(-1, 0, 1, 0);
      option.backgroundColor = BackgroundColor();
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
  }
}

void CStyledText::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  update();
}

void CStyledText::changeEvent(QEvent* event) {
  // Pieces carry their own fonts and colours, so either change makes them out of date.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) Invalidate();
  QWidget::changeEvent(event);
}

int CStyledText::LinkAt(const QPoint& point) const {
  for (const Piece& piece : CurrentLayout().pieces)
    if (piece.link >= 0 && piece.rect.contains(point)) return piece.link;
  return -1;
}

void CStyledText::mouseMoveEvent(QMouseEvent* event) {
  int link = LinkAt(event->position().toPoint());
  if (link >= 0) {
    setCursor(Qt::PointingHandCursor);
    setToolTip(LinkTarget(link).startsWith("APP:", Qt::CaseInsensitive) ? QString() : LinkTarget(link));
  } else {
    unsetCursor();
    setToolTip(QString());
  }
  QWidget::mouseMoveEvent(event);
}

void CStyledText::mousePressEvent(QMouseEvent* event) {
  m_pressedLink = event->button() == Qt::LeftButton ? LinkAt(event->position().toPoint()) : -1;
  QWidget::mousePressEvent(event);
}

void CStyledText::mouseReleaseEvent(QMouseEvent* event) {
  int link = event->button() == Qt::LeftButton ? LinkAt(event->position().toPoint()) : -1;
  // Press and release must hit the same link; dragging off it before letting go cancels the click.
  if (link >= 0 && link == m_pressedLink) Activate(link);
  m_pressedLink = -1;
  QWidget::mouseReleaseEvent(event);
}

QString CStyledText::LinkText(int link) const {
  QStringList words;
  for (const Piece& piece : Pieces())
    if (piece.link == link) words << piece.text.trimmed();
  // Spaces drawn as pieces of their own trim to nothing and are removed before joining.
  words.removeAll(QString());
  return words.join(' ');
}

QRect CStyledText::LinkRect(int link) const {
  QRect rect;
  for (const Piece& piece : Pieces())
    if (piece.link == link) rect = rect.united(piece.rect);
  return rect;
}

bool CStyledText::ActivateLinkAt(const QPoint& point) {
  int link = LinkAt(point);
  if (link < 0) return false;
  Activate(link);
  return true;
}

void CStyledText::Activate(int link) {
  QString target = LinkTarget(link);
  if (target.isEmpty()) return;
  // Sent before anything is run or opened, so listeners hear of commands as well as addresses.
  emit linkActivated(target);
  QString command = target;
  // Quotes around a command are tolerated: "App:Help" in quotes loses the first quote, then the
  // four characters of the prefix, then the last quote, and is looked up as HELP.
  if (command.startsWith('"')) command.remove(0, 1);
  if (command.startsWith("APP:", Qt::CaseInsensitive)) {
    command = command.mid(4);
    if (command.endsWith('"')) command.chop(1);
    auto found = m_commands.find(command.trimmed().toUpper());
    if (found != m_commands.end() && *found) (*found)();
    // An unregistered command ends here too, so it is not opened as a web address.
    return;
  }
  if (m_opensLinks) OpenWebAddress(this, target);
}

void CStyledText::keyPressEvent(QKeyEvent* event) {
  if (m_focusLink >= 0 && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                           event->key() == Qt::Key_Space)) {
    Activate(m_focusLink);
    return;
  }
  QWidget::keyPressEvent(event);
}

// Tab and Shift+Tab step through the links before leaving the widget. With three links and the
// focus on link 2, Tab computes 3, which is out of range, and Qt moves on to the next widget.
bool CStyledText::focusNextPrevChild(bool next) {
  const int count = static_cast<int>(m_doc.links.size());
  if (hasFocus() && count > 0) {
    int link = m_focusLink + (next ? 1 : -1);
    if (link >= 0 && link < count) {
      m_focusLink = link;
      update();
      FocusedLinkChanged();
      return true;
    }
  }
  return QWidget::focusNextPrevChild(next);
}

void CStyledText::focusInEvent(QFocusEvent* event) {
  if (!m_doc.links.empty())
    m_focusLink = event->reason() == Qt::BacktabFocusReason ? static_cast<int>(m_doc.links.size()) - 1 : 0;
  update();
  QWidget::focusInEvent(event);
  FocusedLinkChanged();
}

void CStyledText::focusOutEvent(QFocusEvent* event) {
  // Erases the focus frame. m_focusLink keeps its number, but FocusedLink() gives -1 while the
  // widget lacks focus.
  update();
  QWidget::focusOutEvent(event);
}
