// SPDX-License-Identifier: GPL-3.0-or-later
// A small HTTP/1.1 server on 127.0.0.1 for the update tests: canned answers by path, stalls, redirects.
// Every connection is closed after one answer; the server stops on destruction and after its lifetime.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TestHttpServer {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    bool sendLength = true;    // Content-Length, else the body ends with the connection
    std::string location;      // Location header (redirects)
    int stallMs = 0;           // wait this long (or until the server stops) before answering
  };

  explicit TestHttpServer(int lifetimeSeconds = 600);  // past any test's own time limit
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  bool ok() const { return m_port != 0; }
  int port() const { return m_port; }
  // "http://127.0.0.1:PORT"
  std::string base() const;
  void Set(const std::string& path, const Answer& answer);
  void Set(const std::string& path, const std::string& body) { Set(path, Answer{200, body}); }
  // Request paths in the order they arrived, and the raw header block of the last request.
  std::vector<std::string> Requests() const;
  std::string LastRequestHead() const;

 private:
  void Serve();
  void Handle(int fd);

  int m_listen = -1, m_port = 0;
  int m_lifetimeSeconds;
  std::atomic<bool> m_stop{false};
  mutable std::mutex m_mutex;
  std::map<std::string, Answer> m_answers;
  std::vector<std::string> m_requests;
  std::string m_lastHead;
  std::vector<std::thread> m_workers;
  std::thread m_thread;
};
