// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeLogind.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Starts a private message bus and answers on it as the login manager, so that a test can see
// which inhibitor locks a program takes and releases. The bus must come first, as its address goes
// to both CSystemBusOverride and CFakeLogind. Each Inhibit call arrives on the Serve thread and is
// answered with the write end of a new pipe, whose read end stays here. A lock counts as held
// until every copy of its write end is closed. The requests and read ends are shared with the
// test's thread under m_mutex.
CPrivateBus::CPrivateBus() {
  // --fork returns once the bus listens; the first two lines are its address and process id.
  FILE* out = popen("dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 2>&1", "r");
  if (!out) {
    m_error = "cannot run dbus-daemon";
    return;
  }
  char line[1024];
  std::string address;
  if (fgets(line, sizeof line, out)) address = line;
  if (fgets(line, sizeof line, out)) m_pid = atoi(line);
  pclose(out);
  while (!address.empty() && (address.back() == '\n' || address.back() == ' ')) address.pop_back();
  // Since stderr is joined to the output, a failed start puts its message where the address should
  // be, and it becomes part of the error text.
  if (address.rfind("unix:", 0) != 0 || m_pid <= 0) {
    m_error = "dbus-daemon did not start: " + address;
    if (m_pid > 0) kill(m_pid, SIGTERM);
    m_pid = -1;
    return;
  }
  m_address = address;
}

CPrivateBus::~CPrivateBus() {
  if (m_pid > 0) kill(m_pid, SIGTERM);
}

CSystemBusOverride::CSystemBusOverride(const std::string& address) {
  if (const char* old = getenv("DBUS_SYSTEM_BUS_ADDRESS")) {
    // Kept apart from the value, so that a variable set to an empty string is not removed
    // afterwards.
    m_had = true;
    m_old = old;
  }
  setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
}

CSystemBusOverride::~CSystemBusOverride() {
  if (m_had)
    setenv("DBUS_SYSTEM_BUS_ADDRESS", m_old.c_str(), 1);
  else
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

namespace {

int HandleInhibit(sd_bus_message* message, void* userdata, sd_bus_error* error) {
  const char *what, *who, *why, *mode;
  int r = sd_bus_message_read(message, "ssss", &what, &who, &why, &mode);
  if (r < 0) return r;
  int writeEnd = -1;
  r = static_cast<CFakeLogind*>(userdata)->OnInhibit({what, who, why, mode}, &writeEnd);
  if (r < 0) return sd_bus_error_set_errno(error, r);
  // The reply carries its own copy of the descriptor.
  r = sd_bus_reply_method_return(message, "h", writeEnd);
  // Were this copy left open, the pipe would never hang up and the lock would count as held after
  // the client let go.
  close(writeEnd);
  return r;
}

const sd_bus_vtable kManagerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ssss", "h", HandleInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

bool WriterClosed(int readEnd) {
  pollfd p{readEnd, POLLIN, 0};
  // With a timeout of 0 this only looks: POLLHUP is set once no write end is open.
  return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
}

}  // namespace

CFakeLogind::CFakeLogind(const std::string& address) {
  sd_bus* bus = nullptr;
  int r = sd_bus_new(&bus);
  if (r >= 0) r = sd_bus_set_address(bus, address.c_str());
  if (r >= 0) r = sd_bus_set_bus_client(bus, 1);
  // Passing descriptors must be agreed on before the connection starts, or the "h" reply could not
  // be sent.
  if (r >= 0) r = sd_bus_negotiate_fds(bus, 1);
  if (r >= 0) r = sd_bus_start(bus);
  if (r >= 0)
    r = sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                 kManagerVtable, this);
  // The name is requested after the object is in place, so whoever finds the name also finds its
  // Inhibit method.
  if (r >= 0) r = sd_bus_request_name(bus, "org.freedesktop.login1", 0);
  if (r < 0) {
    m_error = std::string("fake logind: ") + strerror(-r);
    sd_bus_flush_close_unref(bus);
    return;
  }
  m_bus = bus;
  m_thread = std::thread([this] { Serve(); });
}

CFakeLogind::~CFakeLogind() {
  m_stop = true;
  // Serve uses the bus and adds to m_readEnds, so it must have ended before either is closed.
  if (m_thread.joinable()) m_thread.join();
  sd_bus_flush_close_unref(m_bus);
  for (int fd : m_readEnds) close(fd);
}

void CFakeLogind::Serve() {
  while (!m_stop) {
    int r = sd_bus_process(m_bus, nullptr);
    if (r < 0) break;
    // The wait is in microseconds: an idle loop looks at m_stop again after at most about 50 ms.
    if (r == 0) sd_bus_wait(m_bus, 50 * 1000);
  }
}

int CFakeLogind::OnInhibit(const Request& request, int* writeEnd) {
  int ends[2];
  // Close-on-exec keeps programs that the test starts from inheriting a write end and holding the
  // lock open.
  if (pipe2(ends, O_CLOEXEC) != 0) return -errno;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_requests.push_back(request);
  m_readEnds.push_back(ends[0]);
  *writeEnd = ends[1];
  return 0;
}

std::vector<CFakeLogind::Request> CFakeLogind::Requests() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_requests;
}

int CFakeLogind::HeldCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  int held = 0;
  for (int fd : m_readEnds) held += WriterClosed(fd) ? 0 : 1;
  return held;
}

bool CFakeLogind::WaitAllReleased() const {
  // A bound against a hang, generous for a busy machine.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // HeldCount takes the mutex anew each round, so Serve can still record requests between the
  // looks.
  while (HeldCount() > 0) {
    if (std::chrono::steady_clock::now() > end) return false;
    usleep(10 * 1000);
  }
  return true;
}
