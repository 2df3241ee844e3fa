#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Risk: the bash completion of zarmo-cli offers the wrong commands or options (or none after a
# global option), or offers the system disk or a recorder disk where a destination goes.
# Usage: completion.sh COMPLETION_FILE
set -uo pipefail
# Once without the bash-completion helpers, then with them as an interactive shell has them.
if [ "${2:-}" != plain ] && [ -f /usr/share/bash-completion/bash_completion ]; then
  bash "$0" "$1" plain || exit 1
  source /usr/share/bash-completion/bash_completion
fi
source "$1"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cd "$dir"
touch backup.xtv other.XTV notes.txt
mkdir images
fail=0

# A zarmo-cli whose drive list is fixed: a recorder disk, an empty and a blank disk, another
# system's disk and one that cannot be read without permission.
bin="$(mktemp -d)"
trap 'rm -rf "$dir" "$bin"' EXIT
cat >"$bin/zarmo-cli" <<'FAKE'
#!/bin/sh
[ "$1" = drives ] && [ "$2" = --json ] || exit 2
d() { printf '{"number":%s,"path":"%s","name":"Disk","description":"%s, Disk","size_gb":500,"size_bytes":500000000000,"role":"%s","usb_speed":2,"holds":"","unfinished":false,"access":"%s"}' "$@"; }
printf '[%s,%s,%s,%s,%s]\n' "$(d 0 /dev/sdb /dev/sdb source read)" "$(d 1 /dev/sdc /dev/sdc destination read)" \
  "$(d 2 /dev/sdd /dev/sdd blank read)" "$(d 3 /dev/sde /dev/sde none read)" "$(d 4 /dev/sdf /dev/sdf none needs_permission)"
FAKE
chmod +x "$bin/zarmo-cli"
fake="$bin/zarmo-cli"
# The program the fallback cases name: not there, so the machine's own /dev is listed.
missing=/nonexistent/zarmo-cli

# Completes the words as typed (the last one being completed); prints the offers sorted, one a line.
offers() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _zarmo_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
# The offers as one line, or without the machine's disks (the fallback cases).
expect_all() {
  local want="$1"
  shift
  local got
  got="$(offers "$@" | tr '\n' ' ' | sed 's/ $//')"
  if [ "$got" != "$want" ]; then
    echo "FAIL: ${*}<TAB>: got '$got', want '$want'"
    fail=1
  fi
}
expect() {
  local want="$1"
  shift
  local got
  got="$(offers "$missing" "$@" | grep -v '^/dev/' | tr '\n' ' ' | sed 's/ $//')"
  if [ "$got" != "$want" ]; then
    echo "FAIL: zarmo-cli ${*}<TAB>: got '$got', want '$want'"
    fail=1
  fi
}

expect "image-create info" i
expect "--help --platform --progress --quiet --version" --
expect "check-update convert copy" c
# Options before the command: the command is still found, and the global options are offered.
expect "check-update convert copy" -p 0 c
expect "convert copy" --quiet co
expect "check-update convert copy" --progress json c
expect "auto json plain" --progress ""
expect "auto json plain" copy a.xtv b.xtv --progress ""
expect "--progress" --quiet copy a.xtv b.xtv --pro
expect "--quiet" list disk --q
expect "--help --platform --progress --quiet --server --yes" check-update --
expect "--bad-sectors" copy a.xtv b.xtv --b
expect "abort retry skip" copy a.xtv b.xtv --bad-sectors ""
expect "0 1 2 3 4 5 6 7" list disk --platform ""
expect "0 1 2 3 4 5 6 7" -p ""
expect "--bad-sectors --help --json --platform --progress --quiet --verbose" info disk --
expect "--bad-sectors --help --platform --progress --quiet --yes" convert disk --
expect "--bad-sectors --help --platform --progress --quiet" verify a.xtv b.xtv --
expect "abort retry skip" list disk --bad-sectors ""
expect "--all --bad-sectors --help --platform --progress --quiet --to" extract disk --
expect "--help --json --platform --progress --quiet --repair" drives --
expect "--platform --progress" convert x --p
expect "convert copy" help co
# Disks and images: .xtv files in either case and folders, never other files.
expect "backup.xtv images/ other.XTV" list ""
expect "backup.xtv images/ other.XTV" copy --platform 0 backup.xtv ""
expect "backup.xtv images/ other.XTV" -p 0 --quiet copy backup.xtv ""
expect "" copy backup.xtv other.XTV ""
expect "" list backup.xtv ""
expect "" --size ""

# From the program's drive list: a destination is an empty or blank disk (or one that cannot be
# read yet), never the recorder disk or another system's; a source is the recorder disk.
expect_all "/dev/sdc /dev/sdd /dev/sdf backup.xtv images/ other.XTV" "$fake" copy backup.xtv ""
expect_all "/dev/sdc /dev/sdd /dev/sdf" "$fake" copy backup.xtv /dev/sd
expect_all "/dev/sdb /dev/sdf" "$fake" copy /dev/sd
expect_all "/dev/sdb /dev/sdf" "$fake" -p 0 list /dev/sd
expect_all "/dev/sdb /dev/sdc /dev/sdd /dev/sde /dev/sdf" "$fake" info /dev/sd

# Without the program, where a disk goes the offers under /dev/ are the machine's whole disks and
# the loop devices in use (and folders). Tests of every run on the machine make and remove loop
# devices: their lock keeps the devices as they are while the offers are compared with them.
if [ -z "${ZARMO_TEST_LOOP_LOCK_HELD:-}" ] && exec 7>>/run/lock/zarmo-test-loop_devices.lock 2>/dev/null; then
  chmod 666 /run/lock/zarmo-test-loop_devices.lock 2>/dev/null
  flock 7
fi
for d in /dev/sd[a-z] /dev/vd[a-z] /dev/loop[0-9]; do
  if [ -b "$d" ]; then
    used=1
    [[ $d == /dev/loop* && ! -s /sys/block/${d#/dev/}/loop/backing_file ]] && used=0
    if offers "$missing" info "${d:0:7}" | grep -qx "$d"; then
      [ $used = 1 ] || {
        echo "FAIL: unused loop device $d offered"
        fail=1
      }
    elif [ $used = 1 ]; then
      echo "FAIL: block device $d not offered"
      fail=1
    fi
  fi
done
for d in $(offers "$missing" copy x /dev/ | grep '^/dev/'); do
  [ -b "$d" ] || [[ $d == */ ]] || {
    echo "FAIL: $d offered but not a block device"
    fail=1
  }
done
offers "$missing" copy x /dev/ | grep -E '^/dev/(sd[a-z]|vd[a-z])[0-9]' && {
  echo "FAIL: a partition is offered as a disk"
  fail=1
}
exit $fail
