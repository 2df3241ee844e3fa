#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Extracts every text a user reads into the template po/zarmo.pot and merges it into each catalog
# of po/LINGUAS (a missing one is started). Run through the build: ninja -C build update-pot (the
# template only: what a change of texts commits) or update-po (the catalogs too: for translators).
#   update-po.sh SOURCE_DIR DOC_TEXTS_TOOL [OUTPUT_POT | --template-only]
# With OUTPUT_POT only the template is written there, and po/ is left alone (the tests' check
# that the template is current).
set -euo pipefail
src="$1"
doctexts="$2"
out="${3:-}"
cd "$src"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

common=(--from-code=UTF-8 --add-comments=TRANSLATORS: --add-location=file --sort-by-file
        --package-name=Zarmo --msgid-bugs-address=https://zarmo.org/support)
# The core, the command line and the mount: Tr, TrCtx, TrN and N_ (app/Language.h).
mapfile -t sources < <(find src -name '*.cpp' -o -name '*.h' | LC_ALL=C sort)
xgettext "${common[@]}" -L C++ -k -kTr -kTrCtx:1c,2 -kTrN:1,2 -kN_ -kLoggedText -kSay \
  --flag=Format:1:c-format --flag=LoggedText:1:c-format --flag=Say:1:c-format --flag=Tr:1:pass-c-format \
  --flag=TrCtx:2:pass-c-format --flag=TrN:1:pass-c-format --flag=TrN:2:pass-c-format \
  -o "$tmp/core.pot" "${sources[@]}"
# The window's tr() (Qt's %1 placeholders), which the window's translator answers from the catalog.
mapfile -t gui < <(find src/gui -name '*.cpp' -o -name '*.h' | LC_ALL=C sort)
xgettext "${common[@]}" -L C++ --qt -k -ktr -ktr:1,2c -ktranslate:2 -kQT_TR_NOOP -kQT_TRANSLATE_NOOP:2 \
  -o "$tmp/gui.pot" "${gui[@]}"
# The menu entry and the software centres' description.
xgettext "${common[@]}" -L Desktop -k -kName -kGenericName -kComment -kKeywords \
  -o "$tmp/desktop.pot" packaging/org.zarmo.Zarmo.desktop
its=""
for candidate in /usr/share/gettext/its/metainfo.its /usr/share/gettext-*/its/metainfo.its; do
  [ -f "$candidate" ] && its="$candidate" && break
done
[ -n "$its" ] || { echo "update-po.sh: gettext's metainfo.its is missing" >&2; exit 1; }
xgettext "${common[@]}" --its="$its" -o "$tmp/metainfo.pot" packaging/org.zarmo.Zarmo.metainfo.xml.in
# The user guide and the tips, a paragraph an entry.
"$doctexts" data/help/index.html data/tips/tips.html >"$tmp/docs.po"

pieces=()
for piece in core gui desktop metainfo; do
  [ -f "$tmp/$piece.pot" ] && pieces+=("$tmp/$piece.pot")
done
msgcat --use-first --add-location=file --sort-by-file -o "$tmp/zarmo.pot" "${pieces[@]}" "$tmp/docs.po"
sed -i -e '1s/.*/# The texts of Zarmo that users read, in English: the template of every po\/LANG.po./' \
       -e '2s/.*/# Copyright (C) the Zarmo developers/' -e '4s/.*/#/' "$tmp/zarmo.pot"

if [ -n "$out" ] && [ "$out" != "--template-only" ]; then
  cp "$tmp/zarmo.pot" "$out"
  exit 0
fi
# The template changes only when a text did: the creation date alone is no change.
if [ -f po/zarmo.pot ] && diff -q <(grep -v '^"POT-Creation-Date:' po/zarmo.pot) \
                                   <(grep -v '^"POT-Creation-Date:' "$tmp/zarmo.pot") >/dev/null; then
  echo "po/zarmo.pot is current"
else
  cp "$tmp/zarmo.pot" po/zarmo.pot
  echo "po/zarmo.pot updated: $(grep -c '^msgid ' po/zarmo.pot) entries, the header included"
fi
[ "$out" = "--template-only" ] && exit 0
while read -r lang; do
  case "$lang" in ''|\#*) continue ;; esac
  if [ -f "po/$lang.po" ]; then
    msgmerge --quiet --update --backup=none --add-location=file --sort-by-file "po/$lang.po" po/zarmo.pot
  else
    msginit --no-translator -l "$lang.UTF-8" -i po/zarmo.pot -o "po/$lang.po"
  fi
  echo "po/$lang.po: $(msgfmt --statistics -o /dev/null "po/$lang.po" 2>&1)"
done <po/LINGUAS
