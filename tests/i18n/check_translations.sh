#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Risk: the completeness check (po/check-translations.sh, the test i18n.complete) passes a catalog
# that lacks a text: one never translated, only fuzzy, new in the template since, or a plural form
# left empty; or it names no text, so a translator cannot tell what is missing.
# Usage: check_translations.sh SOURCE_DIR
set -euo pipefail
check="$1/po/check-translations.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail=0
bad() {
  echo "FAIL: $*"
  fail=1
}

header() {
  printf 'msgid ""\nmsgstr ""\n"Content-Type: text/plain; charset=UTF-8\\n"\n"Plural-Forms: nplurals=2; plural=(n != 1);\\n"\n\n'
}
# A template of four texts: plain, in a context, a plural, and one with a format.
{
  header
  printf 'msgid "Start Copy"\nmsgstr ""\n\n'
  printf 'msgctxt "button"\nmsgid "Open"\nmsgstr ""\n\n'
  printf 'msgid "%%zu recording"\nmsgid_plural "%%zu recordings"\nmsgstr[0] ""\nmsgstr[1] ""\n\n'
  printf '#, c-format\nmsgid "The disk %%s is in use."\nmsgstr ""\n'
} >"$work/zarmo.pot"
# A catalog: every entry translated, then the given sed script applied to it.
catalog() {
  {
    header
    printf 'msgid "Start Copy"\nmsgstr "Avvia copia"\n\n'
    printf 'msgctxt "button"\nmsgid "Open"\nmsgstr "Apri"\n\n'
    printf 'msgid "%%zu recording"\nmsgid_plural "%%zu recordings"\nmsgstr[0] "%%zu registrazione"\nmsgstr[1] "%%zu registrazioni"\n\n'
    printf '#, c-format\nmsgid "The disk %%s is in use."\nmsgstr "Il disco %%s è in uso."\n'
  } | sed -e "${1:-}" >"$2"
}
# Runs the check; sets status and output.
run() {
  set +e
  output="$(bash "$check" "$work" 2>&1)"
  status=$?
  set -e
}

# Complete catalogs pass, and the regional es_MX beside es needs no catalog of its own.
printf '# languages\nes\nes_MX\nit\n' >"$work/LINGUAS"
catalog "" "$work/it.po"
catalog "" "$work/es.po"
run
[ "$status" -eq 0 ] || bad "complete catalogs fail the check: $output"
grep -qx "it: every text is translated" <<<"$output" || bad "no verdict for it: $output"
grep -q "es_MX" <<<"$output" && bad "es_MX is checked although es answers for it: $output"

# One text untranslated, one only fuzzy, one plural form empty: each listed under its language.
catalog 's/^msgstr "Avvia copia"/msgstr ""/' "$work/es.po"
catalog '/^msgctxt "button"/i #, fuzzy
s/^msgstr\[1\] ".*"/msgstr[1] ""/' "$work/it.po"
run
[ "$status" -ne 0 ] || bad "missing translations pass the check"
grep -qx "es: 1 texts without a translation in po/es.po:" <<<"$output" || bad "es's count is wrong: $output"
grep -qx "it: 2 texts without a translation in po/it.po:" <<<"$output" || bad "it's count is wrong: $output"
es_part="$(sed -n '/^es:/,/^it:/p' <<<"$output")"
it_part="$(sed -n '/^it:/,$p' <<<"$output")"
grep -qx 'msgid "Start Copy"' <<<"$es_part" || bad "the untranslated text is not listed: $output"
grep -qx 'msgid "Open"' <<<"$it_part" || bad "the fuzzy text is not listed: $output"
grep -qx 'msgctxt "button"' <<<"$it_part" || bad "the fuzzy text's context is not listed: $output"
grep -qx 'msgid_plural "%zu recordings"' <<<"$it_part" || bad "the plural with an empty form is not listed: $output"
grep -q 'The disk' <<<"$output" && bad "a translated text is listed: $output"

# A text new in the template, which the catalog never saw, is missing too; so is a whole catalog.
catalog "" "$work/es.po"
catalog "" "$work/it.po"
printf '\nmsgid "Verifying copy..."\nmsgstr ""\n' >>"$work/zarmo.pot"
printf 'es\nit\npt_BR\n' >"$work/LINGUAS"
run
[ "$status" -ne 0 ] || bad "a text new in the template passes the check"
[ "$(grep -c '^msgid "Verifying copy..."$' <<<"$output")" -eq 2 ] || bad "the new text is not listed for both: $output"
grep -qx "pt_BR: po/pt_BR.po is missing" <<<"$output" || bad "a missing catalog is not named: $output"

[ "$fail" -eq 0 ] && echo "check-translations.sh lists and fails on every kind of missing text"
exit $fail
