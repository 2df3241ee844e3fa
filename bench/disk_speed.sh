#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The command line's backups and extractions against dd on the same bytes, cold, in interleaved
# rounds. The source is a fixture disk of 8 recordings (ZARMO_BENCH_VIDEO_MB megabytes of video
# between them, 2048 unless set) as an image in WORK_FOLDER and as a copy in RAM (/dev/shm through
# a loop device); its streams, extracted once and joined, are dd's bytes, in RAM and in
# WORK_FOLDER. Each round, every run after a sync and a drop of the page cache:
#   dd direct write (RAM -> disk), dd direct read (disk), both at once, dd buffered copy (disk -> disk),
#   then for each build: backup RAM -> image on the disk, backup disk -> image on the same disk,
#   extract --all disk -> folder on the same disk.
# Prints every time with the load, then per build the median over the rounds of each ratio to the
# same round's dd, with its target, and each job's CPU time (user + system) as a share of its wall time.
# Usage: bench/disk_speed.sh WORK_FOLDER ROUNDS BUILD_DIR...   (root: drops caches, makes a loop device)
# e.g.   bench/disk_speed.sh /var/tmp/zarmo-speed 5 build-release
set -euo pipefail
work=$(realpath -m "$1") rounds=$2
shift 2
[ $# -gt 0 ] || { echo "usage: $0 WORK_FOLDER ROUNDS BUILD_DIR..." >&2; exit 2; }
mkdir -p "$work"
export ZARMO_LOG_DIR=$work/log XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
mkdir -p "$ZARMO_LOG_DIR"
shm=$(mktemp -d /dev/shm/zarmo-speed-XXXXXX)
loop=
cleanup() {
  [ -z "$loop" ] || losetup -d "$loop"
  rm -rf "$shm" "$work/out" "$work/backup.xtv" "$work/dd-out" "$work/streams"
}
trap cleanup EXIT

mb=${ZARMO_BENCH_VIDEO_MB:-2048}
clusters=$((mb * 1048576 / (3008 * 512) / 8 + 1))
size=$(echo "scale=2; $mb * 1.1 / 1000 + 0.5" | bc)
[ -f "$work/source.xtv" ] || "$1/bin/zarmo-mkdisk" "$work/source.xtv" --recordings 8 --clusters $clusters --size "$size" >/dev/null
rm -rf "$work/out" && mkdir "$work/out"
"$1/bin/zarmo-cli" -q extract "$work/source.xtv" --all --to "$work/out" >/dev/null
cat "$work/out"/*.ts >"$shm/streams"
cp "$shm/streams" "$work/streams"
cp --sparse=always "$work/source.xtv" "$shm/source.xtv"
loop=$(losetup -f --show "$shm/source.xtv")
echo "$(stat -c %s "$work/streams") bytes of video; RAM source $loop; work folder $work"

drop() { sync; echo 3 >/proc/sys/vm/drop_caches; }
now() { date +%s.%N; }
load() { cut -d' ' -f1 /proc/loadavg; }
# Times a command from a cold cache: sets t (seconds).
timed() {
  rm -f "$work/dd-out"
  drop
  local s
  s=$(now)
  "$@"
  t=$(echo "$(now) - $s" | bc)
}
# Runs a zarmo-cli job from a cold cache: sets t (wall seconds) and c (CPU share in %).
job() {
  drop
  if ! /usr/bin/time -f "%e %U %S" -o "$work/time.txt" "$@" >"$work/job.txt" 2>&1; then
    echo "failed: $*" >&2
    cat "$work/job.txt" >&2
    exit 1
  fi
  local user sys
  read -r t user sys <"$work/time.txt"
  c=$(echo "($user + $sys) * 100 / $t" | bc -l)
}
ddw() { dd if="$shm/streams" of="$work/dd-out" bs=16M oflag=direct conv=fsync status=none; }
ddr() { dd if="$work/streams" of=/dev/null bs=16M iflag=direct status=none; }
ddboth() { ddr & ddw; wait; }
ddcopy() { dd if="$work/streams" of="$work/dd-out" bs=12M conv=fsync status=none; }

declare -A ram disk copy extract extractboth cpu
for ((r = 0; r < rounds; r++)); do
  timed ddw; write=$t
  timed ddr; read=$t
  timed ddboth; both=$t
  timed ddcopy; buffered=$t
  rm -f "$work/dd-out"
  printf "round %d  load %5s  dd direct write %6.2fs  direct read %6.2fs  both at once %6.2fs  buffered copy %6.2fs\n" \
    "$r" "$(load)" "$write" "$read" "$both" "$buffered"
  for b in "$@"; do
    rm -f "$work/backup.xtv"
    job "$b/bin/zarmo-cli" copy "$loop" "$work/backup.xtv" --yes --no-convert; ram_t=$t ram_c=$c
    rm -f "$work/backup.xtv"
    job "$b/bin/zarmo-cli" copy "$work/source.xtv" "$work/backup.xtv" --yes --no-convert; disk_t=$t disk_c=$c
    rm -f "$work/backup.xtv"
    rm -rf "$work/out" && mkdir "$work/out"
    job "$b/bin/zarmo-cli" -q extract "$work/source.xtv" --all --to "$work/out"; ext_t=$t ext_c=$c
    rm -rf "$work/out"
    ram[$b]="${ram[$b]:-} $(echo "$ram_t / $write" | bc -l)"
    disk[$b]="${disk[$b]:-} $(echo "$disk_t / $both" | bc -l)"
    copy[$b]="${copy[$b]:-} $(echo "$buffered / $disk_t" | bc -l)"
    extract[$b]="${extract[$b]:-} $(echo "$ext_t / $read" | bc -l)"
    extractboth[$b]="${extractboth[$b]:-} $(echo "$ext_t / $both" | bc -l)"
    cpu[$b]="${cpu[$b]:-} $ram_c $disk_c $ext_c"
    printf "round %d  load %5s  %-24s backup from RAM %6.2fs (cpu %4.1f%%)  within the disk %6.2fs (cpu %4.1f%%)  extract %6.2fs (cpu %4.1f%%)\n" \
      "$r" "$(load)" "$b" "$ram_t" "$ram_c" "$disk_t" "$disk_c" "$ext_t" "$ext_c"
  done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }
highest() { tr ' ' '\n' | grep -v '^$' | sort -g | tail -1; }
verdict() { if [ "$(echo "$1 $2 $3" | awk '{print ($2 == "<=" ? $1 <= $3 : $1 >= $3)}')" = 1 ]; then echo met; else echo "not met"; fi; }
echo
echo "medians of $rounds rounds (load now $(load))"
for b in "$@"; do
  m_ram=$(echo "${ram[$b]}" | median) m_disk=$(echo "${disk[$b]}" | median)
  m_copy=$(echo "${copy[$b]}" | median) m_ext=$(echo "${extract[$b]}" | median)
  m_cpu=$(echo "${cpu[$b]}" | median) h_cpu=$(echo "${cpu[$b]}" | highest)
  echo "$b"
  printf "  backup from RAM / dd direct write           %5.2f  (target <= 1.15: %s)\n" "$m_ram" "$(verdict "$m_ram" "<=" 1.15)"
  printf "  backup within the disk / dd both at once    %5.2f  (target <= 1.05: %s)\n" "$m_disk" "$(verdict "$m_disk" "<=" 1.05)"
  printf "  dd buffered copy / backup within the disk   %5.2f  (target >= 1.2: %s)\n" "$m_copy" "$(verdict "$m_copy" ">=" 1.2)"
  printf "  extract / dd direct read                    %5.2f  (target <= 1.2: %s)\n" "$m_ext" "$(verdict "$m_ext" "<=" 1.2)"
  printf "  extract / dd both at once (no target)       %5.2f\n" "$(echo "${extractboth[$b]}" | median)"
  printf "  cpu share of the jobs: median %4.1f%%, highest %4.1f%%  (target < 15%%: %s)\n" "$m_cpu" "$h_cpu" \
    "$(verdict "$h_cpu" "<=" 15)"
done
