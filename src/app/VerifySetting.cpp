// SPDX-License-Identifier: GPL-3.0-or-later
// The "Verify after copy" setting, on unless the user turned it off.
#include "app/Settings.h"

bool LoadVerifyAfterCopy() { return GetSettingInt("", kVerifyAfterCopySetting, 1) != 0; }

bool SaveVerifyAfterCopy(bool verify) { return WriteSettingInt("", kVerifyAfterCopySetting, verify ? 1 : 0); }
