// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ConversionDialogWindow.h"

#include "xtvfs/XtvDrive.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QApplication>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QVBoxLayout>

using namespace ConversionControl;

namespace {

// Multi-line radio buttons keep their indicator beside the first line, not in the middle of the lines.
class CTopIndicatorStyle : public QProxyStyle {
 public:
  // Owns a fresh copy of the application's style, so that style's drawing asks this one for the rects.
  CTopIndicatorStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

  QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override {
    QRect r = QProxyStyle::subElementRect(element, option, widget);
    if (element == SE_RadioButtonIndicator && option) {
      int line = option->fontMetrics.height();
      // An indicator taller than the line would give a negative offset, 12 - 16 for example; max
      // holds it at 0 so that it does not rise above the button.
      r.moveTop(option->rect.top() + std::max(0, (line - r.height()) / 2));
    }
    return r;
  }

  // The base style draws its radio buttons with its own rects; this draws them with the rects above.
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    // The cast gives null for a missing option or one of another kind, and the base style then
    // draws the element.
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element != CE_RadioButton || !button) {
      QProxyStyle::drawControl(element, option, painter, widget);
      return;
    }
    // A copy, because each part is drawn with its own rectangle while the caller's option is
    // const.
    QStyleOptionButton part = *button;
    part.rect = subElementRect(SE_RadioButtonIndicator, button, widget);
    drawPrimitive(PE_IndicatorRadioButton, &part, painter, widget);
    part.rect = subElementRect(SE_RadioButtonContents, button, widget);
    // This call comes back into the override above, but the label is not CE_RadioButton, so it
    // goes on to the base style and does not recurse.
    drawControl(CE_RadioButtonLabel, &part, painter, widget);
    if (button->state & State_HasFocus) {
      QStyleOptionFocusRect focus;
      // Assigns just the common QStyleOption part, such as state and palette, as the two options
      // are different types; the rectangle is then replaced by the focus one.
      focus.QStyleOption::operator=(*button);
      focus.rect = subElementRect(SE_RadioButtonFocusRect, button, widget);
      drawPrimitive(PE_FrameFocusRect, &focus, painter, widget);
    }
  }
};

}  // namespace

// The two constructors differ only in what the model is made from, a byte order with a layout or a
// drive. The rest is shared in Build, which needs the finished model.
CConversionDialogWindow::CConversionDialogWindow(QWidget* parent, ByteOrder plannerOrder, const XtvLayout& layout,
                                                 int preset)
    : QDialog(parent), m_model(plannerOrder, layout) {
  Build(preset);
}

CConversionDialogWindow::CConversionDialogWindow(QWidget* parent, const CXtvDrive& drive, int preset)
    : QDialog(parent), m_model(drive) {
  Build(preset);
}

void CConversionDialogWindow::Build(int preset) {
  // No system menu: the dialog ends through OK or Cancel (or Escape).
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setObjectName("conversionDialog");
  // The preset goes in before the model is shown, and both steps come before the labels read their
  // texts and CheckedButton is asked for the preselection below.
  m_model.SetPreset(preset);
  m_model.Show();
  setWindowTitle(tr("Zarmo Data File Conversion"));

  auto text = [this](int id) { return QString::fromStdString(m_model.Text(id)); };
  auto* intro = new QLabel(text(Intro), this);
  intro->setObjectName("conversionIntro");
  intro->setWordWrap(true);
  auto* advice = new QLabel(text(Advice), this);
  advice->setObjectName("conversionAdvice");
  advice->setWordWrap(true);

  QFont headingFont = font();
  headingFont.setBold(true);
  headingFont.setPointSize(10);
  auto heading = [&](int id, const char* name) {
    auto* label = new QLabel(text(id), this);
    label->setObjectName(name);
    label->setAccessibleName(label->text());
    label->setFont(headingFont);
    return label;
  };
  auto icon = [&](const char* resource, const char* name, const QString& accessible) {
    auto* label = new QLabel(this);
    label->setObjectName(name);
    label->setPixmap(QIcon(resource).pixmap(32, 32));
    label->setAccessibleName(accessible);
    label->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    label->setFixedSize(36, 36);
    return label;
  };

  auto* topIndicator = new CTopIndicatorStyle;
  // QWidget::setStyle takes no ownership, so the dialog owns the one style that the three radio
  // buttons share.
  topIndicator->setParent(this);
  m_group = new QButtonGroup(this);
  QRadioButton* radios[3];
  for (int id : {SameBox, ThisOrder, OtherOrder}) {
    QRadioButton* radio = new QRadioButton(text(id), this);
    radio->setStyle(topIndicator);
    radio->setObjectName(QString("conversionChoice%1").arg(id));
    // Named by its first sentence, without the example boxes its text lists.
    radio->setAccessibleName(QString::fromStdString(m_model.Name(id)));
    // The group uses the model's control ids, so checkedId in done can go straight to the model
    // and Button can look a radio button up by the same number.
    m_group->addButton(radio, id);
    // The slots rely on consecutive ids that start at SameBox: 1025, 1026 and 1027 fill slots 0, 1
    // and 2.
    radios[id - SameBox] = radio;
  }

  // Column 0 holds the icons and column 1 the headings and choices. The first two choices stand
  // under the compatible heading and the third under the conversion heading, with row 3 left empty
  // as a gap.
  auto* choices = new QGridLayout;
  choices->setHorizontalSpacing(18);
  choices->setColumnMinimumWidth(0, 40);
  choices->addWidget(heading(CompatibleHeading, "conversionCompatibleHeading"), 0, 1);
  choices->addWidget(icon(":/companions/convert-none.svg", "conversionCompatibleIcon", tr("No conversion")), 1, 0,
                     Qt::AlignTop);
  choices->addWidget(radios[0], 1, 1);
  choices->addWidget(radios[1], 2, 1);
  choices->setRowMinimumHeight(3, 10);
  choices->addWidget(heading(ConversionHeading, "conversionRequiredHeading"), 4, 1);
  choices->addWidget(icon(":/companions/convert-swap.svg", "conversionRequiredIcon", tr("Conversion")), 5, 0,
                     Qt::AlignTop);
  choices->addWidget(radios[2], 5, 1);
  choices->setColumnStretch(1, 1);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  m_ok = buttons->button(QDialogButtonBox::Ok);
  m_ok->setText(tr("OK"));
  m_ok->setObjectName("conversionOk");
  m_ok->setAccessibleName(tr("OK"));
  m_ok->setDefault(true);
  m_cancel = buttons->button(QDialogButtonBox::Cancel);
  m_cancel->setText(tr("Cancel"));
  m_cancel->setObjectName("conversionCancel");
  m_cancel->setAccessibleName(tr("Cancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addWidget(advice);
  layout->addSpacing(8);
  layout->addLayout(choices);
  layout->addSpacing(8);
  layout->addWidget(buttons);
  // The window takes its size from the layout, so this minimum keeps the wrapped texts from
  // folding into a narrow, tall column.
  intro->setMinimumWidth(600);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // The preselection; a preset of no known order checks nothing.
  int checked = m_model.CheckedButton();
  if (checked) {
    m_group->button(checked)->setChecked(true);
    m_group->button(checked)->setFocus();
  }
}

// Gives null for an id that is not in the group.
QRadioButton* CConversionDialogWindow::Button(int controlId) const {
  return qobject_cast<QRadioButton*>(m_group->button(controlId));
}

// OK, Cancel and Escape all end here through accept or reject, which makes this the one place
// where the choice reaches the model. The model is ended before QDialog::done, so Result is
// settled when exec returns. With no button checked, checkedId is -1 and the model is told of no
// choice.
void CConversionDialogWindow::done(int result) {
  // The controls are read back only on OK.
  if (result == QDialog::Accepted && m_group->checkedId() != -1) m_model.Check(m_group->checkedId());
  m_model.End(result == QDialog::Accepted);
  QDialog::done(result);
}

// The return value of exec is not needed: done has already told the model whether the dialog was
// accepted, and Result reflects that.
int RunConversionDialog(QWidget* parent, const CXtvDrive& drive, int preset) {
  CConversionDialogWindow dialog(parent, drive, preset);
  dialog.exec();
  return dialog.Result();
}

int RunConversionDialog(QWidget* parent, ByteOrder plannerOrder, const XtvLayout& layout, int preset) {
  CConversionDialogWindow dialog(parent, plannerOrder, layout, preset);
  dialog.exec();
  return dialog.Result();
}
