// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/TerminalPrompt.h"

#include "cli/Commands.h"
#include "cli/TerminalText.h"

#include "app/RunLog.h"
#include "session/AutoAnswers.h"

#include <cctype>
#include <cstdio>
#include <string>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Puts a message box on standard error as text and turns a preset, a countdown or a single key
// into its answer. Show asks the preset first, then takes the unattended path when standard input
// is no terminal, and otherwise loops over raw keys. Both waiting paths share one countdown and
// watch the close descriptor, whose signal ends the box with button 0. ButtonLine supplies the
// line that the key loop redraws.
std::string ButtonLine(const CMessageBoxDialog& box, int secondsLeft) {
  std::string line;
  for (const MessageButton& b : box.Buttons()) {
    std::string caption = b.caption;
    size_t amp = caption.find('&');
    // The ampersand stands before the access key: "&Yes" becomes "[Y]es". One at the very end of a
    // caption has no letter to mark, so that caption is shown as it is.
    std::string shown = amp == std::string::npos || amp + 1 >= caption.size()
                            ? caption
                            : caption.substr(0, amp) + "[" + caption.substr(amp + 1, 1) + "]" + caption.substr(amp + 2);
    if (b.id == box.DefaultButton()) shown = "*" + CMessageBoxDialog::CountdownCaption(shown, secondsLeft);
    line += "  " + shown;
  }
  return line;
}

// Raw keys for the life of the object.
class RawTerminal {
 public:
  // When the settings cannot be read or changed, m_ok stays false and the destructor leaves the
  // terminal alone.
  RawTerminal() {
    if (tcgetattr(STDIN_FILENO, &m_saved) != 0) return;
    termios raw = m_saved;
    // Without ICANON a key arrives without waiting for Enter, and without ECHO it is not printed
    // into the button line. ISIG is not touched, so Ctrl+C still raises its signal.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    m_ok = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
  ~RawTerminal() {
    if (m_ok) tcsetattr(STDIN_FILENO, TCSANOW, &m_saved);
  }

 private:
  termios m_saved{};
  bool m_ok = false;
};

// Waits up to ms for the close descriptor; true when it became readable.
bool Closed(int fd, int ms) {
  // With no descriptor to watch, the wait is a plain sleep, which keeps the caller's countdown at
  // its pace.
  if (fd < 0) {
    usleep(static_cast<useconds_t>(ms) * 1000);
    return false;
  }
  pollfd pfd{fd, POLLIN, 0};
  return poll(&pfd, 1, ms) > 0 && (pfd.revents & POLLIN);
}

// The caption comes back with its ampersand, so the caller strips it; a box without a button of
// the default id gives an empty string.
std::string DefaultCaption(const CMessageBoxDialog& box) {
  for (const MessageButton& b : box.Buttons())
    if (b.id == box.DefaultButton()) return b.caption;
  return "";
}

}  // namespace

// The second member of the answer is the check box; only a key press can set it, the other ways
// out return false.
MessageBoxAnswer CTerminalPrompt::Show(const CMessageBoxDialog& box) {
  if (m_preset) {
    int id = m_preset(box);
    if (id) {
      LogPrintf("Answered \"%s\" with %d from the command line\n", box.LogCaption().c_str(), id);
      std::string answer;
      for (const MessageButton& b : box.Buttons())
        if (b.id == id) answer = PlainCaption(b.caption);
      // A preset id that belongs to none of the buttons is shown as its number.
      if (answer.empty()) answer = std::to_string(id);
      // --quiet: the answer is in the log; the terminal shows only errors and the result.
      if (!Globals().quiet)
        fprintf(stderr, Tr("\n== %s ==\n%s\n-> %s (from the command line)\n"), box.Caption().c_str(),
                WrapForTerminal(stderr, box.Text()).c_str(), answer.c_str());
      return {id, false};
    }
  }
  // Standard input decides whether a person can answer, standard error whether the button line can
  // be redrawn in place: the two can be redirected separately.
  bool interactive = isatty(STDIN_FILENO);
  bool liveLine = isatty(STDERR_FILENO);
  fprintf(stderr, "\n== %s ==\n%s\n", box.Caption().c_str(), WrapForTerminal(stderr, box.Text()).c_str());
  if (box.CheckBoxStringId())
    fprintf(stderr, Tr("(%s: press the key in upper case)\n"), PlainCaption(MessageBoxString(box.CheckBoxStringId())).c_str());
  CCountdown countdown(box.TimeoutSeconds(), box.DisabledUntilTimeout());
  if (!interactive) {
    // A non-zero id here answers at once, without running the countdown.
    if (int id = UnattendedAnswer(box)) {
      std::string caption, english;
      for (const MessageButton& b : box.Buttons())
        if (b.id == id) {
          caption = PlainCaption(b.caption);
          english = InEnglish([&] { return PlainCaption(MessageBoxString(b.stringId)); });
        }
      LogPrintf("No terminal: \"%s\" answered %s\n", PromptIdName(box.Id()), english.c_str());
      if (YesAnswers(box.Id()))
        fprintf(stderr, Tr("-> %s (no terminal: only --yes agrees to a write)\n"), caption.c_str());
      else
        fprintf(stderr, Tr("-> %s (no terminal: --yes does not answer this question; a person must, on a terminal)\n"),
                caption.c_str());
      return {id, false};
    }
    if (countdown.Running())
      fprintf(stderr, Tr("%s\n(no terminal: the default is taken in %d seconds)\n"), ButtonLine(box, 0).c_str(),
              countdown.SecondsLeft());
    // One tick per wait of a second. A box without a countdown skips the loop and takes its
    // default immediately.
    while (countdown.Running()) {
      if (Closed(m_closeFd, 1000)) return {0, false};
      if (countdown.Tick()) break;
    }
    fprintf(stderr, "-> %s\n", PlainCaption(DefaultCaption(box)).c_str());
    return {box.DefaultButton(), false};
  }
  // Created after the unattended path, so the terminal changes only when keys will be read; the
  // destructor restores it on each return below.
  RawTerminal raw;
  int shownSeconds = 0;  // the caption stays plain until the first tick
  while (true) {
    // The carriage return draws over the previous line, and the spaces after it cover the leftover
    // when the seconds get shorter, as from 10 to 9.
    fprintf(stderr, liveLine ? "\r%s   " : "%s\n", ButtonLine(box, shownSeconds).c_str());
    fflush(stderr);
    pollfd pfds[2] = {{STDIN_FILENO, POLLIN, 0}, {m_closeFd, POLLIN, 0}};
    // The second entry counts only with a close descriptor. Without a countdown the timeout is -1,
    // which waits until something happens.
    int ready = poll(pfds, m_closeFd >= 0 ? 2 : 1, countdown.Running() ? 1000 : -1);
    // Tested before the key, so a key that arrives together with the end of the job is not taken
    // as an answer.
    if (ready > 0 && m_closeFd >= 0 && (pfds[1].revents & POLLIN)) {
      // The job this box asked about has ended: the question no longer stands.
      fputs(Tr("\n(closed: the job has ended)\n"), stderr);
      LogPrintf("\"%s\" closed without an answer\n", box.LogCaption().c_str());
      return {0, false};
    }
    if (ready == 0) {
      bool press = countdown.Tick();
      shownSeconds = countdown.SecondsLeft();
      if (press) {
        fprintf(stderr, "\n");
        return {box.DefaultButton(), false};
      }
      continue;
    }
    char c = 0;
    // A failed poll or the end of the input takes the default, since looping on would ask a
    // terminal that no longer answers.
    if (ready < 0 || read(STDIN_FILENO, &c, 1) != 1) {
      fprintf(stderr, "\n");
      return {box.DefaultButton(), false};
    }
    if (!countdown.ButtonsEnabled()) continue;  // keys are swallowed while the buttons are disabled
    if (c == '\n' || c == '\r') {
      fprintf(stderr, "\n");
      return {box.DefaultButton(), false};
    }
    // 27 is the Escape byte. A box whose cancel button is -1 cannot be dismissed, so the key is
    // ignored.
    if (c == 27) {
      if (box.CancelButton() != -1) {
        fprintf(stderr, "\n");
        return {box.CancelButton(), false};
      }
      continue;
    }
    // With a check box, "Y" answers Yes and ticks it while "y" only answers. Without one, both
    // cases mean the same.
    bool ticked = isupper(static_cast<unsigned char>(c)) && box.CheckBoxStringId();
    char key = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    for (const MessageButton& b : box.Buttons()) {
      if (AccessKey(b.caption) != key) continue;
      if (b.id == IdHelp) {
        fputs(Tr("\nHelp is not available on the command line.\n"), stderr);
        // Leaves only the button loop: the box stays open and its buttons are drawn again.
        break;
      }
      fprintf(stderr, "\n");
      return {b.id, ticked};
    }
  }
}
