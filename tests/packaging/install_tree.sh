#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Risk: `cmake --install` misses or misplaces a file the desktop needs, or installs one that the
# validators (desktop-file-validate, appstreamcli, man, update-mime-database, xmllint) reject.
# Usage: install_tree.sh BUILD_DIR
set -euo pipefail
build="$1"
root="$(mktemp -d)"
trap 'rm -rf "$root"' EXIT
prefix="$root/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
fail=0
bad() {
  echo "FAIL: $*"
  fail=1
}

expected=(
  bin/zarmo bin/zarmo-cli bin/zarmo-mount
  share/zarmo/icons/org.zarmo.Zarmo.svg
  share/applications/org.zarmo.Zarmo.desktop
  share/metainfo/org.zarmo.Zarmo.metainfo.xml
  share/mime/packages/org.zarmo.Zarmo.xml
  share/bash-completion/completions/zarmo-cli
  share/icons/hicolor/scalable/apps/org.zarmo.Zarmo.svg
  share/man/man1/zarmo.1.gz share/man/man1/zarmo-cli.1.gz share/man/man1/zarmo-mount.1.gz
  share/doc/zarmo/copyright share/doc/zarmo/changelog.gz
)
for size in 16 22 24 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x${size}/apps/org.zarmo.Zarmo.png"); done
for f in "${expected[@]}"; do [ -f "$prefix/$f" ] || bad "missing $f"; done
# Everything shipped in data/ (help and tips included) lands in the data folder.
src="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")"
(cd "$src/data" && find . -type f) | while read -r f; do
  [ -f "$prefix/share/zarmo/$f" ] || echo "FAIL: data file $f not installed"
done | grep . && fail=1
# Test tools, benchmarks and test programs are not installed.
for f in zarmo-mkdisk zarmo-faultfs zarmo-bench zarmo-render-icon; do
  [ ! -e "$prefix/bin/$f" ] || bad "$f installed"
done
find "$prefix" -name 'test_*' | grep . && bad "test programs installed"

# The installed programs run and report the project's version.
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ "$("$prefix/bin/zarmo-cli" --version)" = "zarmo-cli $version" ] || bad "zarmo-cli --version"
[ "$("$prefix/bin/zarmo" --version)" = "zarmo $version" ] || bad "zarmo --version"
[ "$("$prefix/bin/zarmo-mount" --version)" = "zarmo-mount $version" ] || bad "zarmo-mount --version"

# Every language's catalog is installed, the installed program finds it beside itself, and the menu
# entry and the metadata name and sum up the program in each language.
while read -r lang; do
  case "$lang" in ''|\#*) continue ;; esac
  [ -f "$prefix/share/locale/$lang/LC_MESSAGES/zarmo.mo" ] || bad "missing the $lang catalog"
  grep -q "^GenericName\[$lang\]=" "$prefix/share/applications/org.zarmo.Zarmo.desktop" ||
    bad "the desktop entry has no $lang name"
  grep -q "<summary xml:lang=\"$lang\">" "$prefix/share/metainfo/org.zarmo.Zarmo.metainfo.xml" ||
    bad "the metadata has no $lang summary"
done <"$src/po/LINGUAS"
if locale -a | grep -qix 'it_IT.utf8'; then
  said="$(env -u LC_ALL -u LC_MESSAGES -u LANGUAGE -u ZARMO_LOCALE_DIR LANG=it_IT.UTF-8 "$prefix/bin/zarmo-cli" frobnicate 2>&1 || true)"
  grep -q "comando sconosciuto" <<<"$said" || bad "the installed zarmo-cli does not find its catalogs: $said"
else
  bad "the locale it_IT.UTF-8 is missing (scripts/install-deps.sh makes it)"
fi

desktop-file-validate "$prefix/share/applications/org.zarmo.Zarmo.desktop" || bad "desktop-file-validate"
grep -qx 'Exec=zarmo %f' "$prefix/share/applications/org.zarmo.Zarmo.desktop" || bad "desktop entry does not open files"
# The entry starts the window as the user, and nothing as root: no pkexec, no administrator action.
grep -q 'pkexec\|^Actions=\|administrator' "$prefix/share/applications/org.zarmo.Zarmo.desktop" &&
  bad "the desktop entry starts something as root"
appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/org.zarmo.Zarmo.metainfo.xml" ||
  bad "appstreamcli validate"

for page in zarmo zarmo-cli zarmo-mount; do
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || bad "man $page: $warnings"
done
# The zarmo-cli page names every command of the program's own usage text.
pagetext="$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$prefix/share/man/man1/zarmo-cli.1.gz" 2>/dev/null)"
for command in $("$prefix/bin/zarmo-cli" --help | sed -n 's/^  \([a-z-]*\) .*/\1/p' | grep -v '^-'); do
  grep -q "^       $command" <<<"$pagetext" || bad "zarmo-cli(1) lacks the command $command"
done
# Each page points at the other two programs.
for page in zarmo zarmo-cli zarmo-mount; do
  seealso="$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$prefix/share/man/man1/$page.1.gz" 2>/dev/null | sed -n '/^SEE ALSO/,$p')"
  for other in zarmo zarmo-cli zarmo-mount; do
    [ "$other" = "$page" ] || grep -q "\b$other(1)" <<<"$seealso" || bad "$page(1) SEE ALSO lacks $other(1)"
  done
done

# The MIME type: a shared-mime-info database built from the package file knows .xtv images.
mkdir -p "$root/mime/packages"
cp "$prefix/share/mime/packages/org.zarmo.Zarmo.xml" "$root/mime/packages/"
update-mime-database "$root/mime" >/dev/null 2>&1 || bad "update-mime-database"
[ -f "$root/mime/application/x-zarmo-xtv-image.xml" ] || bad "MIME type not in the database"
grep -q '^50:application/x-zarmo-xtv-image:\*\.xtv$' "$root/mime/globs2" || bad "no *.xtv glob"
grep -q 'application/x-zarmo-xtv-image;' "$prefix/share/applications/org.zarmo.Zarmo.desktop" ||
  bad "desktop entry lacks the MIME type"

# No polkit action of our own: the disk service's actions ask for the password.
[ -e "$prefix/share/polkit-1" ] && bad "a polkit action is installed"

# The PNG icons have the size their folder names.
for size in 16 48 256; do
  info="$(file "$prefix/share/icons/hicolor/${size}x${size}/apps/org.zarmo.Zarmo.png")"
  grep -q "PNG image data, $size x $size" <<<"$info" || bad "icon ${size}: $info"
done
exit $fail
