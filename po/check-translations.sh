#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when a text of the template po/zarmo.pot has no translation (or only a fuzzy one) in a
# catalog of po/LINGUAS, and lists those texts per language. A regional catalog whose language
# has one of its own (es_MX beside es) holds only what differs: the general one answers the rest.
#   check-translations.sh PO_DIR
set -euo pipefail
po="$1"
mapfile -t langs < <(grep -v '^#' "$po/LINGUAS" | grep .)
status=0
for lang in "${langs[@]}"; do
  base="${lang%%_*}"
  if [ "$base" != "$lang" ] && printf '%s\n' "${langs[@]}" | grep -qx "$base"; then
    continue
  fi
  if [ ! -f "$po/$lang.po" ]; then
    echo "$lang: po/$lang.po is missing"
    status=1
    continue
  fi
  # The catalog against the template as it is now; fuzzy entries count as untranslated, and so does a
  # plural entry with a form left empty.
  merged="$(msgmerge --quiet --no-fuzzy-matching "$po/$lang.po" "$po/zarmo.pot" -o - |
            msgattrib --clear-fuzzy --empty | msgattrib --no-obsolete --no-wrap --no-location)"
  # Entries a blank line apart; the header (the one empty msgid, followed at once by its msgstr) is none.
  # A msgstr is empty when it is "" with no continued line after it.
  entries="$(printf '%s\n' "$merged" | awk 'BEGIN { RS = "" }
    {
      n = split($0, line, "\n"); empty = 0
      for (i = 1; i <= n; ++i) {
        if (line[i] ~ /^msgid ""$/ && i < n && line[i + 1] ~ /^msgstr/) next
        if (line[i] ~ /^msgstr(\[[0-9]+\])? ""$/ && (i == n || line[i + 1] !~ /^"/)) empty = 1
      }
      if (empty) { print; print "" }
    }')"
  count="$(printf '%s\n' "$entries" | grep -c '^msgid ' || true)"
  if [ "$count" -gt 0 ]; then
    echo "$lang: $count texts without a translation in po/$lang.po:"
    printf '%s\n' "$entries"
    status=1
  else
    echo "$lang: every text is translated"
  fi
done
exit $status
