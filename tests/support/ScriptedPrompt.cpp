// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScriptedPrompt.h"

#include "xtvfs/XtvDrive.h"

// Answers message boxes from a queue and records each one, with a mutex guarding both lists so
// that a test may use them while another thread shows boxes. Bind sends a drive's questions here
// through m_job.
void ScriptedPrompt::Bind(CXtvDrive& drive) { drive.BindJob(m_job); }

void ScriptedPrompt::Answer(int buttonId, bool checkTicked) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_answers.push_back({buttonId, checkTicked});
}

std::vector<ScriptedPrompt::Shown> ScriptedPrompt::Boxes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_shown;
}

size_t ScriptedPrompt::Count() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_shown.size();
}

MessageBoxAnswer ScriptedPrompt::Show(const CMessageBoxDialog& box) {
  // Runs before the lock is taken, so the hook can call Answer without deadlock and its answer can
  // serve this box.
  if (m_hook) m_hook(box);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_shown.push_back({box.Text(), box.Caption(), box.Style(), box.DefaultButton(), box.TimeoutSeconds(), box.Id()});
  if (m_answers.empty()) return {box.DefaultButton(), false};
  MessageBoxAnswer answer = m_answers.front();
  m_answers.pop_front();
  return answer;
}
