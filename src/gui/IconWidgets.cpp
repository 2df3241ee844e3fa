// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/IconWidgets.h"

#include <QDesktopServices>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QImage>
#include <QUrl>

#include <cerrno>

#include "app/RunLog.h"
#include "app/Utilities.h"
#include "gui/QtMessageBox.h"
#include "uimodel/MessageBoxDialog.h"

namespace {
// Provides a button that can change its icon and frame under the pointer and open a web address
// when clicked, and a drop-down list with icons. The button's setters and event handlers change
// its stored state and then call UpdateLook, which works out frame and icon from that state. A
// click runs OpenUrl, which goes through the one opener held here; all buttons share it, so
// SetUrlOpener replaces it for every one of them. An address that cannot be opened is logged and
// shown in a message box.
std::function<bool(const QString&)>& UrlOpener() {
  static std::function<bool(const QString&)> opener = [](const QString& url) {
    return QDesktopServices::openUrl(QUrl(url));
  };
  return opener;
}

QPixmap MapPixels(const QPixmap& pixmap, const std::function<QRgb(QRgb)>& map) {
  // ARGB32 stores colours not multiplied by alpha, so map can change the colour of a
  // half-transparent pixel and leave its alpha alone.
  QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) line[x] = map(line[x]);
  }
  QPixmap result = QPixmap::fromImage(image);
  // Without the source's ratio, a pixmap made for a high-density screen would be drawn too large.
  result.setDevicePixelRatio(pixmap.devicePixelRatio());
  return result;
}
}  // namespace

QPixmap DarkerPixmap(const QPixmap& pixmap) {
  return MapPixels(pixmap, [](QRgb p) {
    // Each colour drops to three quarters, 200 to 150 for example, while alpha stays so that the
    // icon keeps its outline.
    return qRgba(qRed(p) * 3 / 4, qGreen(p) * 3 / 4, qBlue(p) * 3 / 4, qAlpha(p));
  });
}

QPixmap GreyPixmap(const QPixmap& pixmap) {
  return MapPixels(pixmap, [](QRgb p) {
    // Weighted by how bright the eye sees each colour: pure red, 255, becomes 76, while pure green
    // becomes 149.
    const int g = int(0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p));
    return qRgba(g, g, g, qAlpha(p));
  });
}

void CIconButton::SetUrlOpener(std::function<bool(const QString&)> opener) { UrlOpener() = std::move(opener); }

CIconButton::CIconButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setAttribute(Qt::WA_Hover);
  connect(this, &QPushButton::clicked, this, &CIconButton::OpenUrl);
  UpdateLook();
}

// The second icon is derived from the first at the given size. With None it stays null, and
// UpdateLook then shows the main icon in every state.
void CIconButton::SetIcon(const QIcon& icon, int width, int height, Second second) {
  m_icon = icon;
  m_second = QIcon();
  if (second != None) {
    const QPixmap base = icon.pixmap(width, height);
    m_second = QIcon(second == Darker ? DarkerPixmap(base) : GreyPixmap(base));
  }
  setIconSize(QSize(width, height));
  UpdateLook();
}

void CIconButton::SetFlat(bool flat) {
  m_flatLook = flat;
  UpdateLook();
}

void CIconButton::SetBorder(bool border) {
  m_border = border;
  UpdateLook();
}

void CIconButton::SetAlign(Align align) {
  // The icon follows the text in a right-to-left button.
  setLayoutDirection(align == IconRight ? Qt::RightToLeft : Qt::LeftToRight);
}

void CIconButton::SetTooltipText(const QString& text) { setToolTip(text); }

void CIconButton::UpdateLook() {
  // Flat buttons raise (show their frame) only while hovered.
  setFlat(m_flatLook && !(m_hovered && m_border && isEnabled()));
  // The second icon is the resting look; hovering or pressing brings back the main one.
  const bool plain = !m_second.isNull() && !m_hovered && !isDown();
  setIcon(plain ? m_second : m_icon);
}

void CIconButton::enterEvent(QEnterEvent* event) {
  QPushButton::enterEvent(event);
  // Hover is recorded only for a flat, enabled button, so others look the same under the pointer.
  if (m_flatLook && isEnabled()) {
    m_hovered = true;
    UpdateLook();
  }
}

void CIconButton::leaveEvent(QEvent* event) {
  QPushButton::leaveEvent(event);
  m_hovered = false;
  UpdateLook();
}

void CIconButton::focusOutEvent(QFocusEvent* event) {
  QPushButton::focusOutEvent(event);
  // Clears a hover mark that is still set although the pointer is no longer over the button.
  if (m_hovered && !underMouse()) {
    m_hovered = false;
    UpdateLook();
  }
}

void CIconButton::changeEvent(QEvent* event) {
  QPushButton::changeEvent(event);
  if (event->type() == QEvent::EnabledChange || event->type() == QEvent::ActivationChange) {
    // A disabled button must not stay raised, nor come back raised when it is enabled again.
    if (!isEnabled()) m_hovered = false;
    UpdateLook();
  }
}

void CIconButton::OpenUrl() {
  // Without an address the button acts as an ordinary push button.
  if (m_url.isEmpty()) return;
  if (UrlOpener()(m_url)) return;
  LogPrintf("Unable to open URL %s\n", m_url.toUtf8().constData());
  const int error = errno;
  // The desktop found no program for the address: the shell's "no association" case.
  CMessageBoxDialog box(tr("Unable to open URL %1\n%2\n\n%3")
                            .arg(m_url, QString::fromStdString(ShellExecuteErrorText(31)),
                                 QString::fromStdString(FormatSystemError(error)))
                            .toStdString(),
                        "", Mb::Ok | Mb::IconStop);
  // When m_boxUi is set, the message runs through it and no Qt message box interface is made.
  if (m_boxUi) {
    box.DoModal(m_boxUi);
    return;
  }
  CQtMessageBoxUi ui;
  ui.SetParent(window());
  box.DoModal(&ui);
}

CIconList::CIconList(QWidget* parent) : QComboBox(parent) {
  setEditable(false);
  setInsertPolicy(QComboBox::NoInsert);
  setIconSize(QSize(16, 16));
}

// The plain navigation keys open the list instead of changing the selection unseen while it is
// closed. With Ctrl or Alt held, they keep the behaviour of QComboBox.
void CIconList::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        showPopup();
        event->accept();
        return;
      }
      break;
    default:
      break;
  }
  QComboBox::keyPressEvent(event);
}

// Ignoring the event passes it to the parent, so turning the wheel over the list can scroll the
// page around it and does not change the selection.
void CIconList::wheelEvent(QWheelEvent* event) { event->ignore(); }

void CIconList::SetItemIcon(int position, const QIcon& icon) {
  // A position outside the list is ignored.
  if (position >= 0 && position < count()) setItemIcon(position, icon);
}
