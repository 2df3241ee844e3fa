#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that the build, the tests and the demo need. Quick when all are present.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libudev-dev
  fuse3 libfuse3-dev mtools fdisk util-linux mount e2fsprogs
  qt6-base-dev qt6-svg-dev qt6-tools-dev qt6-qpa-plugins libqt6svg6 xvfb xauth imagemagick xdotool
  libcli11-dev libblkid-dev libcurl4-openssl-dev libtinyxml2-dev libsodium-dev libxxhash-dev libsystemd-dev
  python3 dbus dbus-x11 at-spi2-core python3-pyatspi tmux bash-completion
  desktop-file-utils appstream lintian scdoc fakeroot dpkg-dev file libxml2-utils shared-mime-info man-db
  cryptsetup-bin xfsprogs gdisk lvm2 ffmpeg
  udisks2 polkitd udev strace
  gettext locales qt6-translations-l10n
)
missing=()
for p in "${packages[@]}"; do
  # A package whose triggers are still to run (a man-db or shared-mime-info index) is installed:
  # dpkg runs them with its next change, and asking apt for it again would only wait on them.
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -Eq "^install ok (installed|triggers-pending|triggers-awaited)$" ||
    missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  # Quiet unless it fails: then the output is shown.
  log="$(mktemp)"
  if ! { $sudo_cmd apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq \
      -o DPkg::Lock::Timeout=600 "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log"
    rm -f "$log"
    exit 1
  fi
  rm -f "$log"
fi

# The locales the language tests run under (the translated catalogs' countries), made once.
sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
for name in it_IT pt_BR es_MX; do
  locale -a 2>/dev/null | grep -qix "$name.utf8" && continue
  # Listed in locale.gen too, so that a later locale-gen (an update of the locales package) keeps it.
  grep -qx "$name.UTF-8 UTF-8" /etc/locale.gen 2>/dev/null ||
    echo "$name.UTF-8 UTF-8" | $sudo_cmd tee -a /etc/locale.gen >/dev/null
  echo "Making the locale $name.UTF-8"
  $sudo_cmd localedef -i "$name" -c -f UTF-8 -A /usr/share/locale/locale.alias "$name.UTF-8"
done
