#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A 2 TB recorder disk (sparse image) backed up to a new image and restored onto a 2 TB loop
# device; prints the sector hash of both destinations (listings of every non-zero sector beside them;
# sector 0 of the restore holds a time-based disk signature) and the peak memory of info, backup and
# restore. Usage: bench/sparse_copy_hash.sh BUILD_DIR WORK_FOLDER   (root, for the loop device)
set -euo pipefail
build=$(realpath "$1")
work=$2
here=$(dirname "$(realpath "$0")")
mkdir -p "$work"
export ZARMO_LOG_DIR=$work/log XDG_CONFIG_HOME=$work/config XDG_STATE_HOME=$work/state
mkdir -p "$ZARMO_LOG_DIR"
rm -f "$work"/source.xtv "$work"/backup.xtv "$work"/restore.img "$work"/copy.img
peak() { /usr/bin/time -f "%M" -o "$work/time.txt" "$@" >"$work/out.txt" 2>&1 || { cat "$work/out.txt"; exit 1; }
         echo "$(($(cat "$work/time.txt") / 1024)) MB"; }
"$build/bin/zarmo-mkdisk" "$work/source.xtv" --size 2000 --recordings 12 --clusters 40 --fragments 3 >/dev/null
echo "info peak:    $(peak "$build/bin/zarmo-cli" info "$work/source.xtv")"
echo "backup peak:  $(peak "$build/bin/zarmo-cli" copy "$work/source.xtv" "$work/backup.xtv" --yes --no-convert)"
truncate -s 2000398934016 "$work/restore.img"
loop=$(losetup -f --show "$work/restore.img")
trap 'losetup -d "$loop"' EXIT
echo "restore peak: $(peak "$build/bin/zarmo-cli" copy "$work/backup.xtv" "$loop" --yes --no-convert)"
truncate -s 2000398934016 "$work/copy.img"
loop2=$(losetup -f --show "$work/copy.img")
trap 'losetup -d "$loop"; losetup -d "$loop2"' EXIT
echo "disk copy peak (2 TB image to 2 TB device): $(peak "$build/bin/zarmo-cli" copy "$work/source.xtv" "$loop2" --yes --no-convert)"
sync
python3 "$here/sector_hash.py" --list "$work/backup.sectors" "$work/backup.xtv"
python3 "$here/sector_hash.py" --list "$work/restore.sectors" "$work/restore.img"
rm -f "$work/source.xtv" "$work/restore.img" "$work/copy.img"
