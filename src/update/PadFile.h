// SPDX-License-Identifier: GPL-3.0-or-later
// The PAD release description: its parse, the version comparison and the texts the check derives
// from it. Pure functions on text, so they are tested on canned documents.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// What the PAD announces.
struct PadRelease {
  std::string newVersion;    // Program_Version text ("" when the element has no text)
  std::string releaseNotes;  // Program_Change_Info, line ends made "\n"
  std::string downloadUrl;   // Primary_Download_URL, with "&so=au" added after a ".php?" query
};

// Parses the PAD text. False when it is not XML or an element is missing (the "PAD ERROR" line is
// logged); the parsed values are logged as the check goes.
bool ParsePad(const std::string& text, PadRelease* release);

// Up to four decimal numbers separated by dots, read from the start of the text; reading stops at
// the first part that is not a number and the parts not read are 0. count is how many were read.
struct ProgramVersion {
  std::array<uint32_t, 4> parts{};
  int count = 0;
};
ProgramVersion ParseVersion(const std::string& text);

// True when newVersion is a newer release than currentVersion: the first differing part decides; with
// all four equal, a current text containing "Beta" is replaced by the release. A current version
// without a readable first number never offers an update (an unknown build is not replaced).
bool IsNewerVersion(const std::string& currentVersion, const std::string& newVersion);

// The download URL as the check uses it: "&so=au" appended when ".php?" occurs after its first character.
std::string AdjustDownloadUrl(const std::string& url);

// The release notes as the update dialog shows them: trimmed, a fallback text when empty, with the
// "Release notes:" heading.
std::string ReleaseNotesText(const std::string& notes);
