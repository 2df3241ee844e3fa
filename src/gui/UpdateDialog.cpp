// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/UpdateDialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

// Shows the two versions and the release notes and turns the user's choice into one of two modal
// results. The constructor builds the window and connects the buttons to accept() and reject(),
// which both end in done(). There the QDialog code is translated into m_result, which
// ModalResult() returns afterwards. The value from exec() stays the plain QDialog code, so the two
// must not be mixed up.
CUpdateDialog::CUpdateDialog(const QString& currentVersion, const QString& newVersion, const QString& releaseNotes,
                             QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(tr("Zarmo Update Available"));
  setObjectName("updateDialog");

  auto* icon = new QLabel(this);
  icon->setPixmap(QIcon(":/icons/zarmo.svg").pixmap(32, 32));
  icon->setAccessibleName(tr("Zarmo"));
  icon->setAlignment(Qt::AlignTop);
  // Each label's own text is the format its version is put into.
  m_current = new QLabel(tr("Current version: %1").arg(currentVersion), this);
  m_current->setObjectName("currentVersion");
  m_updated = new QLabel(tr("Updated version: %1").arg(newVersion), this);
  m_updated->setObjectName("updatedVersion");
  for (QLabel* label : {m_current, m_updated}) {
    // Plain text keeps a version string that contains tags from being rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAccessibleName(label->text());
  }
  auto* versions = new QVBoxLayout;
  versions->addWidget(m_current);
  versions->addWidget(m_updated);
  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addLayout(versions, 1);

  m_notes = new QPlainTextEdit(releaseNotes, this);
  m_notes->setObjectName("releaseNotes");
  m_notes->setReadOnly(true);
  m_notes->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_notes->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Lines wrap at the width of the edit, so the horizontal scroll bar turned off above is not
  // missed.
  m_notes->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  m_notes->setAccessibleName(tr("Release notes"));
  m_notes->setMinimumHeight(90);

  auto* advice =
      new QLabel(tr("We recommend upgrading as the lastest version may contain important updates and fixes"), this);
  advice->setWordWrap(true);

  m_noThanks = new QPushButton(tr("No thank you"), this);
  m_noThanks->setObjectName("noThankYou");
  // Keeps Enter with the default upgrade button even while this button has the focus.
  m_noThanks->setAutoDefault(false);
  m_noThanks->setAccessibleName(tr("No thank you"));
  // The doubled ampersand shows as a single one; one alone would mark a shortcut key.
  m_upgrade = new QPushButton(tr("Download && Upgrade Now!"), this);
  m_upgrade->setObjectName("upgradeNow");
  m_upgrade->setDefault(true);
  m_upgrade->setAccessibleName(tr("Download and upgrade now"));
  connect(m_noThanks, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_upgrade, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_noThanks, 1);
  buttons->addWidget(m_upgrade, 1);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(m_notes, 1);
  layout->addWidget(advice);
  layout->addLayout(buttons);
  m_upgrade->setFocus();
  resize(440, 260);
}

void CUpdateDialog::done(int r) {
  // Rejected is 0 in Qt but kNoThankYou is 2, so the code can't be stored as it is. It is set
  // before the base call, so whoever reacts to the dialog's finished signal already sees the right
  // result.
  m_result = r == QDialog::Accepted ? kUpgradeNow : kNoThankYou;
  QDialog::done(r);
}
