// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the computer from sleeping while a long job runs: a systemd-logind inhibitor lock,
// held for the life of the object and released however the job ends.
#pragma once

#include "app/Language.h"

// Holds a "block" inhibitor for sleep, idle and the lid switch, taken with logind's Inhibit call on
// the system bus ($DBUS_SYSTEM_BUS_ADDRESS when set). Where logind cannot be reached, the reason is
// logged and the job goes on without it.
class CKeepAwake {
 public:
  // why is English and marked (N_): the desktop shows it translated while sleep is held off.
  // TRANSLATORS: why the computer may not sleep now, as the desktop shows it when asked to.
  explicit CKeepAwake(const char* why = N_("Copying a recorder disk"));
  ~CKeepAwake();
  CKeepAwake(const CKeepAwake&) = delete;
  CKeepAwake& operator=(const CKeepAwake&) = delete;

  // Whether the inhibitor is held.
  bool Held() const { return m_fd >= 0; }
  // Lets the system sleep again; the destructor does the same.
  void Release();

 private:
  int m_fd = -1;  // logind's inhibitor pipe: the lock lasts while it is open
};
