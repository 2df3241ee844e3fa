#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Risk: the bash completion of zarmo-cli offers the wrong commands or options, or misses disks and
# .xtv images where a command takes a disk.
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

# Completes the words as typed (the last one being completed); prints the offers sorted, one a line.
# The machine's disks are checked on their own below.
offers() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _zarmo_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort
}
expect() {
  local want="$1"
  shift
  local got
  got="$(offers "$@" | grep -v '^/dev/' | tr '\n' ' ' | sed 's/ $//')"
  if [ "$got" != "$want" ]; then
    echo "FAIL: zarmo-cli ${*}<TAB>: got '$got', want '$want'"
    fail=1
  fi
}

expect "image-create info" zarmo-cli i
expect "--help --version" zarmo-cli --
expect "check-update convert copy" zarmo-cli c
expect "--help --server --yes" zarmo-cli check-update --
expect "--bad-sectors" zarmo-cli copy a.xtv b.xtv --b
expect "abort retry skip" zarmo-cli copy a.xtv b.xtv --bad-sectors ""
expect "0 1 2 3 4 5 6 7" zarmo-cli list disk --platform ""
expect "--bad-sectors --help --json --platform" zarmo-cli info disk --
expect "--bad-sectors --help --platform --yes" zarmo-cli convert disk --
expect "--bad-sectors --help --platform" zarmo-cli verify a.xtv b.xtv --
expect "abort retry skip" zarmo-cli list disk --bad-sectors ""
expect "--all --bad-sectors --help --platform --to" zarmo-cli extract disk --
expect "--help --json --repair" zarmo-cli drives --
expect "--platform" zarmo-cli convert x --p
# Disks and images: .xtv files in either case and folders, never other files.
expect "backup.xtv images/ other.XTV" zarmo-cli list ""
expect "backup.xtv images/ other.XTV" zarmo-cli copy --platform 0 backup.xtv ""
expect "" zarmo-cli copy backup.xtv other.XTV ""
expect "" zarmo-cli list backup.xtv ""
expect "" zarmo-cli --size ""
# Where a disk goes, the offers under /dev/ are the machine's whole disks and loop devices (and folders).
for d in /dev/sd[a-z] /dev/vd[a-z] /dev/loop[0-9]; do
  if [ -b "$d" ]; then
    offers zarmo-cli info "${d:0:7}" | grep -qx "$d" || {
      echo "FAIL: block device $d not offered"
      fail=1
    }
  fi
done
for d in $(offers zarmo-cli copy x /dev/ | grep '^/dev/'); do
  [ -b "$d" ] || [[ $d == */ ]] || {
    echo "FAIL: $d offered but not a block device"
    fail=1
  }
done
offers zarmo-cli copy x /dev/ | grep -E '^/dev/(sd[a-z]|vd[a-z])[0-9]' && {
  echo "FAIL: a partition is offered as a disk"
  fail=1
}
exit $fail
