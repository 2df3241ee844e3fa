// SPDX-License-Identifier: GPL-3.0-or-later
#include "uimodel/MessageBoxDialog.h"

#include "app/RunLog.h"
#include "app/Settings.h"

#include <atomic>
#include <cctype>
#include <cstdio>

const char kAppTitle[] = "Zarmo";

namespace {
std::atomic<IMessageBoxUi*> g_ui{nullptr};
}

void SetMessageBoxUi(IMessageBoxUi* ui) { g_ui = ui; }
IMessageBoxUi* GetMessageBoxUi() { return g_ui; }

std::string MessageBoxString(int stringId) {
  switch (stringId) {
    case 9001: return "&OK";  // one spelling with the texts that say "Press OK"
    case 9002: return "&Cancel";
    case 9003: return "&Abort";
    case 9004: return "&Retry";
    case 9005: return "&Ignore";
    case 9006: return "Ignore &all";
    case 9007: return "&Yes";
    case 9008: return "Yes to &all";
    case 9009: return "&No";
    case 9010: return "No to a&ll";
    case 9011: return "&Continue";
    case 9012: return "&Skip";
    case 9013: return "Skip &all";
    case 9014: return "&Help";
    case 9015: return "Don't display this &message again.";
    case 9016: return "Don't ask this &question again.";
    default: return "";
  }
}

std::string PlainCaption(const std::string& caption) {
  std::string out;
  for (char c : caption)
    if (c != '&') out += c;
  return out;
}

char AccessKey(const std::string& caption) {
  size_t amp = caption.find('&');
  if (amp == std::string::npos || amp + 1 >= caption.size()) return 0;
  return static_cast<char>(tolower(static_cast<unsigned char>(caption[amp + 1])));
}

long MessageTextChecksum(const std::string& text) {
  long sum = 0;
  for (size_t i = 0; i < text.size(); ++i) sum += static_cast<long>(i) * static_cast<signed char>(text[i]);
  return sum;
}

CMessageBoxDialog::CMessageBoxDialog(std::string text, std::string caption, uint32_t style, uint32_t helpId)
    : m_text(std::move(text)), m_caption(caption.empty() ? kAppTitle : std::move(caption)), m_style(style),
      m_helpId(helpId) {
  struct Entry {
    int id, stringId;
    bool isDefault, isCancel;
  };
  std::vector<Entry> set;
  switch (style & 0x0F) {
    case 1: set = {{IdOk, 9001, true, false}, {IdCancel, 9002, false, true}}; break;
    case 2: set = {{IdAbort, 9003, true, false}, {IdRetry, 9004, false, false}, {IdIgnore, 9005, false, false}}; break;
    case 3:
    case 4:
      set.push_back({IdYes, 9007, true, false});
      if (style & Mb::YesToAll) set.push_back({IdYesToAll, 9008, false, false});
      set.push_back({IdNo, 9009, false, false});
      if (style & Mb::NoToAll) set.push_back({IdNoToAll, 9010, false, false});
      if ((style & 0x0F) == 3) set.push_back({IdCancel, 9002, false, true});
      break;
    case 5: set = {{IdRetry, 9004, true, false}, {IdCancel, 9002, false, true}}; break;
    case 6: set = {{IdCancel, 9002, true, true}, {IdTryAgain, 9004, false, false}, {IdContinue, 9011, false, false}}; break;
    case 7: set = {{IdContinue, 9011, true, false}, {IdAbort, 9003, false, false}}; break;
    case 8: set = {{IdSkip, 9012, true, false}, {IdSkipAll, 9013, false, false}, {IdCancel, 9002, false, true}}; break;
    case 9: set = {{IdIgnore, 9005, true, false}, {IdIgnoreAll, 9006, false, false}, {IdCancel, 9002, false, true}}; break;
    default: set = {{IdOk, 9001, true, true}}; break;
  }
  if (style & Mb::Help) set.push_back({IdHelp, 9014, false, false});
  for (const Entry& e : set) {
    m_buttons.push_back({e.id, e.stringId, MessageBoxString(e.stringId)});
    if (e.isDefault) m_defaultId = e.id;
    if (e.isCancel) m_cancelId = e.id;
  }
  // 0x100 picks the second button, 0x200 the third, ... when that many exist.
  unsigned position = (style & 0x0F00) >> 8;
  if (position >= 1 && position <= 5 && position < m_buttons.size()) m_defaultId = m_buttons[position].id;
}

void CMessageBoxDialog::SetTimeout(int seconds, bool disabledUntilThen) {
  m_timeout = seconds;
  m_disabledUntilTimeout = disabledUntilThen;
}

MessageIcon CMessageBoxDialog::Icon() const {
  switch (m_style & 0xF0) {
    case Mb::IconStop: return MessageIcon::Stop;
    case Mb::IconQuestion: return MessageIcon::Question;
    case Mb::IconExclamation: return MessageIcon::Exclamation;
    case Mb::IconInformation: return MessageIcon::Information;
    default: return MessageIcon::None;
  }
}

int CMessageBoxDialog::CheckBoxStringId() const {
  if (m_style & Mb::CheckDontDisplay) return 9015;
  if (m_style & Mb::CheckDontAsk) return 9016;
  return 0;
}

std::string CMessageBoxDialog::ValueName() const {
  return m_helpId ? std::to_string(m_helpId) : std::to_string(MessageTextChecksum(m_text));
}

std::string CMessageBoxDialog::CountdownCaption(const std::string& caption, int secondsLeft) {
  if (secondsLeft <= 0) return caption;
  char text[256];
  snprintf(text, sizeof text, "%s = %d", caption.c_str(), secondsLeft);
  return text;
}

CMessageBoxDialog::CMessageBoxDialog(PromptId id, std::string text, std::string caption, uint32_t style,
                                     uint32_t helpId)
    : CMessageBoxDialog(std::move(text), std::move(caption), style, helpId) {
  m_id = id;
}

const char* PromptIdName(PromptId id) {
  switch (id) {
    case PromptId::Unnamed: return "Unnamed";
    case PromptId::AbortConfirm: return "AbortConfirm";
    case PromptId::SlowUsbWarning: return "SlowUsbWarning";
    case PromptId::NotValidXtv: return "NotValidXtv";
    case PromptId::NewerEpg: return "NewerEpg";
    case PromptId::LargePartitionWarning: return "LargePartitionWarning";
    case PromptId::OverOneTbWarning: return "OverOneTbWarning";
    case PromptId::PlatformMismatchWarning: return "PlatformMismatchWarning";
    case PromptId::CopyConfirm: return "CopyConfirm";
    case PromptId::InitialiseDisk: return "InitialiseDisk";
    case PromptId::RepairBootRecord: return "RepairBootRecord";
    case PromptId::FileSystemReadError: return "FileSystemReadError";
    case PromptId::FileSystemWriteError: return "FileSystemWriteError";
    case PromptId::VideoReadError: return "VideoReadError";
    case PromptId::VideoWriteError: return "VideoWriteError";
    case PromptId::FatCorruption: return "FatCorruption";
    case PromptId::SourceErrorsWarning: return "SourceErrorsWarning";
    case PromptId::ConvertSourceConfirm: return "ConvertSourceConfirm";
    case PromptId::FinishConversion: return "FinishConversion";
    case PromptId::VolumeInUse: return "VolumeInUse";
    case PromptId::DestinationFull: return "DestinationFull";
    case PromptId::StartOverUnfinished: return "StartOverUnfinished";
    case PromptId::ChangePartitionTable: return "ChangePartitionTable";
  }
  return "Unnamed";
}

int CMessageBoxDialog::DoModal() {
  // What this thread holds back in a log batch goes out before the question is asked.
  FlushLogBatch();
  bool hasCheck = CheckBoxStringId() != 0;
  if (hasCheck) {
    int remembered = GetSettingInt("MessageBoxes", ValueName(), -1);
    if (remembered != -1) return remembered;
  }
  IMessageBoxUi* ui = g_ui;
  if (!ui) {
    LogPrintf("No user interface for message box \"%s\": answered %d\n", m_caption.c_str(), m_defaultId);
    return m_defaultId;
  }
  MessageBoxAnswer answer = ui->Show(*this);
  if (hasCheck && answer.checkTicked) WriteSettingInt("MessageBoxes", ValueName(), answer.buttonId);
  return answer.buttonId;
}

bool CCountdown::Tick() {
  if (m_left <= 0) return false;
  --m_left;
  // A countdown with disabled buttons only enables them at the end.
  return m_left == 0 && !m_disabled;
}
