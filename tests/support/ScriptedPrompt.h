// SPDX-License-Identifier: GPL-3.0-or-later
// A message-box front end for tests: answers from a script, records every box it was shown.
#pragma once

#include "uimodel/MessageBoxDialog.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class ScriptedPrompt : public IMessageBoxUi {
 public:
  struct Shown {
    std::string text, caption;
    uint32_t style;
    int defaultButton;
    int timeoutSeconds;
    PromptId id;
  };
  // Installs itself as the front end for its lifetime.
  ScriptedPrompt();
  ~ScriptedPrompt() override;
  // Answers given in order; when they run out, the box's default button is pressed.
  void Answer(int buttonId, bool checkTicked = false);
  // Called while a box is shown (e.g. to advance a fake clock).
  void OnShow(std::function<void(const CMessageBoxDialog&)> hook) { m_hook = std::move(hook); }
  std::vector<Shown> Boxes() const;
  size_t Count() const;

  MessageBoxAnswer Show(const CMessageBoxDialog& box) override;

 private:
  mutable std::mutex m_mutex;
  std::deque<MessageBoxAnswer> m_answers;
  std::vector<Shown> m_shown;
  std::function<void(const CMessageBoxDialog&)> m_hook;
  IMessageBoxUi* m_previous;
};
