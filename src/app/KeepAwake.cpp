// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/KeepAwake.h"

#include "app/Language.h"

#include "app/RunLog.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstring>

namespace {

// A logind that does not answer within this time is treated as missing.
constexpr uint64_t kCallTimeoutUsec = 5 * 1000 * 1000;

}  // namespace

CKeepAwake::CKeepAwake(const char* why) {
  sd_bus* bus = nullptr;
  sd_bus_message* call = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = sd_bus_open_system(&bus);
  if (r >= 0)
    r = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.login1", "/org/freedesktop/login1",
                                       "org.freedesktop.login1.Manager", "Inhibit");
  // No bus activation: a system without logind answers at once instead of after a start attempt.
  if (r >= 0) r = sd_bus_message_set_auto_start(call, 0);
  if (r >= 0) r = sd_bus_message_append(call, "ssss", "sleep:idle:handle-lid-switch", "Zarmo", Tr(why), "block");
  if (r >= 0) r = sd_bus_call(bus, call, kCallTimeoutUsec, &error, &reply);
  int fd = -1;
  if (r >= 0) r = sd_bus_message_read(reply, "h", &fd);
  // The reply owns its descriptor; keep a copy of our own past the message's life.
  if (r >= 0 && (m_fd = fcntl(fd, F_DUPFD_CLOEXEC, 3)) < 0) r = -errno;
  if (r < 0) {
    const char* reason = sd_bus_error_is_set(&error) ? error.message : strerror(-r);
    LogPrintf("Cannot keep the system awake during the job: %s\n", reason ? reason : "unknown error");
  }
  sd_bus_error_free(&error);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(call);
  sd_bus_flush_close_unref(bus);
}

CKeepAwake::~CKeepAwake() { Release(); }

void CKeepAwake::Release() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
}
