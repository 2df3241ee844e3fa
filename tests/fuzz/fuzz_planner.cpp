// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the planner reader over arbitrary planner files on a memory volume.
#include "FuzzDrivers.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string broken = RunPlannerInput(data, size);
  if (!broken.empty()) {
    fprintf(stderr, "invariant broken: %s\n", broken.c_str());
    abort();
  }
  return 0;
}
