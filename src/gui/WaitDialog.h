// SPDX-License-Identifier: GPL-3.0-or-later
// A callback on a worker thread behind a small modal please-wait window with a text, a progress
// bar and, when allowed, a Cancel button. The window's event loop keeps running while the worker
// works, so the worker may make blocking calls into the UI thread (lists, grid, prompts). A stop
// request asks the callback to stop and waits for it: the worker is never ended forcibly and the
// window closes only after it has returned.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "app/WorkerTask.h"

class QLabel;
class QProgressBar;
class QPushButton;

// What the callback receives.
class CWaitTask {
 public:
  explicit CWaitTask(CWorkerTask& worker, void* data) : m_worker(worker), Data(data) {}
  // Dropped once a stop was requested.
  void SetText(const std::string& text) { m_worker.SetText(text); }
  void SetProgress(int percent) { m_worker.SetProgress(percent); }
  bool Terminate() const { return m_worker.StopRequested(); }
  // The worker itself, for callbacks written against the core's task.
  CWorkerTask& Worker() { return m_worker; }
  // Runs fn (a dialog of the callback's own, say) on the UI thread and returns its result.
  int RunModal(const std::function<int()>& fn);

 private:
  CWorkerTask& m_worker;

 public:
  void* Data;
};

class CWaitDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kSucceeded = CWorkerTask::kSucceeded, kFailed = CWorkerTask::kFailed,
                       kStopped = CWorkerTask::kStopped;
  using Callback = std::function<bool(CWaitTask& task)>;

  // The title is cut to 255 bytes.
  CWaitDialog(QWidget* parent, Callback callback, void* data, const std::string& title, bool cancelAllowed);
  ~CWaitDialog() override;

  // Runs the callback behind the window: kSucceeded, kFailed (also when no thread could start)
  // or kStopped after a stop request. The object can be shown again afterwards.
  int Show();
  // The stop request of the Cancel button, Escape and the close box.
  void RequestStop();
  // Called on the user-interface thread with each stop request, for a callback whose work has a stop
  // of its own (a job's).
  void SetOnStop(std::function<void()> onStop) { m_onStop = std::move(onStop); }

  QLabel* TextLabel() const { return m_text; }
  QProgressBar* ProgressBar() const { return m_progress; }
  QPushButton* CancelButton() const { return m_cancel; }

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Finished(int result);

  Callback m_callback;
  std::function<void()> m_onStop;
  void* m_data;
  bool m_cancelAllowed;
  QLabel* m_text;
  QProgressBar* m_progress;
  QPushButton* m_cancel;
  std::unique_ptr<CWorkerTask> m_worker;
  std::shared_ptr<bool> m_alive;  // the worker's posts check it after the window is gone
  bool m_stopping = false, m_workerDone = false, m_started = false;
  int m_result = kFailed;
};
