#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Screenshots of the window's dialogs under a virtual X server: docs/screenshots/NAME.png.
# Usage: scripts/screenshots.sh [BUILD_DIR]   (default build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
out=$root/docs/screenshots
mkdir -p "$out"
ninja -C "$build" zarmo-dialogs zarmo zarmo-mkdisk >/dev/null
settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT

shoot() {
  local name=$1
  shift
  XDG_CONFIG_HOME=$settings XDG_STATE_HOME=$settings ZARMO_LOG_DIR=$settings \
    xvfb-run -a -s '-screen 0 1024x768x24' bash -c '
      "$0" "$@" & pid=$!
      sleep 2
      import -window root "'"$settings/$name"'.png"
      kill $pid' "$build/bin/zarmo-dialogs" "$@"
  # The dialog stands alone on the black root window: cut it out with a small margin.
  convert "$settings/$name.png" -trim +repage -bordercolor black -border 8 "$out/$name.png"
  echo "$out/$name.png"
}

# The main window during a backup, captured by its own window id: only the window, no black screen.
main_window() {
  local work
  work=/tmp/zarmo-screenshot
  rm -rf "$work"
  mkdir -p "$work/config/zarmo"
  chmod 700 "$work"
  printf 'PlatformType=0\n[TipOfTheDay]\nStartUp=0\n' >"$work/config/zarmo/zarmo.conf"
  XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state ZARMO_LOG_DIR=$work/log XDG_RUNTIME_DIR=$work \
    xvfb-run -a -s '-screen 0 1280x1024x24' bash "$root/scripts/screenshot-main-window.sh" "$build/bin/zarmo" \
    "$build/bin/zarmo-mkdisk" "$work" "$out/main-window.png"
  rm -rf "$work"
  echo "$out/main-window.png"
}

main_window
shoot about about
shoot tips tips
shoot conversion conversion little 0
if [ "${ZARMO_ALL_SCREENSHOTS:-}" = 1 ]; then
  shoot donate donate "$(printf 'Please note:\n\u2022 You will need to use the original viewing card to view your converted recordings.')"
fi
