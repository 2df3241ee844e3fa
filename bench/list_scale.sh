#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Listing time against the number of recordings: lean fixture disks of 1,000, 10,000 and 100,000
# recordings (no video data written), each listed with `zarmo-cli list` by every build given, in
# interleaved rounds; prints the median wall time per build and size, and its ratio to 1,000.
# The machine is shared: medians of interleaved rounds, warm page cache.
# Usage: bench/list_scale.sh WORK_FOLDER ROUNDS BUILD_DIR...   (e.g. /tmp/list 5 build)
set -euo pipefail
work=$1 rounds=$2
shift 2
builds=("$@")
mkdir -p "$work"
export ZARMO_LOG_DIR=$work/log XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
mkdir -p "$ZARMO_LOG_DIR"
sizes=(1000 10000 100000)
for n in "${sizes[@]}"; do
  [ -f "$work/r$n.xtv" ] || "${builds[-1]}/bin/zarmo-mkdisk" "$work/r$n.xtv" --lean --recordings "$n" --clusters 1 \
    --size $((n / 250 + 20)) >/dev/null
done
declare -A times
for ((r = 0; r < rounds; r++)); do
  for n in "${sizes[@]}"; do
    for b in "${builds[@]}"; do
      # A build that needs more than a minute for a size is not timed there again.
      [[ "${times[$b,$n]:-}" == skip* ]] && continue
      start=$(date +%s.%N)
      timeout 120 "$b/bin/zarmo-cli" list "$work/r$n.xtv" >/dev/null || true
      t=$(echo "$(date +%s.%N) - $start" | bc)
      times[$b,$n]="${times[$b,$n]:-} $t"
      if (($(echo "$t > 60" | bc))); then times[$b,$n]="skip $t"; fi
    done
  done
done
median() { tr ' ' '\n' | grep -v '^$' | grep -v skip | sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
printf "%-40s %10s %10s %10s %12s\n" build "1,000" "10,000" "100,000" "10k/1k"
for b in "${builds[@]}"; do
  m1=$(echo "${times[$b,1000]}" | median); m2=$(echo "${times[$b,10000]}" | median)
  m3=$(echo "${times[$b,100000]}" | median)
  printf "%-40s %9.3fs %9.3fs %9.3fs %11.1fx\n" "$b" "$m1" "$m2" "$m3" "$(echo "$m2 / $m1" | bc -l)"
done
