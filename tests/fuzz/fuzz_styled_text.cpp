// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the styled-text parser of the tip of the day over arbitrary markup.
#include "StyledTextCheck.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string broken = RunStyledTextInput(data, size);
  if (!broken.empty()) {
    fprintf(stderr, "invariant broken: %s\n", broken.c_str());
    abort();
  }
  return 0;
}
