#!/usr/bin/env bash
# Sets up, builds and runs the main job on the built-in sample: zarmo-mkdisk writes a sample
# recorder disk, it is backed up to an image leaving one recording out, the backup is restored
# onto a larger disk (a loop device when run as root, else a second image), and each result is
# probed and its recordings listed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=build bash scripts/build.sh
cli=build/bin/zarmo-cli
work="$(mktemp -d)"
loop=""
cleanup() {
  if [ -n "$loop" ]; then losetup -d "$loop" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export ZARMO_LOG_DIR="$work"

build/bin/zarmo-mkdisk "$work/sample.xtv"
"$cli" info "$work/sample.xtv" --platform 0
"$cli" list "$work/sample.xtv" --platform 0
"$cli" copy "$work/sample.xtv" "$work/backup.xtv" --omit 10002222 --yes --platform 0
"$cli" list "$work/backup.xtv" --platform 0
if [ "$(id -u)" = 0 ] && command -v losetup >/dev/null; then
  truncate -s 4G "$work/larger.img"
  loop="$(losetup -f --show "$work/larger.img")"
  "$cli" copy "$work/backup.xtv" "$loop" --yes --no-convert --platform 0
  "$cli" list "$loop" --platform 0
else
  "$cli" copy "$work/backup.xtv" "$work/restored.xtv" --yes --platform 0
  "$cli" list "$work/restored.xtv" --platform 0
fi
echo "Run logs: $(ls "$work"/*.log | tr '\n' ' ')"
