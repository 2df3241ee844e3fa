#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Risk: a text the command line prints is not marked for the catalogs, so that it stays English in
# every language however complete the translations are.
# Every text of the template is "translated" into itself between marks (a pseudo catalog), and
# zarmo-cli runs under it: what it prints outside the marks may hold names, numbers and paths,
# never words of a sentence.
# Usage: marked_texts.sh SOURCE_DIR BIN_DIR
set -euo pipefail
src="$1"
bin="$(cd "$2" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bash "$src/tests/i18n/pseudo_catalog.sh" "$src" "$work/locale"
"$bin/zarmo-mkdisk" "$work/source.xtv" >/dev/null
"$bin/zarmo-mkdisk" "$work/other.xtv" --recordings 2 >/dev/null
# A disk without recordings: its list prints no channel or title, which are the box's, not ours.
"$bin/zarmo-mkdisk" "$work/empty.xtv" --recordings 0 >/dev/null

fail=0
commands=("--help" "copy --help" "frobnicate" "copy" "info source.xtv" "info missing.xtv"
          "list empty.xtv" "list source.xtv --platform 9" "copy source.xtv backup.xtv" "copy source.xtv source.xtv"
          "verify source.xtv other.xtv" "extract source.xtv" "convert source.xtv" "dump missing.xtv 0"
          "image-create source.xtv" "partition source.xtv 1 2 0x0c")
for args in "${commands[@]}"; do
  # shellcheck disable=SC2086
  (cd "$work" && env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=it_IT.UTF-8 ZARMO_LOCALE_DIR="$work/locale" \
     ZARMO_LOG_DIR="$work" timeout 120 "$bin/zarmo-cli" $args </dev/null >"$work/out" 2>&1) || true
  # The marked texts taken out, innermost first; then the command lines the texts name.
  left="$(python3 - "$work/out" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8", errors="replace").read()
while True:
    shorter = re.sub(r"⟦[^⟦⟧]*⟧", "", text)
    if shorter == text:
        break
    text = shorter
allowed = {"Zarmo", "KiB", "MiB", "GiB", "TiB", "drives", "info", "list", "copy", "verify", "extract", "convert",
           "help", "partition", "dump"}
for line in text.split("\n"):
    # Names, paths, options, numbers, acronyms, units and the commands' own names may stand outside the
    # marks; words may not.
    line = re.sub(r"zarmo-cli( [a-z-]+)?", "", line)
    words = [w for w in line.split() if not re.search(r"[-./_:0-9+@'=%]", w)]
    words = [w.strip("()[],;\"") for w in words]
    if any(re.fullmatch(r"[A-Za-z]*[a-z][A-Za-z]*", w) and len(w) >= 3 and w not in allowed for w in words):
        print(line)
PY
)"
  if ! grep -q '⟦' "$work/out"; then
    echo "FAIL: zarmo-cli $args prints no text of the catalog:"
    sed 's/^/    /' "$work/out"
    fail=1
  elif [ -n "$left" ]; then
    echo "FAIL: zarmo-cli $args prints texts not in the catalog:"
    printf '%s\n' "$left" | sed 's/^/    /'
    fail=1
  fi
done
[ "$fail" -eq 0 ] && echo "zarmo-cli prints only marked texts in ${#commands[@]} commands"
exit $fail
