// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the dialog tests: settings in a temporary file, answering the next modal dialog, and fake
// desktop programs that record who ran them.
#pragma once

#include "TestFiles.h"

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

// Points the settings at a file of a fresh temporary folder for the test's lifetime.
class ScopedSettings {
 public:
  ScopedSettings();
  ~ScopedSettings();
  std::string File() const { return m_dir.file("zarmo.conf"); }

 private:
  TempDir m_dir;
};

// Sets (or with a null value removes) an environment variable for the test's lifetime.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();

 private:
  QByteArray m_name, m_old;
  bool m_had;
};

// While it lives, calls answer with the first modal widget shown (answer must close it); the test then
// runs the code that shows it.
class AnswerModal {
 public:
  explicit AnswerModal(std::function<void(QWidget*)> answer);
  ~AnswerModal();
  bool Answered() const { return m_answered; }

 private:
  QTimer m_timer;
  bool m_answered = false;
};

// The text of a message box (or "" for another widget).
QString MessageBoxText(QWidget* widget);

// A folder of fake programs that each write "UID ARGUMENTS" into output/NAME when run. The folders are
// open to everyone, so a program run as another user can write its line.
class FakePrograms {
 public:
  FakePrograms();
  void Add(const std::string& name);
  std::string BinFolder() const { return m_dir.path() + "/bin"; }
  // Waits (a minute at most) for the line of name; "" when it never came.
  std::string WaitForRun(const std::string& name) const;
  bool Ran(const std::string& name) const;

 private:
  TempDir m_dir;
};

// Processes events until done() or the time is up; returns done().
bool WaitUntil(const std::function<bool()>& done, int milliseconds = 60000);  // a bound against a hang
