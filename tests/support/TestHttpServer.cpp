// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestHttpServer.h"

#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Serves canned HTTP answers on the loopback interface from a background thread. The constructor
// opens the socket and starts Serve, which gives each accepted connection to a worker running
// Handle; when the setup fails, the port stays 0 and no thread starts. Answers and recorded
// requests are shared under m_mutex, so a test can change or read them while the server runs.
// m_stop is the common signal that ends the waiting loops of both kinds of thread.
TestHttpServer::TestHttpServer(int lifetimeSeconds) : m_lifetimeSeconds(lifetimeSeconds) {
  m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listen < 0) return;
  int one = 1;
  setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, so servers of parallel tests do not collide;
  // getsockname then reads the choice back.
  addr.sin_port = 0;
  socklen_t length = sizeof addr;
  if (bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(m_listen, 16) != 0 ||
      getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    close(m_listen);
    m_listen = -1;
    return;
  }
  m_port = ntohs(addr.sin_port);
  m_thread = std::thread([this] { Serve(); });
}

TestHttpServer::~TestHttpServer() {
  // The order matters: the flag ends the loops, and Serve must be joined before m_workers is
  // walked, because it appends to that vector without a lock. The listening socket closes last, as
  // Serve polls it.
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
  for (std::thread& t : m_workers) t.join();
  if (m_listen >= 0) close(m_listen);
}

std::string TestHttpServer::base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

void TestHttpServer::Set(const std::string& path, const Answer& answer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_answers[path] = answer;
}

std::vector<std::string> TestHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

std::string TestHttpServer::LastRequestHead() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_lastHead;
}

void TestHttpServer::Serve() {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(m_lifetimeSeconds);
  while (!m_stop && std::chrono::steady_clock::now() < end) {
    pollfd p{m_listen, POLLIN, 0};
    // The 50 ms timeout bounds how long a stop or the end of the lifetime goes unnoticed.
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    m_workers.emplace_back([this, fd] {
      Handle(fd);
      close(fd);
    });
  }
  // Past the lifetime this also ends workers still waiting or stalling.
  m_stop = true;
}

void TestHttpServer::Handle(int fd) {
  std::string head;
  char buffer[4096];
  // A bound against a client that never sends its request, generous for a busy machine.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    if (m_stop || std::chrono::steady_clock::now() > deadline) return;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    head.append(buffer, static_cast<size_t>(n));
  }
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so two characters from index 4 give "/a".
  size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
  std::string path = sp1 == std::string::npos ? "" : head.substr(sp1 + 1, sp2 - sp1 - 1);
  Answer answer{404, "not found"};
  {
    // The answer is copied out and the lock released before the stall, so a slow answer holds up
    // neither Set nor other connections.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(path);
    m_lastHead = head.substr(0, head.find("\r\n\r\n"));
    auto found = m_answers.find(path);
    if (found != m_answers.end()) answer = found->second;
  }
  for (auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer.stallMs);
       !m_stop && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (m_stop) return;
  std::string reply = "HTTP/1.1 " + std::to_string(answer.status) + " Canned\r\nConnection: close\r\n";
  if (answer.sendLength) reply += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
  if (!answer.location.empty()) reply += "Location: " + answer.location + "\r\n";
  reply += "\r\n" + answer.body;
  // send may take only part of the reply. MSG_NOSIGNAL makes a client that hung up an error here
  // instead of a SIGPIPE that would kill the test process.
  for (size_t sent = 0; sent < reply.size() && !m_stop;) {
    ssize_t n = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}
