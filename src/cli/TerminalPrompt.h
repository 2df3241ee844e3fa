// SPDX-License-Identifier: GPL-3.0-or-later
// Message boxes on the terminal: the text, the buttons with their access keys, the default
// marked, and a live countdown that presses the default. Without a terminal on standard input
// a box takes its default (at once, or when its countdown runs out), except that a prompt whose
// Yes would write to a disk takes No: only --yes consents unattended.
#pragma once

#include "uimodel/MessageBoxDialog.h"

#include <functional>

class CTerminalPrompt : public IMessageBoxUi {
 public:
  // An answer source for unattended runs: returns a button id, or 0 to ask as usual.
  using Preset = std::function<int(const CMessageBoxDialog&)>;
  void SetPreset(Preset preset) { m_preset = std::move(preset); }
  const Preset& GetPreset() const { return m_preset; }
  // A descriptor that becomes readable when an open box is to close without an answer (the job it
  // asked about has ended); -1 for none. Show then returns button 0.
  void SetCloseFd(int fd) { m_closeFd = fd; }
  MessageBoxAnswer Show(const CMessageBoxDialog& box) override;

 private:
  Preset m_preset;
  int m_closeFd = -1;
};

// The terminal prompt of the command RunCli runs (nullptr outside one).
void SetRunPrompt(CTerminalPrompt* prompt);
CTerminalPrompt* RunPrompt();
