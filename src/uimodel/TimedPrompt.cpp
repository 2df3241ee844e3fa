// SPDX-License-Identifier: GPL-3.0-or-later
#include "uimodel/TimedPrompt.h"

#include "app/JobState.h"
#include "uimodel/MessageBoxDialog.h"

int TimedModal(const std::function<int()>& run) {
  int64_t start = NowSeconds();
  int result = run();
  PausedSeconds += static_cast<int32_t>(NowSeconds() - start);
  return result;
}

int TimedMessageBox(const std::string& text, uint32_t style) {
  return TimedMessageBox(PromptId::Unnamed, text, style);
}

int TimedMessageBox(PromptId id, const std::string& text, uint32_t style) {
  CMessageBoxDialog box(id, text, kAppTitle, style);
  return TimedModal([&] { return box.DoModal(); });
}

int TimedModalWithCountdown(CMessageBoxDialog& box) {
  box.SetTimeout(10, false);
  return TimedModal([&] { return box.DoModal(); });
}
