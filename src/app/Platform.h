// The XTV platform setting: which box family the user copies for (0..7, the platform type of
// the layout rows).
#pragma once

#include <string>

// The display name of a platform index; "" for 7, negative or unknown indexes.
std::string GetPlatformName(int index);
// The stored "PlatformType", or the user's country default when it is absent or out of 0..7.
int ReadPlatformSetting();
