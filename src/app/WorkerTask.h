// SPDX-License-Identifier: GPL-3.0-or-later
// A callback on a worker thread with a line of text, a progress value and a stop request, for
// the scans, the update check and the jobs. The front end shows the text and the progress and
// may ask the callback to stop; the callback polls StopRequested between steps. A worker is
// never ended forcibly: Wait joins it, however long its current step takes.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class CWorkerTask {
 public:
  // Results of Wait.
  static constexpr int kSucceeded = 1, kFailed = 2, kStopped = 0x10002;
  // The work: true means success.
  using Callback = std::function<bool(CWorkerTask& task)>;
  // Where text and progress (0..100) go, called on the worker's thread.
  using TextSink = std::function<void(const std::string& text)>;
  using ProgressSink = std::function<void(int percent)>;

  explicit CWorkerTask(Callback callback, TextSink text = nullptr, ProgressSink progress = nullptr);
  ~CWorkerTask();  // asks the worker to stop and joins it
  CWorkerTask(const CWorkerTask&) = delete;
  CWorkerTask& operator=(const CWorkerTask&) = delete;

  // Makes flag the stop request: RequestStop sets it and StopRequested reads it, so that a job's
  // stop token and the worker's stop are one request. Call before Start; Start clears it.
  void ShareStopFlag(std::atomic<bool>* flag) { m_stop = flag ? flag : &m_ownStop; }

  // Runs on the worker after the callback, or in its place when a stop came before the callback
  // ran (which then never runs). Call before Start.
  void SetOnEnd(std::function<void()> onEnd) { m_onEnd = std::move(onEnd); }

  // Starts the worker; a previous run is stopped and joined first. False when no thread could start.
  bool Start();
  bool Running() const { return m_running; }
  // Asks the callback to stop; later text and progress reports are dropped.
  void RequestStop();
  bool StopRequested() const { return *m_stop; }
  // For the callback.
  void SetText(const std::string& text);
  void SetProgress(int percent);
  // Joins the worker: kSucceeded, kFailed (also when it never started), or kStopped after a stop request.
  int Wait();

 private:
  Callback m_callback;
  std::function<void()> m_onEnd;
  TextSink m_text;
  ProgressSink m_progress;
  std::thread m_thread;
  std::atomic<bool> m_running{false}, m_ownStop{false};
  std::atomic<bool>* m_stop = &m_ownStop;
  std::atomic<int> m_result{kFailed};
  bool m_started = false;
};
