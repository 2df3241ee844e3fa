// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/WindowRaise.h"

#include "app/RunLog.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

namespace {
// The request and the answer are single lines. The newline marks where a message is complete, and
// it is part of the comparison because readLine() returns it too.
const char kRaise[] = "raise\n";
const char kRaised[] = "raised\n";
}  // namespace

CWindowRaiser::CWindowRaiser(QWidget* window, const QString& socketPath)
    : QObject(window), m_window(window), m_server(new QLocalServer(this)) {
  // Only this user's programs may ask (root's socket lives in root's own folder anyway).
  m_server->setSocketOptions(QLocalServer::UserAccessOption);
  // A socket file left behind would make listen() fail.
  QLocalServer::removeServer(socketPath);
  // Failure is not fatal: the window works as usual, but Listening() is false and later starts
  // cannot reach it.
  if (!m_server->listen(socketPath)) {
    LogPrintf("The window cannot be asked to come to the front: %s\n", m_server->errorString().toLocal8Bit().constData());
    return;
  }
  connect(m_server, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = m_server->nextPendingConnection()) {
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
        // The line may arrive in pieces; an incomplete one stays buffered until the next
        // readyRead.
        if (!peer->canReadLine()) return;
        if (peer->readLine() != kRaise) {
          peer->disconnectFromServer();
          return;
        }
        // Raised before answering, so the other program reads the answer only after the window was
        // brought forward.
        Raise();
        peer->write(kRaised);
        peer->flush();
        peer->disconnectFromServer();
      });
    }
  });
}

bool CWindowRaiser::Listening() const { return m_server->isListening(); }

void CWindowRaiser::Raise() {
  LogPrintf("A second start of the program brings this window to the front\n");
  // Clears only the minimized bit, so a window that was maximized before comes back maximized.
  m_window->setWindowState((m_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  m_window->show();
  m_window->raise();
  m_window->activateWindow();
}

bool RaiseRunningWindow(const QString& socketPath, int timeoutMs) {
  QLocalSocket peer;
  peer.connectToServer(socketPath);
  // The timeout applies to each wait separately, so the whole exchange can take longer than
  // timeoutMs. Failure here usually means that no window is listening.
  if (!peer.waitForConnected(timeoutMs)) return false;
  peer.write(kRaise);
  if (!peer.waitForBytesWritten(timeoutMs)) return false;
  while (!peer.canReadLine())
    if (!peer.waitForReadyRead(timeoutMs)) return false;
  return peer.readLine() == kRaised;
}
