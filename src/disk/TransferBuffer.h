// SPDX-License-Identifier: GPL-3.0-or-later
// Memory for large transfers: page-aligned, so that direct I/O takes it without a bounce copy,
// zero-filled, and in huge pages where the kernel gives them (a large buffer is then pinned for
// each direct transfer in a few steps instead of one per 4 KiB page).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

// nullptr when memory runs out.
uint8_t* AllocTransferBuffer(size_t bytes);

struct FreeTransferBuffer {
  void operator()(void* p) const { free(p); }
};
using TransferBuffer = std::unique_ptr<uint8_t, FreeTransferBuffer>;
