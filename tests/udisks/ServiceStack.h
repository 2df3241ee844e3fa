// SPDX-License-Identifier: GPL-3.0-or-later
// What the disk service's tests share: the private stack each runs in (tests/support/
// udisks_stack.sh), loop devices the service knows, polkit rules for the scratch user, and
// commands run as that user.
#pragma once

#include "TestFiles.h"

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

// The ordinary user of these tests, a user of their own that the stack's password file alone knows
// (tests/support/udisks_stack.sh: the bus and polkit need its name): no process of the machine
// runs as it, and the machine's own polkit never hears of it. It owns nothing and is in no group.
constexpr uid_t kScratchUid = 3199999;
constexpr gid_t kScratchGid = 3199999;
constexpr const char* kScratchUser = "zarmo-udisks-user";

// Whether the test runs inside the stack; a test outside it skips.
bool InServiceStack();
// The skip message for a test run outside the stack.
constexpr const char* kOutsideStack = "runs only inside its private disk service (ctest, tests/support/udisks_stack.sh)";

// A loop device over a sparse file that udev has seen and the service lists.
class ServiceLoop {
 public:
  explicit ServiceLoop(uint64_t sizeBytes);
  bool ok() const { return m_reason.empty(); }
  const std::string& reason() const { return m_reason; }
  const std::string& devicePath() const { return m_loop.devicePath(); }
  const std::string& backingPath() const { return m_loop.backingPath(); }

 private:
  LoopDevice m_loop;
  std::string m_reason;
};

// A rule file in the stack's polkit rules folder: polkit answers result ("YES", "NO") to every
// UDisks2 action of the scratch user, as the desktop's agent would after the password (or after a
// refusal). Removed with the object.
class PolkitRule {
 public:
  explicit PolkitRule(const std::string& result);
  ~PolkitRule();
  PolkitRule(const PolkitRule&) = delete;
  PolkitRule& operator=(const PolkitRule&) = delete;

 private:
  std::string m_path;
};

// A folder of the scratch user's own for HOME, the settings, the run log and the images, with the
// folders the XDG variables of AsScratchUser name.
class ScratchHome {
 public:
  ScratchHome();
  const std::string& path() const { return m_dir.path(); }
  std::string file(const std::string& name) const { return m_dir.file(name); }
  // Hands what the test put in it since to the scratch user too.
  void GiveAway() const;

 private:
  TempDir m_dir{TempPlace::SystemTmp};
};

// A shell command line that runs command as the scratch user, with no groups and HOME and the XDG
// folders in home (which must be the scratch user's).
std::string AsScratchUser(const std::string& command, const std::string& home);
// The same as an argument list, for a program started without a shell.
std::vector<std::string> ScratchUserArgv(const std::vector<std::string>& command, const std::string& home);
// Writes an empty partition table (its signature alone) in sector 0 of a disk's backing file: a
// disk ready to be a destination.
bool WriteEmptyTable(const std::string& backing);
// Path of a test tool in the build's bin folder.
std::string BinPath(const std::string& tool);
// Polls (at most 30 s) until the probe, run as the scratch user, opens device with the answer
// expected on its first line; polkit reads a new rule file a moment after it appears. Returns the
// last answer.
std::string WaitForProbeAnswer(const std::string& device, const std::string& expected);
// Hands a folder (and what is in it) to the scratch user.
void GiveToScratchUser(const std::string& path);
