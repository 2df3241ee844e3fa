#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A cold backup of 2 GiB of video (8 recordings, image in an ext4 folder) by each build given,
# beside `dd iflag=direct` reading as many bytes of the source and `dd oflag=direct` writing as
# many, page cache dropped before each, in interleaved rounds. Prints per build the median of
# backup time / max(dd read, dd write) and the backup's CPU time (user + system) as a share of
# its wall time. The machine is shared: medians of interleaved rounds.
# Usage: bench/backup_direct.sh WORK_FOLDER ROUNDS BUILD_DIR...   (root: drops caches)
set -euo pipefail
work=$1 rounds=$2
shift 2
mkdir -p "$work"
export ZARMO_LOG_DIR=$work/log XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
mkdir -p "$ZARMO_LOG_DIR"
[ -f "$work/source.xtv" ] || "$1/bin/zarmo-mkdisk" "$work/source.xtv" --recordings 8 --clusters 175 --size 2.6 >/dev/null
blocks=$((8 * 175 * 3008 * 512 / 12582912 + 1))
drop() { sync; echo 3 >/proc/sys/vm/drop_caches; }
now() { date +%s.%N; }
declare -A ratio cpu shared
for ((r = 0; r < rounds; r++)); do
  for b in "$@"; do
    rm -f "$work/backup.xtv" "$work/dd-out"
    drop
    if ! /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$b/bin/zarmo-cli" copy "$work/source.xtv" \
      "$work/backup.xtv" --yes --no-convert >"$work/copy.txt" 2>&1; then
      echo "$b: the backup failed:" >&2
      cat "$work/copy.txt" >&2
      exit 1
    fi
    read -r wall user sys <"$work/time.txt"
    drop
    s=$(now); dd if="$work/source.xtv" of=/dev/null bs=12M count=$blocks iflag=direct status=none; read_t=$(echo "$(now) - $s" | bc)
    drop
    s=$(now); dd if=/dev/zero of="$work/dd-out" bs=12M count=$blocks oflag=direct conv=fsync status=none
    write_t=$(echo "$(now) - $s" | bc)
    longer=$(echo "if ($read_t > $write_t) $read_t else $write_t" | bc -l)
    ratio[$b]="${ratio[$b]:-} $(echo "$wall / $longer" | bc -l)"
    # The same read and write at once: where source and destination share one device, this (not
    # the longer of the two alone) is what any copy can reach.
    rm -f "$work/dd-out"
    drop
    s=$(now)
    dd if="$work/source.xtv" of=/dev/null bs=12M count=$blocks iflag=direct status=none &
    dd if=/dev/zero of="$work/dd-out" bs=12M count=$blocks oflag=direct conv=fsync status=none
    wait
    both_t=$(echo "$(now) - $s" | bc)
    shared[$b]="${shared[$b]:-} $(echo "$wall / $both_t" | bc -l)"
    cpu[$b]="${cpu[$b]:-} $(echo "($user + $sys) / $wall * 100" | bc -l)"
    printf "round %d %-32s backup %6.2fs  dd read %6.2fs  dd write %6.2fs  both at once %6.2fs  cpu %5.1f%%\n" "$r" \
      "$b" "$wall" "$read_t" "$write_t" "$both_t" "$(echo "($user + $sys) / $wall * 100" | bc -l)"
  done
done
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
for b in "$@"; do
  printf "%-40s median backup/dd %5.2f   backup/both at once %5.2f   median cpu share %5.1f%%\n" "$b" \
    "$(echo "${ratio[$b]}" | median)" "$(echo "${shared[$b]}" | median)" "$(echo "${cpu[$b]}" | median)"
done
rm -f "$work/backup.xtv" "$work/dd-out"
