# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: `cpack -G DEB` in a build folder configured for a package, for example
#   cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr
# (scripts/package.sh does it all).
set(CPACK_PACKAGE_NAME zarmo)
set(CPACK_PACKAGE_VENDOR "The Zarmo developers")
set(CPACK_PACKAGE_CONTACT "The Zarmo developers <developers@zarmo.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "Zarmo works on the hard disks of XTV-platform satellite video recorders from a
Linux PC: it copies a recorder disk to a bigger or smaller disk leaving out
unwanted recordings, backs it up to one .xtv image file and restores it,
converts the box's data files between big- and little-endian, shows the
recordings, repairs a damaged boot record and prepares an empty destination.
.
The package holds the window (zarmo, with a menu entry), the command line
(zarmo-cli) and the read-only mount of a disk's recordings (zarmo-mount). They
run as the desktop user and get each disk from UDisks2, which asks for the
user's password through polkit.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
# Libraries from the binaries; the SVG icon plugins are loaded at run time. udisks2 (with polkitd,
# whose pkttyagent asks for the password on a terminal) opens the disks for a user; root opens them
# without it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
# qt6-translations-l10n: the file choosers and standard buttons in the user's language.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udisks2, polkitd, fuse3, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
