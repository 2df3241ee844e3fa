// SPDX-License-Identifier: GPL-3.0-or-later
#include "CompanionTestUtil.h"

#include "app/Settings.h"

#include <QMessageBox>
#include <QThread>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

// Scoped objects change process-wide state in their constructors and undo it in their destructors,
// so a test that declares several gets them undone in reverse order. A fake program's script
// leaves one file in the output folder: Ran looks for that file, and WaitForRun polls Ran through
// WaitUntil, which keeps Qt's event loop turning meanwhile.
ScopedSettings::ScopedSettings() { SetSettingsFile(File()); }
ScopedSettings::~ScopedSettings() { SetSettingsFile(""); }

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name) {
  m_had = qEnvironmentVariableIsSet(name);
  m_old = qgetenv(name);
  if (value)
    qputenv(name, value);
  else
    qunsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  // An unset variable and an empty one both leave m_old empty, so m_had tells which of the two to
  // restore.
  if (m_had)
    qputenv(m_name.constData(), m_old);
  else
    qunsetenv(m_name.constData());
}

AnswerModal::AnswerModal(std::function<void(QWidget*)> answer) {
  QObject::connect(&m_timer, &QTimer::timeout, [this, answer]() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    // Stopped before answer runs: answer may spin an event loop of its own, and another tick there
    // would call it again.
    m_timer.stop();
    m_answered = true;
    answer(modal);
  });
  m_timer.start(10);
}

AnswerModal::~AnswerModal() { m_timer.stop(); }

QString MessageBoxText(QWidget* widget) {
  auto* box = qobject_cast<QMessageBox*>(widget);
  return box ? box->text() : QString();
}

FakePrograms::FakePrograms() {
  mkdir((m_dir.path() + "/bin").c_str(), 0755);
  mkdir((m_dir.path() + "/output").c_str(), 0777);
  chmod(m_dir.path().c_str(), 0755);
  // The umask cuts mkdir's mode (022 turns 0777 into 0755), so the mode is set again here.
  chmod((m_dir.path() + "/output").c_str(), 0777);
}

void FakePrograms::Add(const std::string& name) {
  std::string path = BinFolder() + "/" + name;
  std::string out = m_dir.path() + "/output/" + name;
  std::ofstream script(path);
  // The move puts NAME in place only once its line is complete, and the absolute tool paths keep
  // the script working under any PATH.
  script << "#!/bin/sh\necho \"$(/usr/bin/id -u) $*\" > '" << out << ".part' && /bin/mv '" << out << ".part' '" << out
         << "'\n";
  script.close();
  chmod(path.c_str(), 0755);
}

bool FakePrograms::Ran(const std::string& name) const {
  struct stat st{};
  return stat((m_dir.path() + "/output/" + name).c_str(), &st) == 0;
}

std::string FakePrograms::WaitForRun(const std::string& name) const {
  if (!WaitUntil([&] { return Ran(name); })) return "";
  std::string line = ReadWholeFile(m_dir.path() + "/output/" + name);
  while (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

bool WaitUntil(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > milliseconds) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  return true;
}
