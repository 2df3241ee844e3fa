#!/usr/bin/env bash
# Sets up, builds and runs the sample: zarmo-mkdisk writes the built-in sample recorder disk as a
# sparse .xtv image in a temporary folder, and zarmo-cli shows its volume and its recordings.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=build bash scripts/build.sh
folder="$(mktemp -d)"
sample="$folder/sample.xtv"
export ZARMO_LOG_DIR="$folder"
build/bin/zarmo-mkdisk "$sample"
echo
build/bin/zarmo-cli info "$sample" --platform 0
echo
build/bin/zarmo-cli list "$sample" --platform 0
echo
echo "Sample disk: $sample (run log: $folder/Zarmo.log)"
