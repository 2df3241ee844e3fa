#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command with DISPLAY on an X server of its own (Xvfb), stopped after it. The server takes
# the first free display itself (-displayfd): xvfb-run -a gives two runs started at once, or a run
# beside an X server it cannot see (another /tmp), the same display.
#   with_xvfb.sh WIDTHxHEIGHTxDEPTH COMMAND [ARG...]
set -u
[ $# -ge 2 ] || { echo "usage: $0 WIDTHxHEIGHTxDEPTH COMMAND [ARG...]" >&2; exit 2; }
screen=$1
shift
dir="$(mktemp -d)" || exit 1
mkfifo "$dir/display" || exit 1
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
# The number once the server listens; nothing when it did not start.
read -r display <"$dir/display"
if [ -z "${display:-}" ]; then
  echo "with_xvfb.sh: Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  kill "$xvfb" 2>/dev/null
  rm -rf "$dir"
  exit 1
fi
DISPLAY=":$display" "$@"
status=$?
kill "$xvfb" 2>/dev/null
wait "$xvfb" 2>/dev/null
rm -rf "$dir"
exit "$status"
