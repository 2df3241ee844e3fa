#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Risk: a source file reaches the package without its licence line.
# Usage: spdx.sh SOURCE_DIR
set -euo pipefail
cd "$1"
fail=0
while IFS= read -r f; do
  head -n 2 "$f" | grep -q 'SPDX-License-Identifier: GPL-3.0-or-later' || {
    echo "FAIL: $f has no SPDX line at its top"
    fail=1
  }
done < <(find src tools tests bench scripts po -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.sh' -o -name '*.py' -o -name CMakeLists.txt \))
exit $fail
