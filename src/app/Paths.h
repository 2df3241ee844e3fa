// SPDX-License-Identifier: GPL-3.0-or-later
// Path helpers: program folder, per-user folders, folder of a path.
#pragma once

#include <cstdio>
#include <string>


// The path without its last component, ending in '/'.
std::string GetFolderOfPath(const std::string& path);
// The path ending in exactly one added '/' when it had none; an empty path becomes "/".
std::string AddTrailingBackslash(const std::string& path);
// Folder of the running executable, ending in '/'; "" when it cannot be found.
std::string GetProgramFolder();
// $XDG_STATE_HOME/zarmo/ (default ~/.local/state/zarmo/).
std::string GetUserStateFolder();
// $XDG_CONFIG_HOME/zarmo/ (default ~/.config/zarmo/).
std::string GetUserConfigFolder();
// The desktop user's runtime folder (app/DesktopUser.h), else /tmp/.
std::string GetUserRuntimeFolder();
// Root's own runtime folder "/run/zarmo/" (made, mode 0755, when missing), for the locks root takes;
// "" when the process is not root or the folder is not one of root's that only root can write.
std::string GetRootRuntimeFolder();
// Folder of the files shipped with the program (help, tips, icons), ending in '/': $ZARMO_DATA_DIR,
// else ../share/zarmo beside the executable when it exists, else the source tree's data folder.
std::string GetDataFolder();

// The per-user folders above are the desktop user's (app/DesktopUser.h): as root on someone's behalf,
// that user's, whatever HOME says; what is made in them is made with that user's rights.
// Creates the folder and its parents (mode 0700 for new ones) as the desktop user; true when it exists
// afterwards.
bool EnsureFolder(const std::string& folder);
// Creates or truncates a file in a per-user folder for writing ("w") as the desktop user, never
// through a link put in its place; nullptr (errno set) on failure.
FILE* CreateUserFile(const std::string& path);
// Creates a new file for writing (never one that exists, nor through a link) as the desktop user:
// every file written into a folder the user chose (an extracted recording) is created here. The
// descriptor, or -1 with errno set.
int CreateNewUserFile(const std::string& path);
// Whether every link met on the way to path (its folders' and its own) belongs to root; true when there
// is none. As root on someone's behalf, a disk named through a link of the user's is not opened as the
// device it leads to: the user could have pointed it at any disk.
bool ReachedThroughRootsLinksOnly(const std::string& path);
// Whether path names a block device that this process may take it for: a device reached, as root on
// someone's behalf, through links of root's only (ReachedThroughRootsLinksOnly).
bool IsTrustedDevicePath(const std::string& path);
// Whether the executable runs from an installed tree (../share/zarmo beside it), whose program
// folder is not the place for the run log.
bool IsInstalledProgram();
