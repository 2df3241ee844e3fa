// SPDX-License-Identifier: GPL-3.0-or-later
// A polkit authentication agent for one process, standing in for the desktop's: polkit asks it
// for the password, and it answers as the desktop's agent does once the user typed the right one
// (polkit's AuthenticationAgentResponse2, which only root may send: the probe runs as root), or
// as after a cancel. Each request is printed ("asked ACTION"); it serves until its input ends.
#include "TestAgent.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace {

constexpr const char* kAgentPath = "/org/freedesktop/PolicyKit1/AuthenticationAgent";

struct Agent {
  sd_bus* bus = nullptr;
  bool allow = true;
};

// BeginAuthentication(action_id, message, icon_name, details, cookie, identities).
int Begin(sd_bus_message* m, void* data, sd_bus_error* error) {
  Agent* agent = static_cast<Agent*>(data);
  const char *action = nullptr, *message = nullptr, *icon = nullptr, *cookie = nullptr;
  int r = sd_bus_message_read(m, "sss", &action, &message, &icon);
  if (r >= 0) r = sd_bus_message_skip(m, "a{ss}");
  if (r >= 0) r = sd_bus_message_read(m, "s", &cookie);
  if (r < 0) return r;
  printf("asked %s\n", action);
  fflush(stdout);
  if (!agent->allow)
    return sd_bus_error_set(error, "org.freedesktop.PolicyKit1.Error.Cancelled", "the user cancelled");
  // The identity authenticated as: the first one polkit offered, with its fields as given.
  const char* kind = nullptr;
  if ((r = sd_bus_message_enter_container(m, 'a', "(sa{sv})")) < 0) return r;
  if ((r = sd_bus_message_enter_container(m, 'r', "sa{sv}")) <= 0) return r < 0 ? r : -EINVAL;
  if ((r = sd_bus_message_read(m, "s", &kind)) < 0) return r;
  sd_bus_message* response = nullptr;
  r = sd_bus_message_new_method_call(agent->bus, &response, "org.freedesktop.PolicyKit1",
                                     "/org/freedesktop/PolicyKit1/Authority", "org.freedesktop.PolicyKit1.Authority",
                                     "AuthenticationAgentResponse2");
  if (r >= 0) r = sd_bus_message_append(response, "us", static_cast<uint32_t>(getuid()), cookie);
  if (r >= 0) r = sd_bus_message_open_container(response, 'r', "sa{sv}");
  if (r >= 0) r = sd_bus_message_append(response, "s", kind);
  if (r >= 0) r = sd_bus_message_copy(response, m, true);
  if (r >= 0) r = sd_bus_message_close_container(response);
  sd_bus_message* reply = nullptr;
  if (r >= 0) r = sd_bus_call(agent->bus, response, 0, error, &reply);
  sd_bus_message_unref(reply);
  sd_bus_message_unref(response);
  if (r < 0) return r;
  return sd_bus_reply_method_return(m, "");
}

int Cancel(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("BeginAuthentication", "sssa{ss}sa(sa{sv})", "", Begin, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("CancelAuthentication", "s", "", Cancel, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

// The process's start time (field 22 of /proc/PID/stat), which polkit's subject carries.
uint64_t StartTime(pid_t process) {
  FILE* f = fopen(("/proc/" + std::to_string(process) + "/stat").c_str(), "r");
  if (!f) return 0;
  char text[1024] = {};
  const size_t n = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  const char* p = strrchr(text, ')');
  unsigned long long start = 0;
  if (n && p) sscanf(p + 2, "%*c %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu", &start);
  return start;
}

}  // namespace

int RunTestAgent(pid_t process, bool allow) {
  Agent agent;
  agent.allow = allow;
  int r = sd_bus_open_system(&agent.bus);
  sd_bus_slot* slot = nullptr;
  if (r >= 0)
    r = sd_bus_add_object_vtable(agent.bus, &slot, kAgentPath, "org.freedesktop.PolicyKit1.AuthenticationAgent",
                                 kVtable, &agent);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  if (r >= 0)
    r = sd_bus_call_method(agent.bus, "org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
                           "org.freedesktop.PolicyKit1.Authority", "RegisterAuthenticationAgent", &error, &reply,
                           "(sa{sv})ss", "unix-process", 2, "pid", "u", static_cast<uint32_t>(process), "start-time",
                           "t", StartTime(process), "C", kAgentPath);
  if (r < 0) {
    fprintf(stderr, "agent: %s\n", sd_bus_error_is_set(&error) ? error.message : strerror(-r));
    return 1;
  }
  sd_bus_message_unref(reply);
  printf("registered\n");
  fflush(stdout);
  for (;;) {
    while ((r = sd_bus_process(agent.bus, nullptr)) > 0) {
    }
    if (r < 0) break;
    pollfd fds[2] = {{sd_bus_get_fd(agent.bus), static_cast<short>(sd_bus_get_events(agent.bus)), 0},
                     {STDIN_FILENO, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    char buffer[64];
    if ((fds[1].revents & (POLLIN | POLLHUP)) && read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
  }
  sd_bus_error_free(&error);
  sd_bus_slot_unref(slot);
  sd_bus_flush_close_unref(agent.bus);
  return 0;
}
