// SPDX-License-Identifier: GPL-3.0-or-later
#include "disk/TransferBuffer.h"

#include <sys/mman.h>

#include <cstring>

namespace {

constexpr size_t kHugePage = 2u << 20;

}  // namespace

uint8_t* AllocTransferBuffer(size_t bytes) {
  // A buffer of a huge page or more takes whole huge pages; a smaller one, whole 4 KiB pages.
  const size_t alignment = bytes >= kHugePage ? kHugePage : 4096;
  const size_t size = (bytes + alignment - 1) / alignment * alignment;
  void* p = nullptr;
  if (size == 0 || posix_memalign(&p, alignment, size) != 0) return nullptr;
  // Asked before the first touch, so that the pages are huge from the start; refused quietly
  // where transparent huge pages are off.
  if (alignment == kHugePage) madvise(p, size, MADV_HUGEPAGE);
  memset(p, 0, size);
  return static_cast<uint8_t*>(p);
}
