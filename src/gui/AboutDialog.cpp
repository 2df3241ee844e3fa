// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/AboutDialog.h"

#include "app/Utilities.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

// Builds the about box in its constructor and runs it modally from ShowAboutDialog, whose dialog
// lives on the stack and is gone when that call returns. The version text runs from
// GetProgramVersion through AboutVersionLine into the m_version label. VersionText reads it back
// from that label, so no second copy can drift from what is shown.
QString AboutVersionLine(const QString& version) {
  QString dotted = version;
  dotted.replace(", ", ".");
  // A free function has no tr of its own, so the text is looked up under the QDialog context.
  return QDialog::tr("Zarmo Version %1").arg(dotted);
}

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("About Zarmo"));
  setObjectName("aboutDialog");

  auto* icon = new QLabel(this);
  icon->setObjectName("aboutIcon");
  icon->setPixmap(QIcon(":/icons/zarmo.svg").pixmap(64, 64));
  icon->setAccessibleName(tr("Zarmo"));
  icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

  m_version = new QLabel(AboutVersionLine(QString::fromStdString(GetProgramVersion())), this);
  m_version->setObjectName("aboutVersion");
  QFont bold = m_version->font();
  bold.setBold(true);
  m_version->setFont(bold);
  m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* rights = new QLabel(tr("Copyright \u00a9 2026 the Zarmo developers."), this);
  rights->setObjectName("aboutRights");
  auto* notice1 = new QLabel(tr("Use Zarmo only on disks that are yours to change, and keep a backup image of a "
                                "recorder disk before you convert or restore it."),
                             this);
  notice1->setObjectName("aboutNotice1");
  notice1->setWordWrap(true);
  auto* notice2 = new QLabel(tr("Zarmo comes with no warranty. It is not made, supported or endorsed by any "
                                "broadcaster or maker of satellite recorders."),
                             this);
  notice2->setObjectName("aboutNotice2");
  notice2->setWordWrap(true);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  ok->setText(tr("OK"));
  ok->setAccessibleName(tr("OK"));
  ok->setObjectName("aboutOk");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QGridLayout(this);
  layout->setHorizontalSpacing(16);
  // The icon spans rows 0 to 3 beside the four text labels; the buttons take row 4 across both
  // columns.
  layout->addWidget(icon, 0, 0, 4, 1);
  layout->addWidget(m_version, 0, 1);
  layout->addWidget(rights, 1, 1);
  layout->addWidget(notice1, 2, 1);
  layout->addWidget(notice2, 3, 1);
  layout->addWidget(buttons, 4, 0, 1, 2);
  layout->setColumnStretch(1, 1);
  // The dialog keeps its layout's size and cannot be resized. Word-wrapped labels have no one
  // natural size, so the notices get a fixed width from which their height follows.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  notice1->setFixedWidth(380);
  notice2->setFixedWidth(380);
}

QString CAboutDialog::VersionText() const { return m_version->text(); }

void ShowAboutDialog(QWidget* parent) {
  CAboutDialog dialog(parent);
  dialog.exec();
}
