#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes a catalog for the tests that "translates" every text of the template into itself between
# marks (⟦...⟧), as LOCALE_DIR/it/LC_MESSAGES/zarmo.mo: a program run under it shows every marked
# text marked, so that a text shown without marks is one the catalogs never see.
# Usage: pseudo_catalog.sh SOURCE_DIR LOCALE_DIR
set -euo pipefail
src="$1"
out="$2/it/LC_MESSAGES"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
msgen "$src/po/zarmo.pot" -o "$work/en.po"
# A text that starts with a line end keeps it before its mark (msgfmt wants both to start alike).
msgfilter --keep-header -i "$work/en.po" -o "$work/pseudo.po" \
  sed -e '1{/^$/{n;s/^/⟦/;b end};s/^/⟦/}' -e ':end' -e '$s/$/⟧/'
sed -i -e 's/charset=CHARSET/charset=UTF-8/' -e 's/nplurals=INTEGER; plural=EXPRESSION;/nplurals=2; plural=(n != 1);/' \
  "$work/pseudo.po"
# Not --check: the marks move a text's trailing line end inside them.
msgfmt -o "$out/zarmo.mo" "$work/pseudo.po"
