#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package in BUILD_DIR (default build-package/): a Release build for /usr without the
# tests, benchmarks and test tools, then `cpack -G DEB`. Prints the package's path.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${BUILD_DIR:-build-package}"
# Debian's compiler and linker flags (hardening included) on a first configure.
if command -v dpkg-buildflags >/dev/null && [ ! -f "$dir/CMakeCache.txt" ]; then
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  CXXFLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
  LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
  export CXXFLAGS LDFLAGS
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
ninja -C "$dir" -j "${JOBS:-$(nproc)}" >/dev/null
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/zarmo_*.deb
