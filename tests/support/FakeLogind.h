// SPDX-License-Identifier: GPL-3.0-or-later
// A private D-Bus bus, and a stand-in for systemd-logind's Inhibit call on it, so that tests see the
// inhibitor a job takes without touching the machine's own power management.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct sd_bus;

// A dbus-daemon of its own (session configuration) for the life of the object.
class CPrivateBus {
 public:
  CPrivateBus();
  ~CPrivateBus();
  CPrivateBus(const CPrivateBus&) = delete;
  CPrivateBus& operator=(const CPrivateBus&) = delete;
  bool ok() const { return !m_address.empty(); }
  const std::string& address() const { return m_address; }
  const std::string& error() const { return m_error; }

 private:
  std::string m_address, m_error;
  int m_pid = -1;
};

// Points $DBUS_SYSTEM_BUS_ADDRESS at an address while it lives.
class CSystemBusOverride {
 public:
  explicit CSystemBusOverride(const std::string& address);
  ~CSystemBusOverride();

 private:
  bool m_had = false;
  std::string m_old;
};

// Owns org.freedesktop.login1 on the bus and answers Inhibit with the write end of a pipe, as logind
// does; the lock is held while any copy of that end is open.
class CFakeLogind {
 public:
  struct Request {
    std::string what, who, why, mode;
  };
  explicit CFakeLogind(const std::string& address);
  ~CFakeLogind();
  bool ok() const { return m_bus != nullptr; }
  const std::string& error() const { return m_error; }

  std::vector<Request> Requests() const;
  // Inhibitors handed out whose every copy is not yet closed.
  int HeldCount() const;
  // Waits up to two seconds for every inhibitor to be released; true when none is held.
  bool WaitAllReleased() const;

  int OnInhibit(const Request& request, int* writeEnd);  // called on the service thread

 private:
  void Serve();
  sd_bus* m_bus = nullptr;
  std::string m_error;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  mutable std::mutex m_mutex;
  std::vector<Request> m_requests;
  std::vector<int> m_readEnds;
};
