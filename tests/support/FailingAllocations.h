// SPDX-License-Identifier: GPL-3.0-or-later
// Allocations that fail on purpose: while a LargeAllocationsFail lives, operator new throws
// std::bad_alloc on its thread for every request of at least the given size, as it does when
// memory runs short. The program's operator new hands everything else on to the one it replaces,
// so the sanitizers' allocator (which ends the process instead of throwing) still serves the rest.
#pragma once

#include <cstddef>

class LargeAllocationsFail {
 public:
  explicit LargeAllocationsFail(std::size_t bytes);
  ~LargeAllocationsFail();
  LargeAllocationsFail(const LargeAllocationsFail&) = delete;
  LargeAllocationsFail& operator=(const LargeAllocationsFail&) = delete;

 private:
  std::size_t m_previous;
};
