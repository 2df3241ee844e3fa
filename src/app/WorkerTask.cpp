// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WorkerTask.h"

#include <system_error>

#include "app/RunLog.h"

// Runs one callback at a time on its own thread and passes its text and progress to the sinks
// until a stop is requested. Start, Wait and the destructor join a thread that is still joinable,
// so they block until the callback and the end hook return. A stop only sets a flag, which the
// callback has to poll.
CWorkerTask::CWorkerTask(Callback callback, TextSink text, ProgressSink progress)
    : m_callback(std::move(callback)), m_text(std::move(text)), m_progress(std::move(progress)) {}

CWorkerTask::~CWorkerTask() {
  // A shared flag (the job's abort request) is left alone once the work has ended.
  if (m_running) RequestStop();
  if (m_thread.joinable()) m_thread.join();
}

bool CWorkerTask::Start() {
  // A finished thread stays joinable, and assigning over it would end the process.
  if (m_thread.joinable()) {
    if (m_running) RequestStop();
    m_thread.join();
  }
  *m_stop = false;
  m_result = kFailed;
  m_running = true;
  m_started = false;
  try {
    m_thread = std::thread([this] {
      bool ok = !*m_stop && m_callback && m_callback(*this);
      if (m_onEnd) m_onEnd();
      m_result = ok ? kSucceeded : kFailed;
      m_running = false;
    });
  } catch (const std::system_error& e) {
    LogPrintf("Error starting worker thread: %s\n", e.what());
    m_running = false;
    return false;
  }
  m_started = true;
  return true;
}

void CWorkerTask::RequestStop() { *m_stop = true; }

void CWorkerTask::SetText(const std::string& text) {
  if (!*m_stop && m_text) m_text(text);
}

void CWorkerTask::SetProgress(int percent) {
  if (!*m_stop && m_progress) m_progress(percent);
}

int CWorkerTask::Wait() {
  if (m_thread.joinable()) m_thread.join();
  if (!m_started) return kFailed;
  // A stop request wins even when the callback returned true.
  return *m_stop ? kStopped : m_result.load();
}
