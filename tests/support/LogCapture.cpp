// SPDX-License-Identifier: GPL-3.0-or-later
#include "LogCapture.h"

#include "app/RunLog.h"

// Opens the run log in a temporary folder owned by the object and closes it on destruction; the
// queries read the file afresh on every call, so they see what has reached it by then.
LogCapture::LogCapture() { OpenRunLogIn(m_dir.path()); }

LogCapture::~LogCapture() { CloseRunLog(); }

std::string LogCapture::Text() const { return ReadWholeFile(m_dir.file("Zarmo.log")); }

void LogCapture::Clear() { OpenRunLogIn(m_dir.path()); }

size_t LogCapture::Count(const std::string& text) const {
  std::string log = Text();
  size_t n = 0;
  // Moving on by one character counts overlapping matches too: "aa" occurs twice in "aaa".
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

std::string LogCapture::Events() const {
  std::string text = Text(), out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(at, end - at);
    if (line.rfind("     R_LBA ", 0) != 0 && line.rfind("     W_LBA ", 0) != 0) out += line;
    at = end;
  }
  return out;
}
