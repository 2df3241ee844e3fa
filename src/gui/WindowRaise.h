// SPDX-License-Identifier: GPL-3.0-or-later
// One window per user (app/SingleInstance.h): the running window listens on the instance's socket, and a
// second start asks it to come to the front instead of starting a window of its own.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QWidget;

class CWindowRaiser : public QObject {
 public:
  // Listens at socketPath (a socket left by a window that crashed is replaced: the caller holds the
  // instance lock, so no window listens there) for as long as the object lives.
  CWindowRaiser(QWidget* window, const QString& socketPath);
  bool Listening() const;

 private:
  void Raise();
  QWidget* m_window;
  QLocalServer* m_server;
};

// Asks the window listening at socketPath to come to the front; true when it answered that it did.
bool RaiseRunningWindow(const QString& socketPath, int timeoutMs = 5000);
