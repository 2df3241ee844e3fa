// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/QtMessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/UiThread.h"

namespace {
// Turns a CMessageBoxDialog model into a modal Qt dialog and brings back the answer. The
// constructor builds the widgets and starts the countdown if the model has a timeout. Clicks,
// keys, the close box and the countdown's end then all lead to Press, which records the answer and
// ends the dialog. While a countdown keeps the buttons disabled, Locked holds off the keyboard and
// close routes. CQtMessageBoxUi::Show wraps this in one call on the UI thread and reads the answer
// after exec returns.
QIcon StandardIcon(MessageIcon icon, QStyle* style) {
  switch (icon) {
    case MessageIcon::Stop: return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case MessageIcon::Question: return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    case MessageIcon::Exclamation: return style->standardIcon(QStyle::SP_MessageBoxWarning);
    case MessageIcon::Information: return style->standardIcon(QStyle::SP_MessageBoxInformation);
    // An empty icon makes the constructor leave out the icon label, so the text gets the full wrap
    // width.
    default: return {};
  }
}

// What the icon says, for a screen reader.
QString IconName(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Stop: return QDialog::tr("Error");
    case MessageIcon::Question: return QDialog::tr("Question");
    case MessageIcon::Exclamation: return QDialog::tr("Warning");
    default: return QDialog::tr("Information");
  }
}

QString ButtonAccessibleName(const std::string& caption) { return QString::fromStdString(PlainCaption(caption)); }
}  // namespace

CQtMessageBox::CQtMessageBox(const CMessageBoxDialog& box, QWidget* parent)
    : QDialog(parent),
      m_helpId(box.HelpId()),
      m_defaultId(box.DefaultButton()),
      m_cancelId(box.CancelButton()),
      m_hasCheck(box.CheckBoxStringId() != 0),
      m_countdown(box.TimeoutSeconds(), box.DisabledUntilTimeout()) {
  const uint32_t style = box.Style();
  // An empty caption falls back to the program's title.
  setWindowTitle(QString::fromStdString(box.Caption().empty() ? std::string(kAppTitle) : box.Caption()));
  setModal(true);
  if (style & Mb::SystemModal) setWindowModality(Qt::ApplicationModal);
  if (style & Mb::TopMost) setWindowFlag(Qt::WindowStaysOnTopHint);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  // Without a cancel button the close box does nothing (closeEvent), as a greyed Close would.
  if (m_cancelId < 0) setWindowFlag(Qt::WindowCloseButtonHint, false);

  const QFontMetrics fm(font());
  // Sizes follow the font: with an average character width of 7 and a height of 16, dx(40) is 70
  // pixels and dy(14) is 28. The minimum of 1 keeps a font without metrics from reducing every
  // size to zero.
  const int dluX = qMax(1, fm.averageCharWidth()), dluY = qMax(1, fm.height());  // 4 and 8 dialog units
  auto dx = [&](int units) { return units * dluX / 4; };
  auto dy = [&](int units) { return units * dluY / 8; };

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(dx(8), dy(8), dx(8), dy(8));
  auto* body = new QHBoxLayout;
  const QIcon icon = StandardIcon(box.Icon(), QDialog::style());
  int iconWidth = 0;
  if (!icon.isNull()) {
    const int size = QApplication::style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    auto* iconLabel = new QLabel(this);
    iconLabel->setObjectName("icon");
    iconLabel->setPixmap(icon.pixmap(size, size));
    iconLabel->setAlignment(Qt::AlignTop);
    iconLabel->setAccessibleName(IconName(box.Icon()));
    body->addWidget(iconLabel, 0, Qt::AlignTop);
    iconWidth = size + dx(16);
  }
  auto* text = new QLabel(QString::fromStdString(box.Text()), this);
  text->setObjectName("text");
  // Plain text keeps Qt from reading a message that contains angle brackets as markup.
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  const QScreen* screen = parent && parent->screen() ? parent->screen() : QApplication::primaryScreen();
  // Half the screen plus 100 pixels, less the icon's share: 1920 available pixels and an iconWidth
  // of 60 give 960 + 100 - 60 = 1000. Without a screen the half counts as 640.
  const int wrapWidth = (screen ? screen->availableGeometry().width() / 2 : 640) + 100 - iconWidth;
  text->setMaximumWidth(wrapWidth);
  const QRect needed = fm.boundingRect(QRect(0, 0, wrapWidth, 100000), Qt::TextWordWrap, text->text());
  // A word-wrapped label may otherwise settle for a narrow, tall shape. Short text gets its
  // measured width plus 2 pixels, and long text stops at wrapWidth.
  text->setMinimumWidth(qMin(wrapWidth, needed.width() + 2));
  if (style & Mb::RightText) text->setAlignment(Qt::AlignRight | Qt::AlignTop);
  if (style & Mb::RtlReading) text->setLayoutDirection(Qt::RightToLeft);
  // The text is the label's accessible name, as a screen reader reads it, and the box's description.
  setAccessibleDescription(text->text());
  body->addWidget(text, 1);
  outer->addLayout(body, 1);

  if (m_hasCheck) {
    m_check = new QCheckBox(QString::fromStdString(MessageBoxString(box.CheckBoxStringId())), this);
    m_check->setChecked(true);
    m_check->setAccessibleName(ButtonAccessibleName(MessageBoxString(box.CheckBoxStringId())));
    outer->addSpacing(dy(4));
    outer->addWidget(m_check);
  }

  // Buttons: one row, each as wide as the widest caption (countdown text included) + 8 units.
  const bool countdown = box.TimeoutSeconds() > 0;
  // 40 by 14 units is the smallest button. Captions are measured with the full timeout in them, so
  // the row need not grow when the countdown text appears.
  int width = dx(40), height = dy(14);
  for (const MessageButton& b : box.Buttons()) {
    std::string caption = countdown ? CMessageBoxDialog::CountdownCaption(b.caption, box.TimeoutSeconds()) : b.caption;
    width = qMax(width, fm.horizontalAdvance(QString::fromStdString(PlainCaption(caption))) + dx(8));
    height = qMax(height, fm.height() + dy(4));
  }
  auto* row = new QHBoxLayout;
  row->setSpacing(dx(4));
  row->addStretch(1);
  QPushButton* defaultButton = nullptr;
  for (const MessageButton& b : box.Buttons()) {
    auto* button = new QPushButton(QString::fromStdString(b.caption), this);
    button->setObjectName(QString("button%1").arg(b.id));
    button->setAccessibleName(ButtonAccessibleName(b.caption));
    button->setMinimumSize(width, height);
    button->setAutoDefault(true);
    // The id is copied for the lambda, which outlives both this loop and its reference to the
    // model's button.
    const int id = b.id;
    connect(button, &QPushButton::clicked, this, [this, id] { Press(id); });
    button->installEventFilter(this);
    row->addWidget(button);
    m_buttons.append({id, button});
    if (id == m_defaultId) {
      defaultButton = button;
      m_defaultCaption = QString::fromStdString(b.caption);
    }
  }
  // The stretch on the left is always there; this second one centres the row, and leaving it out
  // pushes the buttons to the right edge.
  if (!(style & Mb::RightButtons)) row->addStretch(1);
  outer->addSpacing(dy(6));
  outer->addLayout(row);
  setLayout(outer);

  if (defaultButton) {
    defaultButton->setDefault(true);
    defaultButton->setFocus(Qt::OtherFocusReason);
  }
  if (!(style & Mb::NoSound)) QApplication::beep();
  if (countdown) {
    if (box.DisabledUntilTimeout()) {
      for (auto& [id, button] : m_buttons) button->setEnabled(false);
      if (m_check) m_check->setEnabled(false);
    }
    // The countdown runs from construction, not from exec, with one Tick a second.
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &CQtMessageBox::Tick);
    m_timer->start();
  }
  if (style & Mb::SetForeground) {
    raise();
    activateWindow();
  }
}

QPushButton* CQtMessageBox::ButtonById(int id) const {
  for (const auto& [bid, button] : m_buttons)
    if (bid == id) return button;
  return nullptr;
}

// False once the countdown has ended, and also during one that leaves the buttons enabled.
bool CQtMessageBox::Locked() const { return m_countdown.Running() && !m_countdown.ButtonsEnabled(); }

// Builds the text from the saved original caption each time, so that one countdown text is never
// added to another.
void CQtMessageBox::ShowCountdownCaption() {
  if (QPushButton* button = ButtonById(m_defaultId))
    button->setText(QString::fromStdString(
        CMessageBoxDialog::CountdownCaption(m_defaultCaption.toStdString(), m_countdown.SecondsLeft())));
}

// The buttons and check box are enabled again before the default is pressed. When the countdown
// ends without asking for a press, the box stays open and waits for the user.
void CQtMessageBox::Tick() {
  const bool press = m_countdown.Tick();
  ShowCountdownCaption();
  if (m_countdown.Running()) return;
  m_timer->stop();
  for (auto& [id, button] : m_buttons) button->setEnabled(true);
  if (m_check) m_check->setEnabled(true);
  if (press) Press(m_defaultId);
}

// Help returns before the timer is stopped, so a countdown goes on while the box stays open. For
// other ids the answer is stored before done() ends the dialog, because Show reads it after exec.
// Without a check box its part of the answer is false.
void CQtMessageBox::Press(int id) {
  if (id == IdHelp) {
    if (m_help) m_help(m_helpId);
    return;
  }
  if (m_timer) m_timer->stop();
  m_answer = {id, m_check && m_check->isChecked()};
  done(id);
}

bool CQtMessageBox::eventFilter(QObject* watched, QEvent* event) {
  // Enter on a focused button presses that button, which becomes the default.
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // Enter is swallowed here, so it reaches neither a button nor keyPressEvent.
      if (Locked()) return true;
      for (const auto& [id, button] : m_buttons)
        if (button == watched) {
          button->setDefault(true);
          Press(id);
          return true;
        }
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Handles keys the focused widget did not use. Enter here presses the model's default button,
// whereas eventFilter presses the focused one.
void CQtMessageBox::keyPressEvent(QKeyEvent* event) {
  if (Locked()) {
    event->accept();
    return;
  }
  const bool ctrlBreak = event->key() == Qt::Key_Pause && (event->modifiers() & Qt::ControlModifier);
  if (event->key() == Qt::Key_Escape || ctrlBreak || event->key() == Qt::Key_Cancel) {
    // With no cancel button the key is still accepted, which keeps QDialog from closing the box on
    // Escape.
    if (m_cancelId >= 0) Press(m_cancelId);
    event->accept();
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    Press(m_defaultId);
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CQtMessageBox::closeEvent(QCloseEvent* event) {
  // The event is refused in every case; only Press may end the box, so that an answer is recorded.
  event->ignore();
  if (!Locked() && m_cancelId >= 0) Press(m_cancelId);
}

// Replaces QDialog's own reject, which would end the dialog without setting m_answer.
void CQtMessageBox::reject() {
  if (!Locked() && m_cancelId >= 0) Press(m_cancelId);
}

MessageBoxAnswer CQtMessageBoxUi::Show(const CMessageBoxDialog& box) {
  return CallOnUiThread([&] {
    // m_parent turns null by itself when its widget is destroyed; the active window then takes its
    // place.
    QWidget* parent = m_parent ? m_parent.data() : QApplication::activeWindow();
    CQtMessageBox dialog(box, parent);
    dialog.SetHelpHandler(m_help);
    dialog.exec();
    MessageBoxAnswer answer = dialog.Answer();
    // Id 0 means the dialog ended without Press. The caller then gets the cancel button's id, or
    // the default's when the cancel id is negative.
    if (answer.buttonId == 0) answer.buttonId = box.CancelButton() >= 0 ? box.CancelButton() : box.DefaultButton();
    return answer;
  });
}
