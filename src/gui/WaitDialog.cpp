// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/WaitDialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/UiThread.h"

// Runs a callback on a worker thread while a modal window shows its text and progress. Show
// prepares a new worker and opens the window, the first show event starts the thread, and the
// callback's end comes back as a posted call to Finished, which closes the window. Texts and
// progress are posted the same way, guarded by a flag that belongs to one run, whereas RunModal
// blocks the worker until the UI thread has answered. Cancel, Escape and the close box meet in
// RequestStop, which asks the worker to stop but leaves the window open until it has.
int CWaitTask::RunModal(const std::function<int()>& fn) { return CallOnUiThread([&] { return fn(); }); }

CWaitDialog::CWaitDialog(QWidget* parent, Callback callback, void* data, const std::string& title, bool cancelAllowed)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_callback(std::move(callback)),
      m_data(data),
      m_cancelAllowed(cancelAllowed) {
  setWindowTitle(QString::fromStdString(title.size() > 255 ? title.substr(0, 255) : title));
  setModal(true);
  m_text = new QLabel(this);
  m_text->setObjectName("waitText");
  m_text->setAccessibleDescription(tr("Please wait"));
  m_text->setMinimumWidth(260);
  m_progress = new QProgressBar(this);
  m_progress->setObjectName("waitProgress");
  m_progress->setRange(0, 100);
  m_progress->setTextVisible(false);
  m_progress->setAccessibleName(tr("Progress"));
  m_cancel = new QPushButton(tr("Cancel"), this);
  m_cancel->setObjectName("waitCancel");
  m_cancel->setAccessibleName(tr("Cancel"));
  connect(m_cancel, &QPushButton::clicked, this, &CWaitDialog::RequestStop);
  auto* top = new QHBoxLayout;
  top->addWidget(m_text, 1);
  top->addWidget(m_cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(m_progress);
}

CWaitDialog::~CWaitDialog() {
  // Posts still in the event queue share this flag and do nothing once it is false.
  if (m_alive) *m_alive = false;
  // The worker has always returned by the time Show returns; this only joins a finished thread.
  if (m_worker) m_worker->Wait();
}

int CWaitDialog::Show() {
  m_stopping = m_workerDone = m_started = false;
  m_result = kFailed;
  m_text->clear();
  m_progress->setValue(0);
  m_cancel->setVisible(m_cancelAllowed);
  m_cancel->setEnabled(true);
  // Changing a window flag hides a visible window, so this is done before exec() shows it.
  setWindowFlag(Qt::WindowCloseButtonHint, m_cancelAllowed);
  // Cuts off late posts of an earlier run. Each run has its own flag, so an old Finished cannot
  // close the window of a new run.
  if (m_alive) *m_alive = false;
  m_alive = std::make_shared<bool>(true);
  std::shared_ptr<bool> alive = m_alive;
  QPointer<CWaitDialog> self(this);
  // Text and progress are posted, never waited for: the worker must not wait for painting.
  auto post = [alive, self](std::function<void(CWaitDialog*)> fn) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive, self, fn] {
          if (*alive && self) fn(self.data());
        },
        Qt::QueuedConnection);
  };
  // Capturing this is sound because Show does not return before the worker has ended.
  m_worker = std::make_unique<CWorkerTask>(
      [this, post](CWorkerTask& worker) {
        CWaitTask task(worker, m_data);
        const bool ok = m_callback && m_callback(task);
        // Posted after the callback's own texts and progress, so those are handled before the
        // window closes.
        post([ok](CWaitDialog* d) { d->Finished(ok ? kSucceeded : kFailed); });
        return ok;
      },
      [post](const std::string& text) {
        QString t = QString::fromStdString(text);
        post([t](CWaitDialog* d) {
          // A text posted before the stop may arrive after it and would overwrite the termination
          // notice.
          if (!d->m_stopping) d->m_text->setText(t);
        });
      },
      [post](int percent) {
        post([percent](CWaitDialog* d) {
          // Keeps the value within the bar's range: 130 becomes 100 and -5 becomes 0.
          if (!d->m_stopping) d->m_progress->setValue(qBound(0, percent, 100));
        });
      });
  const int result = exec();
  // Finished is posted from inside the worker, so the thread may still be on its way out when
  // exec() returns.
  m_worker->Wait();
  return result;
}

void CWaitDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A window can be shown more than once during a run; the worker must start only the first time.
  if (m_started) return;
  m_started = true;
  // exec() shows the window before it enters its event loop, so the failure is reported from a
  // timer that fires once the loop runs.
  if (!m_worker->Start()) QTimer::singleShot(0, this, [this] { done(kFailed); });
}

void CWaitDialog::Finished(int result) {
  m_workerDone = true;
  m_result = result;
  // After a stop request the result is kStopped, even if the callback finished its work and
  // returned true.
  done(m_stopping ? kStopped : result);
}

void CWaitDialog::RequestStop() {
  if (m_stopping || !m_cancelAllowed) return;
  m_stopping = true;
  m_worker->RequestStop();
  if (m_onStop) m_onStop();
  m_text->setText(tr("Termination Initiated.."));
  m_cancel->setEnabled(false);
  m_cancel->hide();
  // The window ends when the worker's callback has returned (Finished).
  if (m_workerDone) done(kStopped);
}

// The base class is not called, since it would close the window under a running worker. When
// cancelling is not allowed, Escape does nothing.
void CWaitDialog::reject() { RequestStop(); }

void CWaitDialog::closeEvent(QCloseEvent* event) {
  event->ignore();
  RequestStop();
}
