// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/UiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

// Runs a function on the application's thread, directly when already there, else through a
// blocking queued call; with no application object any thread counts as the UI thread.
bool OnUiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

void RunOnUiThread(const std::function<void()>& fn) {
  if (OnUiThread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(QCoreApplication::instance(), [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}
