// SPDX-License-Identifier: GPL-3.0-or-later
// An append-only journal file of text lines, each flushed to the disk (fsync) before the write
// returns, so that a line is there after a crash exactly when the write said so; only the last line
// can be torn (no newline), and an append cuts it off first. The file is made and written with the
// desktop user's rights (app/DesktopUser.h). The jobs' journals (a conversion's, a copy's) rest on it.
#pragma once

#include <string>

class CJournalFile {
 public:
  // what names the journal in the log ("conversion journal").
  explicit CJournalFile(std::string what) : m_what(std::move(what)) {}
  ~CJournalFile();
  CJournalFile(const CJournalFile&) = delete;
  CJournalFile& operator=(const CJournalFile&) = delete;

  // Creates the file afresh (its folder too) with text as its first lines; the new name is made
  // durable with it. False, logged, on failure.
  bool Create(const std::string& path, const std::string& text);
  // Opens an existing journal to append, cutting off a torn last line. False, logged, on failure.
  bool Append(const std::string& path);
  // Writes text (whole lines) and flushes it. False, logged, on failure.
  bool Write(const std::string& text);
  // Closes and deletes the file.
  void Remove();
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  const std::string& Path() const { return m_path; }

 private:
  std::string m_what, m_path;
  int m_fd = -1;
};

// The whole text of a journal, read with the desktop user's rights; false when there is none (or it
// cannot be read).
bool ReadJournalText(const std::string& path, std::string* text);
// Makes the names in a folder durable (a new or removed file's entry); false on failure.
bool SyncFolder(const std::string& folder);
