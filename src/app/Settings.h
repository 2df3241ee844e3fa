// SPDX-License-Identifier: GPL-3.0-or-later
// Per-user settings: integer values by section and name in an INI file, shared by the CLI and GUI.
// The empty section is the root (values before any [section] line).
#pragma once

#include <string>

// Settings file in use: $XDG_CONFIG_HOME/zarmo/zarmo.conf unless SetSettingsFile chose another.
std::string GetSettingsFile();
void SetSettingsFile(const std::string& path);

// Root's own settings, for what a process working as root on someone's behalf must not take from that
// user's file: "/etc/zarmo/zarmo.conf" ($ZARMO_SYSTEM_CONFIG when set). Read only when the file and every
// folder above it belong to root and nobody else can write them (a sticky folder aside).
std::string GetSystemSettingsFile();
// The text stored there (trimmed), or defaultValue when absent or when the file is not root's alone.
std::string GetSystemSettingString(const std::string& section, const std::string& name,
                                   const std::string& defaultValue);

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
