// SPDX-License-Identifier: GPL-3.0-or-later
// Per-user settings: integer values by section and name in an INI file, shared by the CLI and GUI.
// The empty section is the root (values before any [section] line).
#pragma once

#include <string>

// Settings file in use: $XDG_CONFIG_HOME/zarmo/zarmo.conf unless SetSettingsFile chose another.
std::string GetSettingsFile();
void SetSettingsFile(const std::string& path);

// The stored integer, or defaultValue when absent or not a number.
int GetSettingInt(const std::string& section, const std::string& name, int defaultValue);
// The stored text (trimmed), or defaultValue when absent.
std::string GetSettingString(const std::string& section, const std::string& name, const std::string& defaultValue);
// Stores the value; false when the file could not be written (logged).
bool WriteSettingInt(const std::string& section, const std::string& name, int value);
// Stores the text (one line: line breaks are refused); false when it could not be written (logged).
bool WriteSettingString(const std::string& section, const std::string& name, const std::string& value);
// Removes a value; true when it is absent afterwards.
bool DeleteSetting(const std::string& section, const std::string& name);

// "Verify after copy", the window's menu check item: 1 reads every copy back and compares it with
// the source, 0 does not. Root section; absent means on.
constexpr char kVerifyAfterCopySetting[] = "VerifyAfterCopy";
bool LoadVerifyAfterCopy();
bool SaveVerifyAfterCopy(bool verify);
