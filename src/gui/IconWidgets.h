// SPDX-License-Identifier: GPL-3.0-or-later
// Icon buttons and icon lists: push buttons that show an icon beside their text, look flat until
// the mouse is over them, carry a tooltip and may open a web address; drop-down lists with a small
// icon before each item.
#pragma once

#include <QComboBox>
#include <QIcon>
#include <QPushButton>
#include <functional>

class IMessageBoxUi;

class CIconButton : public QPushButton {
  Q_OBJECT
 public:
  enum Align { IconLeft = 0, IconRight = 2 };
  // The second image, used while the button is neither hovered nor pressed.
  enum Second { None, Darker, Grey };

  explicit CIconButton(const QString& text = QString(), QWidget* parent = nullptr);
  void SetIcon(const QIcon& icon, int width, int height, Second second = None);
  void SetFlat(bool flat);
  void SetBorder(bool border);
  void SetAlign(Align align);
  void SetTooltipText(const QString& text);
  // Opened with the desktop's handler on a click; an empty address opens nothing.
  void SetURL(const QString& url) { m_url = url; }
  const QString& URL() const { return m_url; }
  bool Hovered() const { return m_hovered; }
  // How an address is opened; the desktop's by default (tests replace it).
  static void SetUrlOpener(std::function<bool(const QString& url)> opener);
  // Where the box about an address that cannot be opened is shown; by default the window's own
  // message box over the button's window.
  void SetMessageBoxUi(IMessageBoxUi* ui) { m_boxUi = ui; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void OpenUrl();
  void UpdateLook();
  bool m_flatLook = true, m_border = true, m_hovered = false;
  QIcon m_icon, m_second;
  QString m_url;
  IMessageBoxUi* m_boxUi = nullptr;
};

// A pixmap with each colour channel reduced by a quarter, or in greys (0.299 R + 0.587 G + 0.114 B).
QPixmap DarkerPixmap(const QPixmap& pixmap);
QPixmap GreyPixmap(const QPixmap& pixmap);

class CIconList : public QComboBox {
  Q_OBJECT
 public:
  explicit CIconList(QWidget* parent = nullptr);
  // Replaces the icon of the item at position (items keep their own icons when others move).
  void SetItemIcon(int position, const QIcon& icon);
  void SetTooltipText(const QString& text) { setToolTip(text); }

 protected:
  // The arrow keys and the wheel on the closed list do not switch the item (a choice here opens a
  // disk): the arrows open the list, where Enter or a click chooses and Escape keeps the item.
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
};
