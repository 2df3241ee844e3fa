// SPDX-License-Identifier: GPL-3.0-or-later
// The program's message box, without a toolkit: button sets from a style word, the default
// by position, remembered answers in the settings, and the countdown that presses the default.
// A front end (Qt window, terminal, test script) shows it through IMessageBoxUi.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "job/Prompt.h"

enum class MessageIcon { None, Stop, Question, Exclamation, Information };

struct MessageButton {
  int id;
  int stringId;  // caption string number (9001..9014)
  std::string caption;
};

// Caption texts of the string table (9001..9016) in the user's language; "" for an unknown number.
std::string MessageBoxString(int stringId);
// The caption with its access key marker removed ("&Retry" -> "Retry") and the key ('r').
std::string PlainCaption(const std::string& caption);
char AccessKey(const std::string& caption);

class IMessageBoxUi;

class CMessageBoxDialog {
 public:
  // caption is English (marked N_ where it is written): the box shows it translated, and the log
  // names the box by the English one. text is shown as given.
  CMessageBoxDialog(std::string text, std::string caption, uint32_t style, uint32_t helpId = 0);
  // A box with a stable name that automatic answers go by.
  CMessageBoxDialog(PromptId id, std::string text, std::string caption, uint32_t style, uint32_t helpId = 0);

  // Arms the countdown: the default button is pressed after seconds (or, with
  // disabledUntilThen, the buttons stay disabled until then).
  void SetTimeout(int seconds, bool disabledUntilThen);

  // Returns the remembered answer without showing anything when the style has a check box and an
  // answer is stored; otherwise shows the box through ui and returns the pressed id. Without a ui
  // the default button is taken (logged).
  int DoModal(IMessageBoxUi* ui);

  PromptId Id() const { return m_id; }
  const std::string& Text() const { return m_text; }
  const std::string& Caption() const { return m_caption; }
  // The caption in English, for the run log.
  const std::string& LogCaption() const { return m_logCaption; }
  uint32_t Style() const { return m_style; }
  uint32_t HelpId() const { return m_helpId; }
  const std::vector<MessageButton>& Buttons() const { return m_buttons; }
  int DefaultButton() const { return m_defaultId; }
  int CancelButton() const { return m_cancelId; }  // -1 when none
  MessageIcon Icon() const;
  int CheckBoxStringId() const;  // 9015, 9016 or 0 for no check box
  std::string ValueName() const;  // name of the remembered answer in "MessageBoxes"
  int TimeoutSeconds() const { return m_timeout; }
  bool DisabledUntilTimeout() const { return m_disabledUntilTimeout; }
  // The caption of a button while a countdown shows secondsLeft ("&Retry = 9"; plain at 0).
  static std::string CountdownCaption(const std::string& caption, int secondsLeft);

 private:
  PromptId m_id = PromptId::Unnamed;
  std::string m_text, m_logCaption, m_caption;
  uint32_t m_style, m_helpId;
  std::vector<MessageButton> m_buttons;
  int m_defaultId = IdOk, m_cancelId = -1;
  int m_timeout = 0;
  bool m_disabledUntilTimeout = false;
};

// One-second countdown ticks of a box. Tick returns true when the default button must be pressed.
class CCountdown {
 public:
  CCountdown(int seconds, bool disabledUntilThen) : m_left(seconds), m_disabled(disabledUntilThen) {}
  bool Tick();
  int SecondsLeft() const { return m_left; }
  bool ButtonsEnabled() const { return !m_disabled || m_left <= 0; }
  bool Running() const { return m_left > 0; }

 private:
  int m_left;
  bool m_disabled;
};

// The sum over i of i times byte i of the text as a signed 8-bit value.
long MessageTextChecksum(const std::string& text);

struct MessageBoxAnswer {
  int buttonId;
  bool checkTicked;  // state of the "Don't ... again" check box when the box ended
};

// A front end that shows boxes. Show blocks until a button other than Help ends the box.
// Threads: Show comes on whichever thread asks: a job's thread, the block copier's writer, a
// scan's worker, or the controlling thread. Two threads may ask at once (each job's port shows
// one question at a time, but two jobs or a job and the controlling thread may ask together), so
// an implementation serialises boxes itself. A window runs the box on its user-interface thread
// through a blocking queued call (directly when already there) and returns the answer to the
// waiting thread; the command line asks on the calling thread.
class IMessageBoxUi {
 public:
  virtual ~IMessageBoxUi() = default;
  virtual MessageBoxAnswer Show(const CMessageBoxDialog& box) = 0;
};

// A job's questions shown as the program's message boxes through a front end: each question
// becomes a CMessageBoxDialog with its id, text, caption, style and countdown.
class CMessageBoxPrompts : public IPromptUi {
 public:
  explicit CMessageBoxPrompts(IMessageBoxUi* ui = nullptr) : m_ui(ui) {}
  void SetUi(IMessageBoxUi* ui) { m_ui = ui; }
  IMessageBoxUi* Ui() const { return m_ui; }
  int Ask(const PromptRequest& request) override;

 private:
  IMessageBoxUi* m_ui;
};
