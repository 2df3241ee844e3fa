// SPDX-License-Identifier: GPL-3.0-or-later
// A job's hold on a disk, which every Zarmo program sees, in any session and for any user: shared for a
// disk it only reads, exclusive for one it writes. An image file is held with flock on the file itself;
// a block device with flock on a lock file named after the device ("zarmo-block-MAJ-MIN.lock" of the
// whole disk) in the system's lock folder, where root and every user's programs (which reach the disk
// through the disk service) make and lock the same file, beside the O_EXCL its handle has. A hold keeps
// a descriptor of its own, so it outlives every reopen of the disk's handle.
#pragma once

#include <memory>
#include <string>

#include <sys/types.h>

enum class HoldMode { Shared, Exclusive };

// The live process that holds a disk.
struct DiskHolder {
  pid_t pid = 0;
  std::string name;  // its command name
  bool Known() const { return pid > 0; }
  // "zarmo-cli (process 1234)"; "another program" when it is not known.
  std::string Text() const;
};

// The live process, other than this one, that holds a lock on the file open as fd (found through the
// kernel's list of locks, else through every process's open descriptors, so a lock inherited by a child
// whose parent has gone names the child).
DiskHolder FindLockHolder(int fd);

class CDiskHold {
 public:
  // Takes the hold on the disk open as fd, at once, never waiting. nullptr when another process holds the
  // disk in a way that conflicts (*error EBUSY, *holder naming the live process when it can be found) or
  // the lock cannot be made (*error its errno).
  static std::unique_ptr<CDiskHold> Take(int fd, HoldMode mode, DiskHolder* holder, int* error);
  ~CDiskHold();
  CDiskHold(const CDiskHold&) = delete;
  CDiskHold& operator=(const CDiskHold&) = delete;

  HoldMode Mode() const { return m_mode; }
  // Makes a shared hold exclusive; false while another process holds the disk too (*holder names it).
  // The kernel gives up the shared lock before it takes the exclusive one: on a refusal the shared hold
  // is taken again, and Held() turns false only when another process took the disk in between.
  bool MakeExclusive(DiskHolder* holder, int* error);
  bool Held() const { return m_held; }
  // The lock file of a block device; "" for an image file (the file itself is locked).
  const std::string& LockFile() const { return m_lockFile; }
  // Another live process that holds the disk beside this hold (a reader beside a shared hold); not
  // Known() when there is none.
  DiskHolder Sharer() const { return FindLockHolder(m_fd); }

 private:
  CDiskHold(int fd, HoldMode mode, std::string lockFile) : m_fd(fd), m_mode(mode), m_lockFile(std::move(lockFile)) {}
  int m_fd;
  HoldMode m_mode;
  bool m_held = true;
  std::string m_lockFile;
};

// The process pid with its command name.
DiskHolder DescribeProcess(pid_t pid);
// The lock file of the whole disk a block device (or one of its partitions) belongs to, in the shared lock
// folder; "" when the device is unknown or there is no such folder.
std::string BlockDeviceLockFile(dev_t device);
// The folder of the disks' lock files: /run/lock/, else /dev/shm/, the first that is root's, sticky and
// writable by everyone (so that a lock file's maker alone may remove it); "" when neither is.
std::string SharedLockFolder();
