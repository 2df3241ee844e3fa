// SPDX-License-Identifier: GPL-3.0-or-later
// The conversion choice without a toolkit: which radio button stands for which byte order, the
// texts the dialog shows for a drive's layout row, the preselection, and the result. A front end
// draws it, lets the user pick a button and ends it with OK or Cancel.
#pragma once

#include "planner/PlannerFormat.h"
#include "xtvfs/XtvLayout.h"

#include <string>

class CXtvDrive;

// Control ids of the dialog.
namespace ConversionControl {
constexpr int SameBox = 1025;    // no conversion: the source's box
constexpr int ThisOrder = 1026;  // no conversion: a box of the order the disk has now
constexpr int OtherOrder = 1027; // conversion: a box of the other order
constexpr int Intro = 1028, Advice = 1029, CompatibleHeading = 1030, ConversionHeading = 1031;
}  // namespace ConversionControl

extern const char kConversionDialogCaption[];
extern const char kConversionIntroText[];   // string 9021
extern const char kConversionAdviceText[];  // string 9022

// The two descriptions of the boxes a layout row's disks work in, by their CPU's byte order.
struct BoxTextPair {
  const char* bigEndian;
  const char* littleEndian;
};
constexpr int kBoxTextPairCount = 9;
extern const BoxTextPair kBoxTextPairs[kBoxTextPairCount];
const BoxTextPair& BoxTextsOf(const XtvLayout& row);

// The main window's format list entry for a byte order ("Little Endian CPU", "Big Endian CPU").
std::string FormatListText(ByteOrder order);
// The confirmation before the source disk itself is converted to target.
std::string SourceConversionConfirmText(ByteOrder target);
// The confirmation before a copy's new disk, named by disk, is converted to target.
std::string DestinationConversionConfirmText(ByteOrder target, const std::string& disk);

class CConversionDialog {
 public:
  // plannerOrder is the drive's planner byte order (unknown counts as little-endian).
  CConversionDialog(ByteOrder plannerOrder, const XtvLayout& layout);
  explicit CConversionDialog(const CXtvDrive& drive);

  // 0 preselects "same box", a byte order the button of that order; set before Show.
  void SetPreset(int preset) { m_result = preset; }
  // Fills the texts and checks the preset's button (no button is checked before).
  void Show();
  // The user checks a button (one of 1025..1027); the other two are unchecked.
  void Check(int buttonId);
  // Index of the checked button within 1025..1027, -1 when none.
  int CheckedButton() const { return m_choice < 0 ? 0 : ConversionControl::SameBox + m_choice; }
  // Ends the dialog. The result is the conversion's byte order after OK with 1027 checked, else 0.
  void End(bool ok);
  int Result() const { return m_result; }

  int BigEndianButton() const { return m_bigButton; }
  int LittleEndianButton() const { return m_littleButton; }
  // The text of a control (or the caption for id 0) as it stands now.
  std::string Text(int controlId) const;
  // A choice's name without its examples, for a screen reader: its first sentence (the text itself
  // for the other controls).
  std::string Name(int controlId) const;

 private:
  ByteOrder m_order;
  const XtvLayout& m_layout;
  int m_result = 0;
  int m_choice = -1;
  int m_bigButton = ConversionControl::OtherOrder, m_littleButton = ConversionControl::ThisOrder;
  ByteOrder m_conversion = ByteOrderBig;
  bool m_shown = false;
  std::string m_bigText, m_littleText;
};
