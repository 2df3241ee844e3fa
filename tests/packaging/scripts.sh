#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Risk: the setup scripts ignore JOBS and take every processor of a shared machine, install-deps
# calls apt again (and waits on its lock) for packages that are installed with their triggers
# still pending, or the tests start on a disk too full for them.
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
# df reports the free space (in 1024-byte blocks) written in free_kb.
cat >"$work/bin/df" <<FAKE
#!/bin/sh
echo "Filesystem 1024-blocks Used Available Capacity Mounted on"
echo "fake 100000000 0 \$(cat "$work/free_kb") 0% /fake"
FAKE
echo $((20 * 1024 * 1024)) >"$work/free_kb"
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
# test.sh: one build, the sanitizer one, with JOBS jobs, and twice as many tests at once.
run env JOBS=2 bash scripts/test.sh
[ "$(grep -c '^ninja' "$work/calls")" = 1 ] || bad "test.sh builds more than one tree: $(cat "$work/calls")"
grep -qx "ninja -C build-asan -j 2" "$work/calls" || bad "test.sh's sanitizer build ignores JOBS: $(cat "$work/calls")"
grep -qx "ctest --output-on-failure -j 4" "$work/calls" || bad "test.sh's tests ignore JOBS: $(cat "$work/calls")"

# Short of disk space: it says so plainly and builds nothing.
echo $((9 * 1024 * 1024)) >"$work/free_kb"
: >"$work/calls"
if (cd "$work/tree" && PATH="$work/bin:$PATH" bash scripts/test.sh) >"$work/out" 2>&1; then
  bad "test.sh went on with 9 GB free"
fi
grep -q "the build and the tests need 10 GB free; /fake (.*) has 9 GB" "$work/out" ||
  bad "test.sh did not say what it needs: $(cat "$work/out")"
grep -Eq "^(cmake|ninja|ctest)" "$work/calls" && bad "test.sh built or tested while short of space: $(cat "$work/calls")"
exit $fail
