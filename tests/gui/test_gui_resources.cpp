// SPDX-License-Identifier: GPL-3.0-or-later
// The program icon is compiled into the window and renders at the sizes a desktop asks for.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>

TEST(GuiResources, ProgramIconRenders) {
  QIcon icon(":/icons/zarmo.svg");
  ASSERT_FALSE(icon.isNull());
  for (int size : {16, 48, 256}) {
    QImage image = icon.pixmap(size, size).toImage();
    ASSERT_EQ(image.width(), size);
    // Not blank: the drive body is drawn in the middle.
    EXPECT_GT(qAlpha(image.pixel(size / 2, size / 2)), 200) << size;
  }
}
