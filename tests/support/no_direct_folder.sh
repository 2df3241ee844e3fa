#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Mounts or unmounts the tests' folder without direct I/O: zarmo-nodirectfs over a backing folder.
#   no_direct_folder.sh mount NODIRECTFS BACKING MOUNTPOINT   (exit 77: no FUSE here, skipped)
#   no_direct_folder.sh unmount BACKING MOUNTPOINT
set -u
unmount() {
  if grep -qs " $1 fuse" /proc/mounts; then
    fusermount3 -u "$1" 2>/dev/null || fusermount3 -uz "$1"
  fi
}
case "$1" in
mount)
  fs=$2 backing=$3 mnt=$4
  unmount "$mnt"  # one a killed run left behind
  rm -rf "$backing" && mkdir -p "$backing" "$mnt" && chmod 755 "$backing" || exit 1
  if [ ! -w /dev/fuse ] || ! command -v fusermount3 >/dev/null; then
    echo "no /dev/fuse or fusermount3: the runs without direct I/O are skipped"
    exit 77
  fi
  if ! "$fs" "$backing" "$mnt"; then
    echo "zarmo-nodirectfs could not mount $mnt: the runs without direct I/O are skipped"
    exit 77
  fi
  echo "$mnt: zarmo-nodirectfs over $backing"
  ;;
unmount)
  backing=$2 mnt=$3
  unmount "$mnt"
  rm -rf "$backing"
  ;;
*)
  echo "usage: $0 mount NODIRECTFS BACKING MOUNTPOINT | unmount BACKING MOUNTPOINT" >&2
  exit 2
  ;;
esac
