// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for driving real widgets: acting on a modal dialog once it is open, and waiting for a
// condition while the event loop runs.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <ostream>

#include "AccessibleName.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// The visible top-level widget of type T opened last (the active modal one first).
template <class T>
T* FindOpenDialog() {
  if (auto* modal = qobject_cast<T*>(QApplication::activeModalWidget())) return modal;
  T* found = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) found = t;
  return found;
}

// A bound against a hang, for waits on what must happen: generous, as a busy machine may take
// seconds for what takes milliseconds on a quiet one.
constexpr int kWaitBoundMs = 60000;

// Calls action on the next dialog of type T that becomes visible (polled every 10 ms, for at most
// timeoutMs). Returns a flag that tells whether it ran.
template <class T>
std::shared_ptr<bool> WhenOpen(std::function<void(T*)> action, int timeoutMs = kWaitBoundMs) {
  auto ran = std::make_shared<bool>(false);
  auto* timer = new QTimer(qApp);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(timer, &QTimer::timeout, [timer, action, ran, clock, timeoutMs] {
    if (T* dialog = FindOpenDialog<T>()) {
      timer->stop();
      timer->deleteLater();
      *ran = true;
      action(dialog);
    } else if (clock->elapsed() > timeoutMs) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start(10);
  return ran;
}

// Runs the event loop until done() or the timeout; returns done().
inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kWaitBoundMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return false;
    QTest::qWait(10);
  }
  return true;
}
