// SPDX-License-Identifier: GPL-3.0-or-later
#include "uimodel/TipDocument.h"

#include "app/Language.h"
#include "app/Settings.h"
#include "uimodel/DocumentTexts.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

const char kTipSection[] = "TipOfTheDay";
const char kTipStartUp[] = "StartUp";
const char kTipNumber[] = "TipNo";

namespace {

size_t FindNoCase(const std::string& text, const std::string& mark, size_t from) {
  if (mark.empty() || from > text.size()) return std::string::npos;
  for (size_t i = from; i + mark.size() <= text.size(); ++i)
    if (strncasecmp(text.data() + i, mark.data(), mark.size()) == 0) return i;
  return std::string::npos;
}

// Every piece between the marks, in order (the n-th of ExtractPiece is pieces[n - 1]).
std::vector<std::string> AllPieces(const std::string& text, const std::string& startMark, const std::string& endMark) {
  std::vector<std::string> pieces;
  size_t at = FindNoCase(text, startMark, 0);
  while (at != std::string::npos) {
    size_t begin = at + startMark.size();
    size_t end = FindNoCase(text, endMark, begin);
    pieces.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    at = FindNoCase(text, startMark, begin);
  }
  return pieces;
}

}  // namespace

std::string ExtractPiece(const std::string& text, const std::string& startMark, const std::string& endMark, int n) {
  if (n < 1) return "";
  size_t at = FindNoCase(text, startMark, 0);
  for (int k = 1; k < n && at != std::string::npos; ++k) at = FindNoCase(text, startMark, at + startMark.size());
  if (at == std::string::npos) return "";
  size_t begin = at + startMark.size();
  size_t end = FindNoCase(text, endMark, begin);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

std::string TipBodyOf(const std::string& document) {
  std::string body = ExtractPiece(document, "<BODY>", "</BODY>", 1);
  std::string out;
  out.reserve(body.size());
  for (char c : body) {
    if (c == '\r' || c == '\n') c = ' ';
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

bool TipsWantedAtStartUp() { return GetSettingInt(kTipSection, kTipStartUp, 1) != 0; }

CTipBook::CTipBook(const std::string& document) {
  m_cells = AllPieces(TipBodyOf(document), "<TD>", "</TD>");
  // The count is the number of the last cell that is not empty.
  m_count = static_cast<int>(m_cells.size());
  while (m_count > 0 && m_cells[m_count - 1].empty()) --m_count;
}

std::string CTipBook::Cell(int k) const {
  return k >= 0 && k < static_cast<int>(m_cells.size()) ? m_cells[k] : std::string();
}

bool CTipBook::Fetch(int k) {
  if (!m_firstRun && k < 1) k = 1;
  std::string text = Cell(k);
  if (text.empty()) {
    k = 1;
    text = Cell(1);
  }
  m_current = k;
  if (text.empty()) return false;
  // The cell in the user's language: the catalog holds each cell single-spaced.
  const std::string key = SingleSpaced(text);
  const char* translated = Tr(key.c_str());
  m_text = translated == key.c_str() ? text : translated;
  return true;
}

bool CTipBook::Start(int tipNo) {
  if (tipNo >= 1) {
    // A number past the document (an old or edited setting) starts again at cell 1 through the fetch.
    m_current = std::min(tipNo, m_count) + 1;
    m_firstRun = false;
  } else {
    m_current = 0;
    m_firstRun = true;
  }
  m_welcome = m_firstRun;
  return Fetch(m_current);
}

bool CTipBook::Next() {
  if (m_current == 0) m_welcome = false;
  m_firstRun = false;
  int k = m_current + 1;
  if (k > m_count) k = 0;
  return Fetch(k);
}

bool CTipBook::Previous() {
  if (m_current == 0) m_welcome = false;
  m_firstRun = false;
  int k = m_current < 2 ? m_count - 1 : m_current - 1;
  return Fetch(k);
}

std::string TipHeadingMarkup(const std::string& heading, int red, int green, int blue) {
  char colour[40];
  snprintf(colour, sizeof colour, "%d,%d,%d", red, green, blue);
  return "<br><b><font size=\"+8\" face=\"Times New Roman\">" + heading + "</font></b><br><font color=\"" + colour +
         "\"><hr size=1></font>";
}
