// SPDX-License-Identifier: GPL-3.0-or-later
// CStyledText: draws the markup of uimodel/StyledText.h with QPainter, wraps words at the widget's width
// and opens links when they are clicked (or chosen with Tab and Enter).
#pragma once

#include "uimodel/StyledText.h"

#include <QColor>
#include <QFont>
#include <QMap>
#include <QRect>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>
#include <optional>

// Gives CStyledText its entry in the accessibility tree (the links as children); once per program.
void InstallStyledTextAccessibility();

class CStyledText : public QWidget {
  Q_OBJECT

 public:
  explicit CStyledText(QWidget* parent = nullptr);

  // Replaces the markup and redraws.
  void SetText(const QString& markup);
  QString Text() const { return m_markup; }
  // The words as plain text (also the accessible name).
  QString PlainText() const;

  void SetMargins(int left, int right);
  // A font of its own instead of the widget's font.
  void SetOwnFont(const QFont& font);
  void SetBackgroundColor(const QColor& color);
  void SetTextColor(const QColor& color);
  QColor BackgroundColor() const;
  // Whether a click on a web link opens it (OpenWebAddress); linkActivated is emitted either way.
  void SetOpensLinks(bool open) { m_opensLinks = open; }
  // A target "APP:name" runs the command registered under that name (any case) instead of a web page.
  void RegisterCommand(const QString& name, std::function<void()> command);

  // One drawn piece of text, where the last layout put it.
  struct Piece {
    QString text;
    QRect rect;
    int link = -1;
    QFont font;
    QColor color;
  };
  const QVector<Piece>& Pieces() const;
  QVector<QRect> RuleRects() const;
  QString LinkTarget(int link) const;
  // Activates the link at a point of the widget; false when there is none.
  bool ActivateLinkAt(const QPoint& point);
  // The links as a screen reader sees them: each one's words and place, the one Tab has reached
  // (-1 none), and activating one as Enter on it does.
  int LinkCount() const { return static_cast<int>(m_doc.links.size()); }
  QString LinkText(int link) const;
  QRect LinkRect(int link) const;
  int FocusedLink() const { return hasFocus() ? m_focusLink : -1; }
  void ActivateLink(int link) { Activate(link); }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void linkActivated(const QString& target);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  struct Layout {
    int width = -1;
    int height = 0;
    QVector<Piece> pieces;
    QVector<QRect> rules;
    QVector<QColor> ruleColors;
  };
  Layout LayoutFor(int width) const;
  const Layout& CurrentLayout() const;
  QFont BaseFont() const;
  QFont FontOf(const StyledStyle& style) const;
  QColor ColorOf(const StyledStyle& style) const;
  int LinkAt(const QPoint& point) const;
  void Activate(int link);
  void Invalidate();
  // Tells the accessibility tree that the link Tab has reached changed.
  void FocusedLinkChanged();

  QString m_markup;
  StyledDocument m_doc;
  int m_leftMargin = 0, m_rightMargin = 0;
  std::optional<QFont> m_ownFont;
  std::optional<QColor> m_background, m_textColor;
  bool m_opensLinks = true;
  QMap<QString, std::function<void()>> m_commands;
  int m_pressedLink = -1;
  int m_focusLink = -1;
  mutable Layout m_layout;
};
