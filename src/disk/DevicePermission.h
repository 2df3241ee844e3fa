// SPDX-License-Identifier: GPL-3.0-or-later
// Opening a disk the user may not open alone. Root (and a user with the device's own rights) opens
// it directly, as always; anyone else asks the disk service (UDisks2), and polkit asks the user for
// the password: through the desktop's agent in the window, through pkttyagent started for this
// process on the command line's terminal, or not at all where no one could answer.
#pragma once

#include <string>

// Who asks the user for the password when a disk needs it.
enum class PasswordPrompt {
  None,      // nobody: an open that needs the password fails at once
  Desktop,   // the desktop session's own polkit agent (the window)
  Terminal,  // pkttyagent on this process's terminal, started on the first need (the command line)
};
// Process-wide; None until a front end chooses.
void SetPasswordPrompt(PasswordPrompt prompt);
PasswordPrompt GetPasswordPrompt();

// Why a disk could not be opened for want of permission.
enum class DeviceRefusal {
  None,
  NeedsPassword,     // allowed after the password, which was not asked for (no prompt, or asking not wanted)
  PasswordNotGiven,  // the prompt was cancelled, or the password was wrong or refused
};

// Opens a block device with open(2) flags (O_RDONLY/O_RDWR, O_DIRECT, O_EXCL; close-on-exec
// always). Through the disk service when the process may not open the node itself and the service
// runs; ask false keeps it from asking for a password (a scan that reads only what needs none).
// Returns the descriptor, or -1 with *error set (EACCES for a refusal, whose reason
// LastDeviceRefusal then gives).
int OpenBlockDevice(const std::string& path, int flags, bool ask, int* error);
// Whether the process opens path itself (root, or the node's own permissions allow it).
bool OpensDirectly(const std::string& path, int flags);
// What the last open of path was refused for (None after it opened, or was never refused).
DeviceRefusal LastDeviceRefusal(const std::string& path);
// The user's message for a refusal: "Not allowed to open /dev/sdb: the password was not given".
std::string DeviceRefusalText(const std::string& path, DeviceRefusal refusal);
// Ends the terminal's agent, if one was started (the command line's last step).
void StopPasswordAgent();
