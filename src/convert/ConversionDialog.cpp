// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/ConversionDialog.h"

#include "app/Language.h"
#include "xtvfs/XtvDrive.h"

#include <cstdio>

// Keeps the wording and the state of the question whether a disk's data files are to change their
// byte order; it draws nothing itself. Show assigns the two order buttons and builds their texts,
// Check records a choice, and End turns it into m_result: the order to convert to, or 0 for no
// conversion. A later Show selects its button from that result. Text and Name give the wording of
// each control, which for several of them depends on Show having run.
const char kConversionDialogCaption[] = N_("Zarmo Data File Conversion");
// N_ only marks a string for translation. Tr looks it up when it is used, because these arrays are
// set up before main calls InitLanguage.
const char kConversionIntroText[] =
    N_("The data files recorded on an XTV disk can be stored in one of two different formats, depending on the CPU "
    "architecture.  In order for the satellite box to recognise the disk correctly, the files must be in the correct "
    "format.  If the format is not correct the box will fail to start up.");
const char kConversionAdviceText[] =
    N_("This screen helps you to decide if a conversion of your data files is necessary.  If in doubt you should assume "
    "that no conversion is required.  If the box fails to boot, you can return later and use Zarmo to perform the "
    "data conversion to the opposite file format.");

// In the order of XtvLayout::boxTextPair.
// TRANSLATORS: the boxes of each platform; keep the model names and numbers, translate the rest.
const BoxTextPair kBoxTextPairs[kBoxTextPairCount] = {
    // The UK rows.
    {N_("9F20nn: Pace PVR1 BSYSB3000\n4F2nnn: Amstrad PVR2/3 - DRX180/280\n4E30nn: Thomson HD - DSI8215\n"
     "9F30nn: Pace HD - TDS850NB\n9730nn: Samsung HD - HDSKY\n4F31nn: Amstrad HD - DRX890/5"),
     N_("9F21nn: Pace PVR2 - BSKYB3100\n9F23nn: Pace PVR2 - BSKYB3100\n4E20nn: Thomson Sky+160 - DSI620\n"
     "9F22nn: Pace PVR3 - TDS470N\n4E21nn: Thomson PVR3 - DSI8210\n4F30nn: Amstrad HD - DRX780")},
    // Australia Foxtel IQ1
    {N_("Foxtel IQ1 Australia Big Endian CPU boxes, including:\nPace - TDC480NF"),
     N_("Foxtel IQ1 Australia Little Endian CPU boxes")},
    // Australia Foxtel IQ2
    {N_("Foxtel IQ2 Australia Big Endian CPU boxes, including:\nPace - TDS850NF"),
     N_("Foxtel IQ2 Australia Little Endian CPU boxes")},
    // Brazil Sky+
    {N_("Sky+ Brazil Big Endian CPU boxes, including:\nUEC - DVR830"), N_("Sky+ Brazil Little Endian CPU boxes")},
    // Italy MySky
    {N_("Sky Italia Big Endian CPU boxes"), N_("Sky Italia Little Endian CPU boxes, including:\nPace - TDS460NS")},
    // Latin America Sky+
    {N_("SkyLA Big Endian CPU boxes"), N_("SkyLA Little Endian CPU boxes")},
    // NZ MySky HD
    {N_("MySky NZ HD Big Endian CPU boxes, including:\nPace - TDS850NNZ"), N_("MySky NZ HD Little Endian CPU boxes")},
    // NZ MySky
    {N_("MySky NZ Big Endian CPU boxes"), N_("MySky NZ Little Endian CPU boxes, including:\nPace - TDS460")},
    // USA DirecTV
    {N_("DirecTV Big Endian CPU boxes"), N_("DirecTV Little Endian CPU boxes")},
};

namespace {

constexpr char kSameBoxText[] = N_("Disk will be used in the same satellite box as the source disk.");
// TRANSLATORS: the processor's byte order (Big-Endian), then the boxes that have it.
constexpr char kOrderButtonFormat[] = N_("Disk will be used in a satellite box with a %s CPU.  For example:\n%s");
// TRANSLATORS: the same choice without its examples, as a screen reader names it.
constexpr char kOrderButtonName[] = N_("Disk will be used in a satellite box with a %s CPU.");

// Both arguments are the untranslated strings marked with N_; they are translated here, so passing
// text that went through Tr would look it up twice.
std::string OrderButtonText(const char* orderName, const char* boxes) {
  return Format(Tr(kOrderButtonFormat), Tr(orderName), Tr(boxes));
}

}  // namespace

const BoxTextPair& BoxTextsOf(const XtvLayout& row) {
  int pair = row.boxTextPair;
  // A number outside the table falls back to entry 0, the UK rows, so the result is a valid
  // reference into the static table for any layout.
  return kBoxTextPairs[pair >= 0 && pair < kBoxTextPairCount ? pair : 0];
}

// Any value other than ByteOrderBig reads as little endian.
std::string FormatListText(ByteOrder order) {
  return order == ByteOrderBig ? Tr("Big Endian CPU") : Tr("Little Endian CPU");
}

// target is the order the files will have afterwards, not the one they have now.
std::string SourceConversionConfirmText(ByteOrder target) {
  // TRANSLATORS: %s is the format (Big Endian CPU). The part from "please click Cancel" to the end is
  // replaced on the command line by its own advice: translate it as the separate entry that starts so.
  return Format(Tr("You are about to convert your SOURCE disk to %s format.\nAfter you have completed this conversion "
                   "the disk will no longer boot in the original source satellite box.\n\nIf you want to convert a "
                   "DESTINATION disk, please click Cancel and select Start Copy instead.\nYou will be asked if you "
                   "want to convert the destination disk at the end of the copy process."),
                FormatListText(target).c_str());
}

// Names the disk, since this question concerns the copy and not the source disk that the text
// above warns about.
std::string DestinationConversionConfirmText(ByteOrder target, const std::string& disk) {
  // TRANSLATORS: the disk, and the format (Big Endian CPU).
  return Format(Tr("You are about to convert the new DESTINATION disk %s to %s format.\nAfter this conversion the "
                   "disk will no longer work in the satellite box the source disk came from."),
                disk.c_str(), FormatListText(target).c_str());
}

CConversionDialog::CConversionDialog(ByteOrder plannerOrder, const XtvLayout& layout)
    : m_order(plannerOrder), m_layout(layout) {}

// The planner's layout is dereferenced here, so the drive must have one: the pointer can be null
// when no layout was matched.
CConversionDialog::CConversionDialog(const CXtvDrive& drive)
    : CConversionDialog(static_cast<ByteOrder>(drive.planner.dataByteOrder), *drive.planner.layout) {}

// Must run before the order buttons have their final texts. On a big-endian disk the big-endian
// button becomes ThisOrder, the little-endian one OtherOrder, and m_conversion is ByteOrderLittle.
void CConversionDialog::Show() {
  // 1026 always describes the order the disk has now, 1027 the other one.
  if (m_order == ByteOrderBig) {
    m_bigButton = ConversionControl::ThisOrder;
    m_littleButton = ConversionControl::OtherOrder;
    m_conversion = ByteOrderLittle;
  } else {
    // Takes any order that is not big, so an unknown order is handled as little endian.
    m_bigButton = ConversionControl::OtherOrder;
    m_littleButton = ConversionControl::ThisOrder;
    m_conversion = ByteOrderBig;
  }
  const BoxTextPair& boxes = BoxTextsOf(m_layout);
  // Built once per Show; Text hands them out unchanged afterwards.
  m_bigText = OrderButtonText(N_("Big-Endian"), boxes.bigEndian);
  m_littleText = OrderButtonText(N_("Little-Endian"), boxes.littleEndian);
  m_shown = true;
  // -1 stands for no choice, and the tests below replace it from the previous result. If the last
  // result was ByteOrderLittle on a big-endian disk, the little-endian button is OtherOrder and
  // gets selected again.
  m_choice = -1;
  if (m_result == 0)
    Check(ConversionControl::SameBox);
  else if (m_result == ByteOrderLittle)
    Check(m_littleButton);
  else if (m_result == ByteOrderBig)
    Check(m_bigButton);
}

void CConversionDialog::Check(int buttonId) {
  // The three ids have to be consecutive, since their distance from SameBox is the choice: 0 for
  // the same box, 1 for ThisOrder, 2 for OtherOrder. Other ids leave the choice as it was.
  if (buttonId >= ConversionControl::SameBox && buttonId <= ConversionControl::OtherOrder)
    m_choice = buttonId - ConversionControl::SameBox;
}

void CConversionDialog::End(bool ok) {
  if (!ok) m_choice = -1;
  // Only OtherOrder, choice 2, asks for a conversion: on a little-endian disk the result is then
  // ByteOrderBig. Cancelling, choosing nothing, the same box and ThisOrder all give 0, so the
  // result alone does not tell a cancel from a "no".
  m_result = m_choice == 2 ? m_conversion : 0;
}

std::string CConversionDialog::Name(int controlId) const {
  // An order button's text lists many box models, so its name leaves them out. Other controls, and
  // the order buttons before Show, use their text as the name.
  if (m_shown && (controlId == ConversionControl::ThisOrder || controlId == ConversionControl::OtherOrder))
    return Format(Tr(kOrderButtonName), controlId == m_bigButton ? Tr("Big-Endian") : Tr("Little-Endian"));
  return Text(controlId);
}

std::string CConversionDialog::Text(int controlId) const {
  switch (controlId) {
    // Id 0 stands for the dialog itself, whose text is the caption.
    case 0: return Tr(kConversionDialogCaption);
    case ConversionControl::SameBox: return Tr(kSameBoxText);
    case ConversionControl::CompatibleHeading: return Tr("Data Files Already Compatible - No Conversion Necessary");
    case ConversionControl::ConversionHeading: return Tr("Data File Conversion Required");
    // The introduction and the advice stay empty until Show has run.
    case ConversionControl::Intro: return m_shown ? Tr(kConversionIntroText) : "";
    case ConversionControl::Advice: return m_shown ? Tr(kConversionAdviceText) : "";
    case ConversionControl::ThisOrder:
    case ConversionControl::OtherOrder:
      // Before Show it is not known which order this button stands for, so the raw template comes
      // back, untranslated and with its %s marks.
      if (!m_shown) return kOrderButtonFormat;
      // The id says "this order" or "other order", so m_bigButton is needed to find which of the
      // two texts belongs to it.
      return controlId == m_bigButton ? m_bigText : m_littleText;
    default: return "";
  }
}
