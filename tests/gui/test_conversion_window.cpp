// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the conversion window checks the wrong button for a preset, shows one order's boxes beside the
// other's button, or returns a conversion the user did not choose.
#include "gui/ConversionDialogWindow.h"

#include "AccessibleName.h"
#include "CompanionTestUtil.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cstring>

namespace {

using namespace ConversionControl;

// An unknown name records a failure without ending the test. The first row is returned so that the
// reference stays valid while the test, already marked as failed, runs on.
const XtvLayout& Row(const char* name) {
  for (const XtvLayout& row : kXtvLayouts)
    if (strcmp(row.name, name) == 0) return row;
  ADD_FAILURE() << name;
  return kXtvLayouts[0];
}

// Gives the id of the first checked button, or 0 when none is. SameBox is asked first, so if it
// stayed checked beside a later choice it would be returned instead of that choice.
int Checked(const CConversionDialogWindow& w) {
  for (int id : {SameBox, ThisOrder, OtherOrder})
    if (w.Button(id)->isChecked()) return id;
  return 0;
}

TEST(ConversionWindow, EachPresetAndChoiceGivesItsResult) {
  struct Case {
    ByteOrder order;
    ByteOrder conversion;  // what choosing 1027 means
  };
  const XtvLayout& row = Row("NZ MySky");
  // With an unknown source order the other button stands for Big, just as it does for a Little
  // source.
  for (const Case& c : {Case{ByteOrderBig, ByteOrderLittle}, Case{ByteOrderLittle, ByteOrderBig},
                        Case{ByteOrderUnknown, ByteOrderBig}}) {
    // Preset 0 asks for no conversion, and 3 matches neither order, so no button is expected for
    // it. Of the remaining two, the preset equal to the case's conversion expects OtherOrder and
    // the other one ThisOrder.
    for (int preset : {0, 1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << "order " << c.order << " preset " << preset);
      // The preselected button: 1025 for no conversion, the button of the preset's order, none otherwise.
      int expectChecked = preset == 0 ? SameBox : preset == 3 ? 0 : preset == c.conversion ? OtherOrder : ThisOrder;
      {
        CConversionDialogWindow w(nullptr, c.order, row, preset);
        w.show();
        EXPECT_EQ(Checked(w), expectChecked);
        QTest::mouseClick(w.OkButton(), Qt::LeftButton);
        // OK without a click keeps the preset. Only OtherOrder yields an order; the other two
        // buttons, and no checked button at all, give 0.
        EXPECT_EQ(w.Result(), expectChecked == OtherOrder ? c.conversion : 0);
      }
      // Each choice gets a new window that starts from the preset again, so the click has to
      // replace the preset every time.
      for (int choice : {SameBox, ThisOrder, OtherOrder}) {
        CConversionDialogWindow w(nullptr, c.order, row, preset);
        w.show();
        QTest::mouseClick(w.Button(choice), Qt::LeftButton);
        EXPECT_EQ(Checked(w), choice);
        QTest::mouseClick(w.OkButton(), Qt::LeftButton);
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(w.Result(), choice == OtherOrder ? c.conversion : 0) << choice;

        CConversionDialogWindow cancelled(nullptr, c.order, row, preset);
        cancelled.show();
        QTest::mouseClick(cancelled.Button(choice), Qt::LeftButton);
        QTest::mouseClick(cancelled.CancelButton(), Qt::LeftButton);
        // The click before Cancel must not count: even after OtherOrder the result is 0, the same
        // value as for no conversion.
        EXPECT_EQ(cancelled.Result(), 0);
      }
      // Escape cancels too.
      CConversionDialogWindow escaped(nullptr, c.order, row, c.conversion);
      escaped.show();
      // The preset equals the conversion, so OtherOrder starts checked and OK would return that
      // order. The 0 below therefore shows that Escape discards it.
      QTest::keyClick(&escaped, Qt::Key_Escape);
      EXPECT_FALSE(escaped.isVisible());
      EXPECT_EQ(escaped.Result(), 0);
    }
  }
}

// ThisOrder and OtherOrder are relative to the source disk, while each text belongs to a fixed
// byte order. The two texts must therefore change places between a Big and a Little source.
TEST(ConversionWindow, ButtonsShowTheBoxesOfTheirOrder) {
  const XtvLayout& row = Row("Italy MySky");
  const QString big = "Disk will be used in a satellite box with a Big-Endian CPU.  For example:\n"
                      "Sky Italia Big Endian CPU boxes";
  const QString little = "Disk will be used in a satellite box with a Little-Endian CPU.  For example:\n"
                         "Sky Italia Little Endian CPU boxes, including:\nPace - TDS460NS";
  CConversionDialogWindow bigDisk(nullptr, ByteOrderBig, row, 0);
  EXPECT_EQ(bigDisk.windowTitle(), "Zarmo Data File Conversion");
  EXPECT_EQ(bigDisk.Button(SameBox)->text(), "Disk will be used in the same satellite box as the source disk.");
  EXPECT_EQ(bigDisk.Button(ThisOrder)->text(), big);
  EXPECT_EQ(bigDisk.Button(OtherOrder)->text(), little);
  CConversionDialogWindow littleDisk(nullptr, ByteOrderLittle, row, 0);
  EXPECT_EQ(littleDisk.Button(ThisOrder)->text(), little);
  EXPECT_EQ(littleDisk.Button(OtherOrder)->text(), big);
  for (QWidget* w : bigDisk.findChildren<QWidget*>())
    if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w)) {
      EXPECT_FALSE(AccessibleName(w).isEmpty()) << w->objectName().toStdString();
    }
  // The accessible name stops before "For example:", so it leaves out the list of boxes that the
  // visible text goes on with.
  EXPECT_EQ(bigDisk.Button(OtherOrder)->accessibleName(),
            "Disk will be used in a satellite box with a Little-Endian CPU.");
  // Every box line is visible: the multi-line button is as tall as its lines.
  bigDisk.show();
  // The Little-Endian text has two line breaks and so three lines, hence the factor 3.
  EXPECT_GE(bigDisk.Button(OtherOrder)->height(), 3 * bigDisk.fontMetrics().height());
}

TEST(ConversionWindow, EveryLayoutRowShowsItsOwnBoxes) {
  for (const XtvLayout& row : kXtvLayouts) {
    SCOPED_TRACE(row.name);
    const BoxTextPair& boxes = BoxTextsOf(row);
    CConversionDialogWindow w(nullptr, ByteOrderBig, row, 0);
    // Only the end is compared because the button's text opens with a sentence about the CPU. The
    // source is Big, so ThisOrder pairs with the bigEndian text.
    EXPECT_TRUE(w.Button(ThisOrder)->text().endsWith(QString::fromUtf8(boxes.bigEndian)));
    EXPECT_TRUE(w.Button(OtherOrder)->text().endsWith(QString::fromUtf8(boxes.littleEndian)));
  }
}

}  // namespace
