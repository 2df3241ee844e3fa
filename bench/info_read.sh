#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# `zarmo-cli info` on a 2 TB recorder disk (sparse image, 12 recordings): peak memory, and the
# bytes read through the sector I/O layer (the sum of the R_LBA transfers in the run log), for
# every build given. Usage: bench/info_read.sh WORK_FOLDER BUILD_DIR...
set -euo pipefail
work=$1
shift
mkdir -p "$work"
export XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
[ -f "$work/source.xtv" ] || "$1/bin/zarmo-mkdisk" "$work/source.xtv" --size 2000 --recordings 12 --clusters 40 >/dev/null
printf "%-40s %12s %14s\n" build "peak memory" "bytes read"
for b in "$@"; do
  export ZARMO_LOG_DIR=$work/log-$(basename "$(dirname "$b/x")")-$RANDOM
  mkdir -p "$ZARMO_LOG_DIR"
  /usr/bin/time -f "%M" -o "$work/time.txt" "$b/bin/zarmo-cli" info "$work/source.xtv" >/dev/null
  bytes=$(grep -a 'R_LBA lba=' "$ZARMO_LOG_DIR"/Zarmo.log* | sed 's/.*len=//' | while read -r l; do echo $((16#$l))
          done | awk '{s += $1} END {print s * 512}')
  printf "%-40s %9d MB %11.1f MB\n" "$b" $(($(cat "$work/time.txt") / 1024)) "$(echo "$bytes / 1048576" | bc -l)"
done
