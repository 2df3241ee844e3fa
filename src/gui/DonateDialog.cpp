// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/DonateDialog.h"

#include "app/WebAddresses.h"
#include "gui/HelpLauncher.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace {
// The widths of the template's message and thank-you statics, in pixels at the usual font size.
constexpr int kMessageWidth = 500, kThanksWidth = 390;
}  // namespace

CDonateDialog::CDonateDialog(QWidget* parent, const QString& caption, const QString& message) : QDialog(parent) {
  setWindowTitle(caption.isEmpty() ? QString("Zarmo") : caption);
  setObjectName("donateDialog");

  m_icon = new QLabel(this);
  m_icon->setObjectName("donateIcon");
  m_icon->setAccessibleName(tr("Zarmo"));
  m_icon->setPixmap(QIcon(":/icons/zarmo.svg").pixmap(32, 32));
  m_icon->setAlignment(Qt::AlignTop);

  m_message = new QLabel(this);
  m_message->setObjectName("donateMessage");
  m_message->setTextFormat(Qt::PlainText);
  m_message->setWordWrap(true);
  m_message->setFixedWidth(kMessageWidth);
  m_message->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  m_message->setText(message);
  // One line of space under the message, as the message's place is one line high without it.
  m_message->setContentsMargins(0, 0, 0, QFontMetrics(font()).lineSpacing());
  m_message->setVisible(!message.isEmpty());

  m_thanks = new QLabel(tr("Thank you for using Zarmo.  If you found Zarmo useful you might want to consider buying "
                           "me a beer via the donate button opposite..."),
                        this);
  m_thanks->setObjectName("donateThanks");
  m_thanks->setWordWrap(true);
  m_thanks->setFixedWidth(kThanksWidth);
  m_thanks->setAlignment(Qt::AlignTop | Qt::AlignLeft);

  m_donate = new QPushButton(QIcon(":/companions/donate.svg"), tr("&Donate"), this);
  m_donate->setObjectName("donateButton");
  m_donate->setAccessibleName(tr("Donate"));
  m_donate->setToolTip(tr("Buy me a beer!"));
  m_donate->setIconSize(QSize(24, 24));
  // Room between the beer and the word, which the style would otherwise let touch.
  m_donate->setStyleSheet("QPushButton { padding-left: 8px; padding-right: 10px; }");
  m_donate->setAutoDefault(false);
  connect(m_donate, &QPushButton::clicked, this, &CDonateDialog::OnDonate);

  // OK is the default: Enter after reading the summary closes it and opens no web page.
  m_ok = new QPushButton(tr("OK"), this);
  m_ok->setObjectName("donateOk");
  m_ok->setAccessibleName(tr("OK"));
  m_ok->setDefault(true);
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QGridLayout(this);
  layout->setHorizontalSpacing(14);
  layout->setVerticalSpacing(0);
  layout->addWidget(m_icon, 0, 0, 2, 1, Qt::AlignTop);
  if (!message.isEmpty()) layout->addWidget(m_message, 0, 1, 1, 2);
  layout->addWidget(m_thanks, 1, 1, Qt::AlignTop);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_donate);
  buttons->addWidget(m_ok);
  layout->addLayout(buttons, 1, 2, Qt::AlignTop | Qt::AlignRight);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // The text is the dialog's whole point: a screen reader reads it when the dialog opens.
  setAccessibleDescription(message.isEmpty() ? m_thanks->text() : message + "\n\n" + m_thanks->text());
  m_ok->setFocus(Qt::OtherFocusReason);
}

void CDonateDialog::OnDonate() {
  // The summary stays open: the user closes it with OK.
  OpenWebAddress(this, QString::fromStdString(GetWebAddress(WebPage::Donation)));
}

void ShowThankYouDialog(QWidget* parent, const QString& caption, const QString& message) {
  // Nothing is returned, so the caller cannot tell a donation click from a plain close.
  CDonateDialog dialog(parent, caption, message);
  dialog.exec();
}
