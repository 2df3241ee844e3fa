// Path helpers: program folder, per-user folders, folder of a path.
#pragma once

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
// $XDG_RUNTIME_DIR/ when set and usable, else /tmp/.
std::string GetUserRuntimeFolder();
// Folder of the files shipped with the program (help, tips, icons), ending in '/': $ZARMO_DATA_DIR,
// else ../share/zarmo beside the executable when it exists, else the source tree's data folder.
std::string GetDataFolder();
// Creates the folder and its parents (mode 0700 for new ones); true when it exists afterwards.
bool EnsureFolder(const std::string& folder);
