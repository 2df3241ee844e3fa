// SPDX-License-Identifier: GPL-3.0-or-later
// The tip of the day without a toolkit: the tips document (an HTML page whose table cells are the tips,
// the first a welcome text), the current cell, stepping with wrap-around, and the settings it keeps.
#pragma once

#include <string>
#include <vector>

// Settings section and values.
extern const char kTipSection[];    // "TipOfTheDay"
extern const char kTipStartUp[];    // "StartUp": show tips at start-up (default 1)
extern const char kTipNumber[];     // "TipNo": the cell shown last (default 0: none yet)

// The n-th piece (n from 1) of text between a start mark and an end mark, compared without regard to
// case: it runs from the end of the n-th start mark to the next end mark, or to the end of the text;
// "" when there are fewer than n start marks.
std::string ExtractPiece(const std::string& text, const std::string& startMark, const std::string& endMark, int n);

// The first piece between "<BODY>" and "</BODY>" with line ends turned into spaces and runs of
// spaces made single; "" for a document without a body.
std::string TipBodyOf(const std::string& document);

// Whether the tips are to be shown at start-up (the "StartUp" setting).
bool TipsWantedAtStartUp();

class CTipBook {
 public:
  explicit CTipBook(const std::string& document);

  // Starts a showing from the stored number of the cell shown last: a number of at least 1 starts one
  // cell later; otherwise the welcome cell shows (first-run mode). False when no cell could be fetched.
  bool Start(int tipNo);
  // One cell on (past the last, back to cell 1) or back (before cell 1, to the last); false when no cell
  // could be fetched (the text then stays as it was).
  bool Next();
  bool Previous();

  int Current() const { return m_current; }
  int CellCount() const { return m_count; }
  bool FirstRun() const { return m_firstRun; }
  // The markup of the cell shown, in the user's language; "" before a cell was fetched.
  const std::string& Text() const { return m_text; }
  // "Welcome" in first-run mode, else "Did You Know?" (English: the dialog shows it translated).
  const char* HeadingText() const { return m_welcome ? "Welcome" : "Did You Know?"; }

 private:
  bool Fetch(int k);
  std::string Cell(int k) const;  // the (k + 1)-th piece between the cell marks

  std::vector<std::string> m_cells;  // every piece between "<TD>" and "</TD>", in order
  int m_count = 0;
  int m_current = 0;
  bool m_firstRun = false;
  bool m_welcome = false;
  std::string m_text;
};

// The heading markup of the tip dialog for a heading string and the colour of the rule under it.
std::string TipHeadingMarkup(const std::string& heading, int red, int green, int blue);
