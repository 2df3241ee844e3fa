// SPDX-License-Identifier: GPL-3.0-or-later
// Path helpers: program folder, per-user folders, folder of a path.
#pragma once

#include <cstdio>
#include <string>

#include <sys/types.h>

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
// $XDG_RUNTIME_DIR/ when set and usable, else /tmp/.
std::string GetUserRuntimeFolder();
// Folder of the files shipped with the program (help, tips, icons), ending in '/': $ZARMO_DATA_DIR,
// else ../share/zarmo beside the executable when it exists, else the source tree's data folder.
std::string GetDataFolder();
// Creates the folder and its parents (mode 0700 for new ones, given to the pkexec user as below);
// true when it exists afterwards.
bool EnsureFolder(const std::string& folder);

// The user who started the program through pkexec: $PKEXEC_UID while running as root, naming a
// user other than root. The per-user folders above are then that user's, not root's.
struct PkexecUser {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string home;
};
bool GetPkexecUser(PkexecUser* user);
// Under pkexec, gives a file or folder the program created to that user, so that files in the
// user's folders and the images the user saves do not end up owned by root. Nothing otherwise.
void GiveToPkexecUser(const std::string& path);
void GiveToPkexecUser(int fd);
// Creates or truncates a file in a per-user folder for writing ("w"), never through a link put in
// its place, and gives it to the pkexec user; nullptr (errno set) on failure.
FILE* CreateUserFile(const std::string& path);
// Creates a new file for writing (never one that exists, nor through a link) that belongs to the
// user the program works for: every file written into a folder the user chose (an extracted
// recording) is created here. The descriptor, or -1 with errno set.
int CreateNewUserFile(const std::string& path);
// Whether the executable runs from an installed tree (../share/zarmo beside it), whose program
// folder is not the place for the run log.
bool IsInstalledProgram();
