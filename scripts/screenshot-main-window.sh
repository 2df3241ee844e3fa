#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The main window during a backup, captured alone (no screen around it), for the README. Runs inside
# a virtual X server (scripts/screenshots.sh starts it): drives the real program by keys as a user
# would, leaving one recording out, and captures the window a moment after the job has started.
# Usage: screenshot-main-window.sh ZARMO ZARMO_MKDISK WORK_FOLDER OUTPUT.png
set -euo pipefail
zarmo=$1 mkdisk=$2 work=$3 output=$4
# Recordings long enough for the capture to find the job running; lean: no video data is stored.
"$mkdisk" "$work/sample.xtv" --lean --clusters 500 --size 8 >/dev/null
window() { xdotool search --name "$1" 2>/dev/null | head -1; }
until_window() {
  for _ in $(seq 200); do
    [ -n "$(window "$1")" ] && return 0
    sleep 0.1
  done
  echo "no window $1" >&2
  return 1
}
"$zarmo" "$work/sample.xtv" &
pid=$!
trap 'kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true; rm -f "$work"/backup.xtv*' EXIT
until_window 'Terms'
sleep 0.5
xdotool key alt+o                                    # the terms' OK
until_window 'Drive Copy Utility - '
sleep 1
xdotool key --delay 100 alt+d Down Down Return       # destination: "XTV backup image file"
until_window 'Save XTV image'
sleep 0.5
xdotool type --delay 10 "$work/backup.xtv"
xdotool key Return
sleep 1
# The grid: Tab from the destination list, the second recording, Space leaves it out.
xdotool key --delay 100 Tab Tab Tab Tab Tab ctrl+Home Down space
xdotool key --delay 100 alt+s Return                 # Enter presses Start Copy, the default button
until_window '^Zarmo$'
sleep 0.4
xdotool key alt+o                                    # the confirmation's OK
sleep 1.5
import -window "$(window 'Drive Copy Utility - ')" "$output"
# The job runs to its end before the program is closed.
sleep 10
