#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Risk: a catalog whose placeholders differ from the English text (a crash or a wrong value in a
# message), or a text marked in the code that never reaches the template, so that no translator
# sees it.
# Usage: catalogs.sh SOURCE_DIR DOC_TEXTS_TOOL
set -euo pipefail
src="$1"
doctexts="$2"
fail=0
bad() {
  echo "FAIL: $*"
  fail=1
}
while read -r lang; do
  case "$lang" in ''|\#*) continue ;; esac
  msgfmt --check --check-format -o /dev/null "$src/po/$lang.po" 2>&1 || bad "po/$lang.po does not compile cleanly"
done <"$src/po/LINGUAS"

# The template as the sources give it now, against the one in po/: the entries (context and text), not
# their comments or places.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
bash "$src/po/update-po.sh" "$src" "$doctexts" "$work/now.pot" >/dev/null
entries() {
  msgcat --no-location --no-wrap --sort-output "$1" | sed -e '/^#/d' -e '/^msgstr/d' -e '/^"/d' -e '/^$/d'
}
if ! diff <(entries "$src/po/zarmo.pot") <(entries "$work/now.pot") >"$work/diff"; then
  bad "po/zarmo.pot is not the template of the sources: run 'ninja -C BUILD update-pot' (> new, < gone)"
  grep '^[<>]' "$work/diff"
fi
exit $fail
