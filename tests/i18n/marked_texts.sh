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
mkdir -p "$work/locale/it/LC_MESSAGES"
msgen "$src/po/zarmo.pot" -o "$work/en.po"
# A text that starts with a line end keeps it before its mark (msgfmt wants both to start alike).
msgfilter --keep-header -i "$work/en.po" -o "$work/pseudo.po" \
  sed -e '1{/^$/{n;s/^/⟦/;b end};s/^/⟦/}' -e ':end' -e '$s/$/⟧/'
sed -i -e 's/charset=CHARSET/charset=UTF-8/' -e 's/nplurals=INTEGER; plural=EXPRESSION;/nplurals=2; plural=(n != 1);/' \
  "$work/pseudo.po"
# Not --check: the marks move a text's leading or trailing line end inside them.
msgfmt -o "$work/locale/it/LC_MESSAGES/zarmo.mo" "$work/pseudo.po"
"$bin/zarmo-mkdisk" "$work/source.xtv" >/dev/null
"$bin/zarmo-mkdisk" "$work/other.xtv" --recordings 2 >/dev/null

fail=0
commands=("--help" "copy --help" "frobnicate" "copy" "info source.xtv" "info -v source.xtv" "info missing.xtv"
          "list source.xtv" "list source.xtv --platform 9" "copy source.xtv backup.xtv" "copy source.xtv source.xtv"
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
for line in text.split("\n"):
    line = re.sub(r"zarmo-cli( [a-z-]+)?", "", line)
    if re.search(r"\b[a-z]{2,} [a-z]{2,}\b", line):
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
