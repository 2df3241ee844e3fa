// SPDX-License-Identifier: GPL-3.0-or-later
// Auto-reset events under one lock, so that a thread can wait for one event or for the first of
// several: an event stays set until a wait consumes it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <vector>

class CEventSet {
 public:
  explicit CEventSet(size_t count) : m_set(count, false) {}
  void Set(size_t event);
  void Reset(size_t event);
  void ResetAll();
  // Blocks until the event is set, and unsets it.
  void Wait(size_t event);
  // Blocks until one of the events is set; unsets and returns the first set one in list order.
  size_t WaitAny(std::initializer_list<size_t> events);

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<bool> m_set;
};
