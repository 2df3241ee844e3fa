// SPDX-License-Identifier: GPL-3.0-or-later
// Driver of the styled-text parser over arbitrary bytes, shared by the bounded random test and the
// libFuzzer target. Returns "" or the invariant it saw broken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

std::string RunStyledTextInput(const uint8_t* data, size_t size);
