// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/TipDialog.h"

#include "app/Settings.h"
#include "gui/HelpLauncher.h"
#include "gui/StyledTextWidget.h"
#include "gui/SymbolButton.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The coloured strip beside the tip, with the program icon near its top.
class CTipSideStrip : public QWidget {
 public:
  explicit CTipSideStrip(QWidget* parent) : QWidget(parent) {
    setFixedWidth(62);
    setAccessibleName(tr("Zarmo"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    // The 32 pixel icon starts at x 14, which leaves 16 of the strip's 62 pixels to its right.
    QApplication::windowIcon().paint(&painter, QRect(14, 10, 32, 32));
  }
};

}  // namespace

QString ShippedTipsDocument() {
  QFile file(":/companions/tips.html");
  // A resource that cannot be opened gives an empty document, not an error.
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

// Delegates with the built-in document; the other constructor takes the tips from its caller.
CTipDialog::CTipDialog(QWidget* parent) : CTipDialog(parent, ShippedTipsDocument()) {}

CTipDialog::CTipDialog(QWidget* parent, const QString& document)
    : QDialog(parent), m_book(document.toStdString()), m_startUp(TipsWantedAtStartUp()) {
  setWindowTitle(tr("Zarmo Tip of the Day"));
  setObjectName("tipDialog");
  setWindowIcon(QIcon(":/icons/zarmo.svg"));

  // The white panel with its sunken edge: side strip, heading and tip.
  auto* panel = new QFrame(this);
  panel->setAccessibleName(tr("Tip of the Day"));
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setFrameShadow(QFrame::Sunken);
  // A child widget does not paint its own background by default, so the white palette needs this
  // to show.
  panel->setAutoFillBackground(true);
  QPalette white = panel->palette();
  white.setColor(QPalette::Window, Qt::white);
  panel->setPalette(white);
  auto* panelLayout = new QHBoxLayout(panel);
  panelLayout->setContentsMargins(2, 2, 2, 2);
  panelLayout->setSpacing(0);
  panelLayout->addWidget(new CTipSideStrip(panel));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  m_heading = new CStyledText(panel);
  m_heading->setObjectName("tipHeading");
  m_heading->SetBackgroundColor(Qt::white);
  m_heading->SetMargins(10, 10);
  m_heading->setMinimumHeight(66);
  m_tip = new CStyledText(panel);
  m_tip->setObjectName("tipText");
  m_tip->SetBackgroundColor(Qt::white);
  m_tip->SetMargins(10, 20);
  QFont tipFont = font();
  // A font set in points reports pixelSize() as -1, so the size is raised in the unit it was set
  // in: 13 pixels become 15, 9 points become 10.5.
  if (tipFont.pixelSize() > 0)
    tipFont.setPixelSize(tipFont.pixelSize() + 2);
  else
    tipFont.setPointSizeF(tipFont.pointSizeF() + 1.5);
  m_tip->SetOwnFont(tipFont);
  m_tip->setMinimumSize(400, 170);
  // Runs for a tip link whose target is APP:Help, in any case. The captured dialog outlives the
  // command, because m_tip is destroyed as part of its child tree.
  m_tip->RegisterCommand("Help", [this] { OpenHelp(this); });
  texts->addWidget(m_heading);
  texts->addWidget(m_tip, 1);
  panelLayout->addLayout(texts, 1);

  m_startUpBox = new QCheckBox(tr("&Show tips at startup"), this);
  m_startUpBox->setObjectName("tipStartUp");
  m_startUpBox->setAccessibleName(tr("Show tips at startup"));
  m_startUpBox->setChecked(m_startUp);
  m_previous = new CSymbolButton(this);
  m_previous->setObjectName("tipPrevious");
  m_previous->SetSymbol(16, "Wingdings", 239);
  m_previous->setAccessibleName(tr("Previous tip"));
  m_previous->setToolTip(tr("Previous tip"));
  // Dialog buttons are auto-default in Qt, so a focused arrow would take Enter for itself;
  // switched off, Enter stays with Close.
  m_previous->setAutoDefault(false);
  m_next = new CSymbolButton(this);
  m_next->setObjectName("tipNext");
  m_next->SetSymbol(16, "Wingdings", 240);
  m_next->setAccessibleName(tr("Next tip"));
  m_next->setToolTip(tr("Next tip"));
  m_next->setAutoDefault(false);
  m_close = new QPushButton(tr("&Close"), this);
  m_close->setObjectName("tipClose");
  m_close->setAccessibleName(tr("Close"));
  m_close->setDefault(true);
  connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_next, &QPushButton::clicked, this, &CTipDialog::OnNext);
  connect(m_previous, &QPushButton::clicked, this, &CTipDialog::OnPrevious);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_startUpBox);
  buttons->addStretch(1);
  buttons->addWidget(m_previous);
  buttons->addWidget(m_next);
  buttons->addSpacing(12);
  buttons->addWidget(m_close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(panel, 1);
  layout->addLayout(buttons);
  // Tab starts at Close and goes through Next, Previous and the check box to the tip, which takes
  // part only when its text has links.
  setTabOrder(m_close, m_next);
  setTabOrder(m_next, m_previous);
  setTabOrder(m_previous, m_startUpBox);
  setTabOrder(m_startUpBox, m_tip);

  // The book must be at the stored tip before the heading and text are read from it; with no
  // stored number it starts from 0.
  m_book.Start(GetSettingInt(kTipSection, kTipNumber, 0));
  ShowHeading();
  ShowCell();
  m_close->setFocus();
}

void CTipDialog::ShowHeading() {
  QColor shadow = palette().color(QPalette::Dark);
  // Compares the book's own untranslated word and translates only what is shown, so the test works
  // in every language.
  QString heading = std::string(m_book.HeadingText()) == "Welcome" ? tr("Welcome") : tr("Did You Know?");
  m_heading->SetText(QString::fromStdString(
      TipHeadingMarkup(heading.toStdString(), shadow.red(), shadow.green(), shadow.blue())));
}

void CTipDialog::ShowCell() { m_tip->SetText(QString::fromStdString(m_book.Text())); }

void CTipDialog::OnNext() {
  m_book.Next();
  // The heading depends on the book's position as well, so it is refreshed along with the tip;
  // OnPrevious does the same.
  ShowHeading();
  ShowCell();
}

void CTipDialog::OnPrevious() {
  m_book.Previous();
  ShowHeading();
  ShowCell();
}

// Accepting, pressing Esc and closing the window all lead here in QDialog, so both settings are
// stored whichever way the dialog ends. The number saved is the one the constructor hands to Start
// next time.
void CTipDialog::done(int result) {
  WriteSettingInt(kTipSection, kTipStartUp, m_startUpBox->isChecked() ? 1 : 0);
  WriteSettingInt(kTipSection, kTipNumber, m_book.Current());
  QDialog::done(result);
}

bool ShowTipsAtStartup(QWidget* parent) {
  // When tips are switched off, no dialog is built and the caller gets false; otherwise true comes
  // back only after the dialog has closed.
  if (!TipsWantedAtStartUp()) return false;
  CTipDialog dialog(parent);
  dialog.exec();
  return true;
}

// Opens the dialog whatever the startup setting says, and blocks until it is closed.
void ShowTipOfTheDay(QWidget* parent) {
  CTipDialog dialog(parent);
  dialog.exec();
}
