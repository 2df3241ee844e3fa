#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up, builds and runs every test: a normal build, then one with address and UB sanitizers.
# JOBS sets the parallel build and test jobs (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs="${JOBS:-$(nproc)}"
export JOBS="$jobs"
BUILD_DIR=build bash scripts/build.sh
(cd build && ctest --output-on-failure -j "$jobs")
BUILD_DIR=build-asan BUILD_TYPE=Debug bash scripts/build.sh -DZARMO_SANITIZE=ON
(cd build-asan && ctest --output-on-failure -j "$jobs")
