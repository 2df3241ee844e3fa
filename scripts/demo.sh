#!/usr/bin/env bash
# Sets up, builds and runs the main job on the built-in sample: a fresh .xtv image is created,
# given its partition, and its signature sector is shown.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD_DIR=build bash scripts/build.sh
cli=build/bin/zarmo-cli
sample="$(mktemp -d)/sample.xtv"
"$cli" image-create "$sample"
"$cli" partition "$sample" 63 312575823 ff
"$cli" dump "$sample" 0
echo "Sample image: $sample (run log: build/bin/Zarmo.log)"
