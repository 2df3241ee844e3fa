// SPDX-License-Identifier: GPL-3.0-or-later
// A message-box front end for tests: answers from a script, records every box it was shown. It
// carries a job whose questions come to it, so that a test binds its drives to that job (Bind) or
// runs a job function with Job(), and gives a session its boxes with SetMessageBoxUi(&prompt).
#pragma once

#include "job/Job.h"
#include "uimodel/MessageBoxDialog.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CXtvDrive;

class ScriptedPrompt : public IMessageBoxUi {
 public:
  struct Shown {
    std::string text, caption;
    uint32_t style;
    int defaultButton;
    int timeoutSeconds;
    PromptId id;
  };
  ScriptedPrompt() = default;
  // Answers given in order; when they run out, the box's default button is pressed.
  void Answer(int buttonId, bool checkTicked = false);
  // Called while a box is shown (e.g. to advance a fake clock).
  void OnShow(std::function<void(const CMessageBoxDialog&)> hook) { m_hook = std::move(hook); }
  std::vector<Shown> Boxes() const;
  size_t Count() const;

  MessageBoxAnswer Show(const CMessageBoxDialog& box) override;

  // The script as the question front end of a job.
  IPromptUi* Prompts() { return &m_prompts; }
  // A job whose questions come to this script.
  CJob& Job() { return m_job; }
  // Binds drive to Job() (the drive must not be used once the script is gone).
  void Bind(CXtvDrive& drive);

 private:
  mutable std::mutex m_mutex;
  std::deque<MessageBoxAnswer> m_answers;
  std::vector<Shown> m_shown;
  std::function<void(const CMessageBoxDialog&)> m_hook;
  CMessageBoxPrompts m_prompts{this};
  CJob m_job{"Test", &m_prompts};
};
