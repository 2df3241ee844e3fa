// The copy command and the drive conversion it offers at the end of a copy or restore.
#pragma once

#include <functional>

class CXtvDrive;

// The conversion the copy command runs on its destination (when asked to): the conversion
// command sets it; empty, the copy offers none.
std::function<void(CXtvDrive& destination)>& CliDriveConversion();
