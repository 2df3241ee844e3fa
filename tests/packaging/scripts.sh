#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Risk: the setup scripts ignore JOBS and take every processor of a shared machine, or
# install-deps calls apt again (and waits on its lock) for packages that are installed with
# their triggers still pending.
# Usage: scripts.sh SOURCE_DIR
set -uo pipefail
source_dir="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail=0
bad() {
  echo "FAIL: $*"
  fail=1
}

# The scripts in a tree of their own, with every program they call replaced by one that logs its
# arguments: dpkg-query answers from a table of package states.
mkdir -p "$work/tree/build" "$work/tree/build-asan" "$work/bin"
cp -r "$source_dir/scripts" "$work/tree/"
for program in apt-get cmake ninja ctest; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/calls"\n' "$program" "$work" >"$work/bin/$program"
done
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
cat >"$work/bin/dpkg-query" <<FAKE
#!/bin/sh
# dpkg-query -W -f=FORMAT PACKAGE
for package; do :; done
state="\$(sed -n "s/^\$package //p" "$work/states")"
[ -n "\$state" ] || state="install ok installed"
printf '%s' "\$state"
FAKE
chmod +x "$work/bin/"*
run() {
  : >"$work/calls"
  (cd "$work/tree" && PATH="$work/bin:$PATH" "$@") >"$work/out" 2>&1 || bad "$* failed: $(cat "$work/out")"
}

# Installed, some with triggers pending: apt is not called.
printf 'man-db install ok triggers-pending\nshared-mime-info install ok triggers-awaited\n' >"$work/states"
run bash scripts/install-deps.sh
grep -q apt-get "$work/calls" && bad "apt-get called for installed packages: $(cat "$work/calls")"
# One that is not installed, one half-installed: apt installs those two, and only those.
printf 'man-db install ok triggers-pending\nscdoc deinstall ok config-files\nmtools install ok half-configured\n' \
  >"$work/states"
run bash scripts/install-deps.sh
grep -qx "apt-get install -y -qq -o DPkg::Lock::Timeout=600 mtools scdoc" "$work/calls" ||
  bad "apt-get not asked for exactly mtools and scdoc: $(cat "$work/calls")"

# JOBS reaches ninja and ctest; without it, one job per processor.
: >"$work/states"
run env JOBS=3 bash scripts/build.sh
grep -qx "ninja -C build -j 3" "$work/calls" || bad "build.sh ignores JOBS: $(cat "$work/calls")"
run env -u JOBS bash scripts/build.sh
grep -qx "ninja -C build -j $(nproc)" "$work/calls" || bad "build.sh without JOBS: $(cat "$work/calls")"
run env JOBS=2 bash scripts/test.sh
[ "$(grep -c -- '-j 2$' "$work/calls")" = 4 ] || bad "test.sh ignores JOBS: $(cat "$work/calls")"
grep -qx "ninja -C build-asan -j 2" "$work/calls" || bad "test.sh's sanitizer build ignores JOBS: $(cat "$work/calls")"
exit $fail
