// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the extent parser, chain comparison and repair over arbitrary tables and VFATs.
#include "FuzzDrivers.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string broken = RunExtentInput(data, size);
  if (!broken.empty()) {
    fprintf(stderr, "invariant broken: %s\n", broken.c_str());
    abort();
  }
  return 0;
}
