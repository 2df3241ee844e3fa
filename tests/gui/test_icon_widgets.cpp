// SPDX-License-Identifier: GPL-3.0-or-later
// Icon buttons raise only while hovered and never while disabled, open their address on a click
// (still telling the dialog), report an address that cannot be opened once; icon lists keep each
// item's icon when items are inserted.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

#include "GuiTestUtil.h"
#include "gui/IconWidgets.h"
#include "uimodel/MessageBoxDialog.h"

namespace {
// sendEvent runs the handler before it returns, so a test can check the button on the next line
// without moving the real pointer or spinning the event loop.
void Enter(QWidget* w) {
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)));
  QApplication::sendEvent(w, &enter);
}
void Leave(QWidget* w) {
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(w, &leave);
}

// Answers each box at once with its default button, so a click that reports a failure returns
// instead of waiting in a modal loop; the texts stay in the order shown.
struct RecordingUi : IMessageBoxUi {
  std::vector<std::string> texts;
  MessageBoxAnswer Show(const CMessageBoxDialog& box) override {
    texts.push_back(box.Text());
    return {box.DefaultButton(), false};
  }
};
}  // namespace

TEST(IconButton, FlatUntilHoveredAndNotWhenDisabled) {
  CIconButton button("Refresh");
  button.show();
  EXPECT_TRUE(button.isFlat());
  Enter(&button);
  EXPECT_TRUE(button.Hovered());
  EXPECT_FALSE(button.isFlat());
  Leave(&button);
  EXPECT_TRUE(button.isFlat());
  button.setEnabled(false);
  // The event is delivered directly even though the button is disabled, so it is the button that
  // has to ignore the hover.
  Enter(&button);
  EXPECT_FALSE(button.Hovered());
  EXPECT_TRUE(button.isFlat());
  // Not flat: always framed.
  CIconButton start("Start Copy");
  start.SetFlat(false);
  EXPECT_FALSE(start.isFlat());
  start.SetAlign(CIconButton::IconRight);
  EXPECT_EQ(start.layoutDirection(), Qt::RightToLeft);
}

TEST(IconButton, OpensItsAddressAndReportsAFailureOnce) {
  QStringList opened;
  bool succeed = true;
  // The opener is static, shared by all icon buttons, and this one holds references to the locals
  // above.
  CIconButton::SetUrlOpener([&](const QString& url) {
    opened << url;
    return succeed;
  });
  RecordingUi ui;
  CIconButton button;
  button.SetMessageBoxUi(&ui);
  button.SetURL("https://zarmo.example/support");
  button.SetTooltipText("Ways to get help and support for Zarmo");
  QSignalSpy clicks(&button, &QPushButton::clicked);
  button.show();
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(opened, QStringList({"https://zarmo.example/support"}));
  EXPECT_TRUE(ui.texts.empty());
  succeed = false;
  QTest::mouseClick(&button, Qt::LeftButton);
  ASSERT_EQ(ui.texts.size(), 1u);
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the text
  // after the line break open.
  EXPECT_EQ(ui.texts[0].rfind("Unable to open URL https://zarmo.example/support\n", 0), 0u);
  EXPECT_EQ(clicks.count(), 2);  // the dialog still hears both clicks
  EXPECT_EQ(button.toolTip(), "Ways to get help and support for Zarmo");
  // Replaces the opener that refers to this test's locals, which would dangle for any later click
  // in the same process.
  CIconButton::SetUrlOpener([](const QString&) { return true; });
}

TEST(IconButton, DerivedImages) {
  QPixmap red(4, 4);
  red.fill(QColor(200, 100, 40));
  const QImage dark = DarkerPixmap(red).toImage();
  // Three quarters of each channel: 200 gives 150, 100 gives 75, 40 gives 30.
  EXPECT_EQ(QColor(dark.pixel(1, 1)), QColor(150, 75, 30));
  const QImage grey = GreyPixmap(red).toImage();
  // 59.8 + 58.7 + 4.56 = 123.06, cut to 123 for all three channels.
  const int g = int(0.299 * 200 + 0.587 * 100 + 0.114 * 40);
  EXPECT_EQ(QColor(grey.pixel(1, 1)), QColor(g, g, g));
}

TEST(IconList, InsertedItemKeepsOtherIcons) {
  CIconList list;
  const QIcon prompt(":/icons/prompt.svg"), image(":/icons/image.svg"), drive(":/icons/drive.svg");
  ASSERT_FALSE(prompt.isNull());
  ASSERT_FALSE(drive.pixmap(16, 16).isNull());
  list.addItem("Select source drive...");
  list.SetItemIcon(0, prompt);
  list.addItem("XTV backup image file");
  list.SetItemIcon(1, image);
  // Pushes the image item from position 1 to 2, so its icon has to move along with it.
  list.insertItem(1, "XTV backup image: /tmp/a.xtv");
  list.SetItemIcon(1, drive);
  // Copies of a QIcon share its cacheKey, so equal keys show the same icon without comparing
  // pixels.
  EXPECT_EQ(list.itemIcon(0).cacheKey(), prompt.cacheKey());
  EXPECT_EQ(list.itemIcon(2).cacheKey(), image.cacheKey());
  EXPECT_EQ(list.itemIcon(1).cacheKey(), drive.cacheKey());
  list.SetItemIcon(7, drive);  // no such position: nothing changes
  EXPECT_EQ(list.count(), 3);
}
