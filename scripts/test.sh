#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up, builds and runs every test: one build with the address and undefined-behaviour
# sanitizers (build-asan/) runs the whole suite; the package test in it makes a Release build of
# its own. ccache is used where it is installed. JOBS sets the parallel build jobs (default: one
# per processor); twice as many tests run at once, as most of them wait on a disk, a child
# program or a prompt.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs="${JOBS:-$(nproc)}"
export JOBS="$jobs"

# The build tree and the tests' files (in the build tree and in /tmp) take at most this much.
need_gb=10
for dir in . /tmp; do
  free_kb="$(df -Pk "$dir" | awk 'NR == 2 { print $4 }')"
  if [ "$free_kb" -lt $((need_gb * 1024 * 1024)) ]; then
    echo "scripts/test.sh: the build and the tests need ${need_gb} GB free; $(df -P "$dir" | awk 'NR == 2 { print $6 }')" \
      "($(realpath "$dir")) has $((free_kb / 1024 / 1024)) GB. Free some space and run it again." >&2
    exit 1
  fi
done

if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache
  # Paths below the clone are hashed relative to it, so that other clones share the cache.
  export CCACHE_BASEDIR="$PWD"
fi
BUILD_DIR=build-asan BUILD_TYPE=Debug bash scripts/build.sh -DZARMO_SANITIZE=ON
(cd build-asan && ctest --output-on-failure -j "$((jobs * 2))")
