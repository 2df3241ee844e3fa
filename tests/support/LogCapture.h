// SPDX-License-Identifier: GPL-3.0-or-later
// Sends the run log to a temporary folder for the life of the object, so tests can read it.
#pragma once

#include "TestFiles.h"

#include <string>

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  // Everything logged since construction (or the last Clear).
  std::string Text() const;
  void Clear();
  // How often a text occurs in the log.
  size_t Count(const std::string& text) const;
  bool Has(const std::string& text) const { return Count(text) > 0; }
  // The text without the lines every sector transfer logs ("     R_LBA ...", "     W_LBA ...").
  std::string Events() const;

 private:
  TempDir m_dir;
};
