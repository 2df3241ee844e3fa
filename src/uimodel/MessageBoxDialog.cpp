// SPDX-License-Identifier: GPL-3.0-or-later
#include "uimodel/MessageBoxDialog.h"

#include "app/Language.h"
#include "app/RunLog.h"
#include "app/Settings.h"

#include <cctype>
#include <cstdio>

// TRANSLATORS: the message boxes' buttons. The letter after & is the button's key (on a terminal
// too): choose a plain letter (no accent) that no other button of the same box uses.
std::string MessageBoxString(int stringId) {
  // These numbers tie three places together: the button sets hand them over as stringId, the
  // constructor turns them into captions, and CheckBoxStringId returns the last two.
  switch (stringId) {
    case 9001: return Tr("&OK");  // one spelling with the texts that say "Press OK"
    case 9002: return Tr("&Cancel");
    case 9003: return Tr("&Abort");
    case 9004: return Tr("&Retry");
    case 9005: return Tr("&Ignore");
    case 9006: return Tr("Ignore &all");
    case 9007: return Tr("&Yes");
    case 9008: return Tr("Yes to &all");
    case 9009: return Tr("&No");
    case 9010: return Tr("No to a&ll");
    // The key is 'l' because "Yes to &all" already takes 'a', so both can stand in one box.
    case 9011: return Tr("&Continue");
    case 9012: return Tr("&Skip");
    case 9013: return Tr("Skip &all");
    case 9014: return Tr("&Help");
    case 9015: return Tr("Don't display this &message again.");
    case 9016: return Tr("Don't ask this &question again.");
    default: return "";
  }
}

std::string PlainCaption(const std::string& caption) {
  std::string out;
  for (char c : caption)
    if (c != '&') out += c;
  return out;
}

// Looks at the first '&' only: "No to a&ll" gives 'l'. Returns 0 without a marker or when nothing
// follows it.
char AccessKey(const std::string& caption) {
  size_t amp = caption.find('&');
  if (amp == std::string::npos || amp + 1 >= caption.size()) return 0;
  return static_cast<char>(tolower(static_cast<unsigned char>(caption[amp + 1])));
}

// The position weighs each byte, so order counts: "ab" gives 0*97 + 1*98 = 98, "ba" gives 97. The
// cast to signed char keeps the sum the same where plain char is unsigned. ValueName stores
// answers under this number, so another formula would lose the remembered ones.
long MessageTextChecksum(const std::string& text) {
  long sum = 0;
  for (size_t i = 0; i < text.size(); ++i) sum += static_cast<long>(i) * static_cast<signed char>(text[i]);
  return sum;
}

// m_caption is translated from m_logCaption, so the class must go on declaring m_logCaption first:
// members are initialised in declaration order, not in the order written here.
CMessageBoxDialog::CMessageBoxDialog(std::string text, std::string caption, uint32_t style, uint32_t helpId)
    : m_text(std::move(text)), m_logCaption(caption.empty() ? kAppTitle : std::move(caption)),
      m_caption(Tr(m_logCaption.c_str())), m_style(style), m_helpId(helpId) {
  const PromptButtons set = ButtonsOfStyle(style);
  for (const PromptButton& b : set.buttons) m_buttons.push_back({b.id, b.stringId, MessageBoxString(b.stringId)});
  m_defaultId = set.defaultId;
  m_cancelId = set.cancelId;
}

// Only records the wish; no clock starts here. Zero seconds, the initial value, means no
// countdown.
void CMessageBoxDialog::SetTimeout(int seconds, bool disabledUntilThen) {
  m_timeout = seconds;
  m_disabledUntilTimeout = disabledUntilThen;
}

MessageIcon CMessageBoxDialog::Icon() const {
  // The icon is a value in these four bits, so the masked value is compared whole; the other style
  // bits do not matter.
  switch (m_style & 0xF0) {
    case Mb::IconStop: return MessageIcon::Stop;
    case Mb::IconQuestion: return MessageIcon::Question;
    case Mb::IconExclamation: return MessageIcon::Exclamation;
    case Mb::IconInformation: return MessageIcon::Information;
    default: return MessageIcon::None;
  }
}

int CMessageBoxDialog::CheckBoxStringId() const {
  // If both check box styles are set, this one wins.
  if (m_style & Mb::CheckDontDisplay) return 9015;
  if (m_style & Mb::CheckDontAsk) return 9016;
  return 0;
}

// A non-zero help id names the answer whatever the wording. Without one the name comes from the
// shown text, so a box with other words or other inserted values normally has its own answer.
std::string CMessageBoxDialog::ValueName() const {
  return m_helpId ? std::to_string(m_helpId) : std::to_string(MessageTextChecksum(m_text));
}

std::string CMessageBoxDialog::CountdownCaption(const std::string& caption, int secondsLeft) {
  if (secondsLeft <= 0) return caption;
  // Captions that do not fit are cut by snprintf.
  char text[256];
  snprintf(text, sizeof text, "%s = %d", caption.c_str(), secondsLeft);
  return text;
}

CMessageBoxDialog::CMessageBoxDialog(PromptId id, std::string text, std::string caption, uint32_t style,
                                     uint32_t helpId)
    : CMessageBoxDialog(std::move(text), std::move(caption), style, helpId) {
  m_id = id;
}

int CMessageBoxDialog::DoModal(IMessageBoxUi* ui) {
  // What this thread holds back in a log batch goes out before the question is asked.
  FlushLogBatch();
  bool hasCheck = CheckBoxStringId() != 0;
  if (hasCheck) {
    // -1 stands for "nothing stored", so no button may use it as its id. The lookup comes before
    // the check for a front end, so a remembered answer also holds without one.
    int remembered = GetSettingInt("MessageBoxes", ValueName(), -1);
    if (remembered != -1) return remembered;
  }
  if (!ui) {
    LogPrintf("No user interface for message box \"%s\": answered %d\n", m_logCaption.c_str(), m_defaultId);
    return m_defaultId;
  }
  MessageBoxAnswer answer = ui->Show(*this);
  // Whichever button ended the box is stored, but only with the check box ticked.
  if (hasCheck && answer.checkTicked) WriteSettingInt("MessageBoxes", ValueName(), answer.buttonId);
  return answer.buttonId;
}

bool CCountdown::Tick() {
  // Once at zero it keeps returning false, so the default is pressed at most once. Starting from 2
  // with enabled buttons, the calls return false, true, false.
  if (m_left <= 0) return false;
  --m_left;
  // A countdown with disabled buttons only enables them at the end.
  return m_left == 0 && !m_disabled;
}

// No help id is passed on, so a remembered answer to a job's question goes by the checksum of its
// text.
int CMessageBoxPrompts::Ask(const PromptRequest& request) {
  CMessageBoxDialog box(request.id, request.text, request.caption, request.style);
  if (request.countdownSeconds > 0) box.SetTimeout(request.countdownSeconds, false);
  return box.DoModal(m_ui);
}
