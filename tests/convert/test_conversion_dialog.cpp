// SPDX-License-Identifier: GPL-3.0-or-later
// Risk: the conversion choice offers the wrong boxes, preselects the wrong button, or yields a
// conversion the user did not choose.
#include "convert/ConversionDialog.h"
#include "xtvfs/XtvDrive.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace ConversionControl;

// Builds the finished text expected on an order button: the same sentence as the "%s" template the
// dialog holds before Show, with the CPU order and the list of boxes put in.
std::string ButtonText(const char* order, const char* boxes) {
  return std::string("Disk will be used in a satellite box with a ") + order + " CPU.  For example:\n" + boxes;
}

// Finds a layout by its exact name. A name that is not in the table records a failure but does not
// stop the test, so the first row is returned to keep the reference valid. The result refers into
// kXtvLayouts itself, so its address can be kept.
const XtvLayout& Row(const char* name) {
  for (const XtvLayout& row : kXtvLayouts)
    if (strcmp(row.name, name) == 0) return row;
  ADD_FAILURE() << name;
  return kXtvLayouts[0];
}

TEST(ConversionDialog, ButtonsFollowThePlannersOrderAndOnlyTheOtherOrderConverts) {
  struct Case {
    ByteOrder order;
    // The control that must carry the big-endian text. The little-endian text is expected on the
    // other of the two order buttons.
    int bigButton;
    ByteOrder conversion;
  };
  const XtvLayout& row = Row("Australia Foxtel IQ2");
  // An unknown order is expected to act like little-endian: big-endian boxes sit on OtherOrder,
  // and choosing them converts to big.
  for (const Case& c : {Case{ByteOrderBig, ThisOrder, ByteOrderLittle}, Case{ByteOrderLittle, OtherOrder, ByteOrderBig},
                        Case{ByteOrderUnknown, OtherOrder, ByteOrderBig}}) {
    SCOPED_TRACE(c.order);
    CConversionDialog dialog(c.order, row);
    // Until Show runs, the control still holds the raw template with both "%s" in place.
    EXPECT_EQ(dialog.Text(ThisOrder), "Disk will be used in a satellite box with a %s CPU.  For example:\n%s");
    dialog.SetPreset(0);
    dialog.Show();
    int littleButton = c.bigButton == ThisOrder ? OtherOrder : ThisOrder;
    EXPECT_EQ(dialog.BigEndianButton(), c.bigButton);
    EXPECT_EQ(dialog.LittleEndianButton(), littleButton);
    EXPECT_EQ(dialog.Text(c.bigButton),
              ButtonText("Big-Endian", "Foxtel IQ2 Australia Big Endian CPU boxes, including:\nPace - TDS850NF"));
    EXPECT_EQ(dialog.Text(littleButton), ButtonText("Little-Endian", "Foxtel IQ2 Australia Little Endian CPU boxes"));
    EXPECT_EQ(dialog.CheckedButton(), SameBox);

    // Each button gets new dialogs, so no earlier check or result carries over. No preset is set
    // here; the button is checked by hand after Show.
    for (int button : {SameBox, ThisOrder, OtherOrder}) {
      CConversionDialog d(c.order, row);
      d.Show();
      d.Check(button);
      d.End(true);
      // 0 means no conversion. With a big-endian planner, SameBox and ThisOrder give 0 and
      // OtherOrder gives ByteOrderLittle.
      EXPECT_EQ(d.Result(), button == OtherOrder ? c.conversion : 0) << button;
      CConversionDialog cancelled(c.order, row);
      cancelled.Show();
      cancelled.Check(button);
      cancelled.End(false);
      // Cancelling gives 0 even when OtherOrder was checked.
      EXPECT_EQ(cancelled.Result(), 0);
    }
  }
}

TEST(ConversionDialog, PresetChecksTheButtonOfThatOrder) {
  struct Case {
    ByteOrder order;
    // A plain int, so that values other than the two byte orders can be tried: 0 selects SameBox,
    // while 3 matches no button and leaves none checked.
    int preset;
    int checked;  // 0: none
  };
  const XtvLayout& row = kXtvLayouts[0];
  for (const Case& c : {Case{ByteOrderBig, ByteOrderLittle, OtherOrder},
                        Case{ByteOrderLittle, ByteOrderBig, OtherOrder},
                        Case{ByteOrderBig, ByteOrderBig, ThisOrder}, Case{ByteOrderLittle, 0, SameBox},
                        Case{ByteOrderLittle, 3, 0}, Case{ByteOrderUnknown, ByteOrderBig, OtherOrder}}) {
    CConversionDialog dialog(c.order, row);
    dialog.SetPreset(c.preset);
    dialog.Show();
    EXPECT_EQ(dialog.CheckedButton(), c.checked) << c.order << " " << c.preset;
    // OK on the preselection: a conversion exactly when the other order was preselected.
    dialog.End(true);
    // The numbers are the byte orders themselves, 1 for little and 2 for big. A big-endian planner
    // preset to little checks OtherOrder and yields 1; preset 3 checks nothing, so OK yields 0.
    EXPECT_EQ(dialog.Result(), c.checked == OtherOrder ? (c.order == ByteOrderBig ? 1 : 2) : 0);
  }
}

TEST(ConversionDialog, EveryLayoutRowShowsItsOwnBoxTexts) {
  // The texts are fragments searched for inside the full box lists. A "\n" at either end of a
  // fragment also pins where a line of the list starts or stops.
  struct Expect {
    const char* row;
    const char* big;
    const char* little;
  };
  const Expect table[] = {
      {"UK Sky+ EPG 5.07.u", "9F20nn: Pace PVR1 BSYSB3000\n", "9F21nn: Pace PVR2 - BSKYB3100\n"},
      {"UK Sky+ EPG3.xx", "\n4F31nn: Amstrad HD - DRX890/5", "\n4F30nn: Amstrad HD - DRX780"},
      {"Australia Foxtel IQ1", "Foxtel IQ1 Australia Big Endian CPU boxes, including:\nPace - TDC480NF",
       "Foxtel IQ1 Australia Little Endian CPU boxes"},
      {"Brazil Sky+", "Sky+ Brazil Big Endian CPU boxes, including:\nUEC - DVR830",
       "Sky+ Brazil Little Endian CPU boxes"},
      {"Italy MySky", "Sky Italia Big Endian CPU boxes",
       "Sky Italia Little Endian CPU boxes, including:\nPace - TDS460NS"},
      {"Latin America Sky+", "SkyLA Big Endian CPU boxes", "SkyLA Little Endian CPU boxes"},
      {"NZ MySky HD", "MySky NZ HD Big Endian CPU boxes, including:\nPace - TDS850NNZ",
       "MySky NZ HD Little Endian CPU boxes"},
      {"NZ MySky", "MySky NZ Big Endian CPU boxes", "MySky NZ Little Endian CPU boxes, including:\nPace - TDS460"},
      {"USA DirecTV", "DirecTV Big Endian CPU boxes", "DirecTV Little Endian CPU boxes"},
  };
  for (const Expect& e : table) {
    // The lookup goes through the row, so a row tied to another region's pair fails here under its
    // own name.
    const BoxTextPair& texts = BoxTextsOf(Row(e.row));
    EXPECT_NE(std::string(texts.bigEndian).find(e.big), std::string::npos) << e.row;
    EXPECT_NE(std::string(texts.littleEndian).find(e.little), std::string::npos) << e.row;
  }
  // All six UK rows share one pair; every text fits its 180-byte field.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(&BoxTextsOf(kXtvLayouts[i]), &kBoxTextPairs[0]) << kXtvLayouts[i].name;
  for (const BoxTextPair& pair : kBoxTextPairs) {
    // 179 characters plus the terminating null fill the 180 bytes exactly.
    EXPECT_LE(strlen(pair.bigEndian), 179u);
    EXPECT_LE(strlen(pair.littleEndian), 179u);
  }
}

// Uses the constructor that takes a drive: byte order and layout must come from drive.planner, so
// both are set before the dialog is built.
TEST(ConversionDialog, FixedTextsAndTheDrivesOwnRow) {
  CXtvDrive drive;
  drive.planner.dataByteOrder = ByteOrderBig;
  drive.planner.layout = &Row("USA DirecTV");
  CConversionDialog dialog(drive);
  // Little differs from the planner's big order, which is why OtherOrder ends up checked below.
  dialog.SetPreset(ByteOrderLittle);
  dialog.Show();
  EXPECT_EQ(dialog.Text(0), "Zarmo Data File Conversion");
  // rfind with position 0 can match only at the start, so this tests the opening words and leaves
  // the rest of the long text free to change.
  EXPECT_EQ(dialog.Text(Intro).rfind("The data files recorded on an XTV disk can be stored in one of two", 0), 0u);
  EXPECT_EQ(dialog.Text(Advice).rfind("This screen helps you to decide if a conversion", 0), 0u);
  EXPECT_EQ(dialog.Text(CompatibleHeading), "Data Files Already Compatible - No Conversion Necessary");
  EXPECT_EQ(dialog.Text(ConversionHeading), "Data File Conversion Required");
  EXPECT_EQ(dialog.Text(SameBox), "Disk will be used in the same satellite box as the source disk.");
  EXPECT_EQ(dialog.Text(OtherOrder), ButtonText("Little-Endian", "DirecTV Little Endian CPU boxes"));
  EXPECT_EQ(dialog.CheckedButton(), OtherOrder);
  // The order passed in is the target of the conversion, not the disk's present order.
  EXPECT_EQ(SourceConversionConfirmText(ByteOrderLittle).rfind(
                "You are about to convert your SOURCE disk to Little Endian CPU format.\nAfter you have", 0),
            0u);
}

}  // namespace
