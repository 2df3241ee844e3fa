#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Risk: the Debian package cannot be built from a clean tree, lintian finds an error in it, it needs
# the developers' libraries (Google Benchmark, GoogleTest), or its programs do not run once installed.
# Usage: deb_package.sh SOURCE_DIR [WORK_DIR]   (WORK_DIR, made afresh and removed: a temporary folder)
set -euo pipefail
src="$1"
if [ -n "${2:-}" ]; then
  work="$2"
  rm -rf "$work"
  mkdir -p "$work"
else
  work="$(mktemp -d)"
fi
trap 'rm -rf "$work"' EXIT
fail=0
bad() {
  echo "FAIL: $*"
  fail=1
}

jobs="$(nproc)"
[ "$jobs" -le 4 ] || jobs=4
deb="$(BUILD_DIR="$work/build" JOBS="$jobs" bash "$src/scripts/package.sh" 2>/dev/null | tail -1)"
[ -f "$deb" ] || {
  echo "FAIL: no package built"
  exit 1
}
echo "Built $deb"
# The package build has neither the test tools nor their libraries.
for f in zarmo-mkdisk zarmo-faultfs zarmo-bench; do [ ! -e "$work/build/bin/$f" ] || bad "$f built"; done
grep -q '^benchmark_DIR' "$work/build/CMakeCache.txt" && bad "the package build looked for Google Benchmark"

depends="$(dpkg-deb -f "$deb" Depends)"
echo "Depends: $depends"
# libfuse3 is there for zarmo-mount, a program of the package.
for lib in libqt6widgets6 libqt6svg6 libsystemd0 libudev1 libfuse3; do grep -q "$lib" <<<"$depends" || bad "Depends lacks $lib"; done
for lib in libbenchmark libgtest; do grep -q "$lib" <<<"$depends" && bad "Depends has $lib"; done

if ! tags="$(lintian --fail-on error "$deb" 2>&1)"; then bad "lintian reports errors"; fi
grep -v 'running with root privileges' <<<"$tags" || true

# Install into a scratch root with its own dpkg database, run the programs, remove the package.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
touch "$root/var/lib/dpkg/status"
# The scratch database has none of the dependencies: dpkg's complaints about them are expected.
dpkg --root="$root" --force-depends --force-script-chrootless -i "$deb" >"$work/dpkg.log" 2>&1 ||
  bad "dpkg -i: $(cat "$work/dpkg.log")"
version="$(dpkg-deb -f "$deb" Version)"
[ "$("$root/usr/bin/zarmo-cli" --version)" = "zarmo-cli $version" ] || bad "installed zarmo-cli --version"
[ "$("$root/usr/bin/zarmo" --version)" = "zarmo $version" ] || bad "installed zarmo --version"
[ "$(dpkg --root="$root" -L zarmo | grep -c '^/usr/bin/zarmo')" = 3 ] || bad "dpkg does not list the programs"
# The package carries the catalogs of every language.
for lang in $(grep -v '^#' "$src/po/LINGUAS"); do
  [ -f "$root/usr/share/locale/$lang/LC_MESSAGES/zarmo.mo" ] || bad "the package lacks the $lang catalog"
done
# The package asks for the disk service that opens disks for the user, and brings no polkit action.
dpkg-deb -f "$deb" Recommends | grep -q 'udisks2' || bad "the package does not recommend udisks2"
[ -e "$root/usr/share/polkit-1" ] && bad "the package installs a polkit action"
dpkg --root="$root" --force-depends --force-script-chrootless -r zarmo >"$work/dpkg.log" 2>&1 ||
  bad "dpkg -r: $(cat "$work/dpkg.log")"
[ ! -e "$root/usr/bin/zarmo" ] && [ ! -e "$root/usr/share/applications/org.zarmo.Zarmo.desktop" ] ||
  bad "files left after removal"
exit $fail
