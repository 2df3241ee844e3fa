#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Sets up, builds and runs the main job on the built-in sample: zarmo-mkdisk writes a sample
# recorder disk, which is shown and listed; it is backed up to an image leaving one recording out,
# the backup is restored onto a larger disk (a loop device when run as root, else a second image),
# and the result is listed. The build's output goes to build/build.log, shown only on failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
mkdir -p build
echo "Building into build/ (output in build/build.log)..."
if ! BUILD_DIR=build bash scripts/build.sh >build/build.log 2>&1; then
  cat build/build.log
  echo "The build failed." >&2
  exit 1
fi
cli=build/bin/zarmo-cli
work="$(mktemp -d)"
loop=""
cleanup() {
  if [ -n "$loop" ]; then losetup -d "$loop" || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export ZARMO_LOG_DIR="$work"

step() { printf '\n== %s\n' "$*"; }
step "The sample recorder disk"
build/bin/zarmo-mkdisk "$work/sample.xtv"
"$cli" info "$work/sample.xtv"
step "Its recordings"
"$cli" list "$work/sample.xtv"
step "Back it up, leaving out Grand Designs (directory 10002222)"
"$cli" copy "$work/sample.xtv" "$work/backup.xtv" --omit 10002222 --yes
if [ "$(id -u)" = 0 ] && command -v losetup >/dev/null; then
  truncate -s 4G "$work/larger.img"
  loop="$(losetup -f --show "$work/larger.img")"
  step "Restore the backup onto a 4 GB disk ($loop)"
  "$cli" copy "$work/backup.xtv" "$loop" --yes --no-convert
  step "The restored disk"
  "$cli" list "$loop"
else
  step "Restore the backup into a second image"
  "$cli" copy "$work/backup.xtv" "$work/restored.xtv" --yes
  step "The restored image"
  "$cli" list "$work/restored.xtv"
fi
# The run logs outlive the demo's folder, which goes when it ends.
mkdir -p build/demo-logs
rm -f build/demo-logs/*.log
cp "$work"/*.log build/demo-logs/
step "Run logs (kept in build/demo-logs/)"
ls build/demo-logs/*.log
