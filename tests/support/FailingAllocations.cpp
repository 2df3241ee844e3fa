// SPDX-License-Identifier: GPL-3.0-or-later
#include "FailingAllocations.h"

#include <dlfcn.h>

#include <cstdlib>
#include <new>

namespace {

thread_local std::size_t t_failFrom = 0;  // 0: nothing fails

}  // namespace

LargeAllocationsFail::LargeAllocationsFail(std::size_t bytes) : m_previous(t_failFrom) { t_failFrom = bytes; }

LargeAllocationsFail::~LargeAllocationsFail() { t_failFrom = m_previous; }

// Replaces the global operator new of a program that uses LargeAllocationsFail (the linker takes
// this file only then). The next definition is the C++ library's, or the sanitizers' where they run.
void* operator new(std::size_t size) {
  if (t_failFrom != 0 && size >= t_failFrom) throw std::bad_alloc();
  using New = void* (*)(std::size_t);
  static const New next = reinterpret_cast<New>(dlsym(RTLD_NEXT, "_Znwm"));
  if (next) return next(size);
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
