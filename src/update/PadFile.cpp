// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/PadFile.h"

#include "app/Language.h"

#include "app/RunLog.h"

#include <tinyxml2.h>

namespace {

// Turns the PAD's XML into a PadRelease and decides from two version texts whether an update is
// due. ParsePad walks down the required elements, copies their text out and passes the download
// address through AdjustDownloadUrl. ParseVersion makes numbers of a version text, and
// IsNewerVersion compares two of those part by part. The functions share no state; they only write
// to the log.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The text of an element: its first child when that is character data, else empty.
std::string ElementText(const tinyxml2::XMLElement* element) {
  // GetText returns null for an element without text, and a std::string must not be built from
  // null.
  const char* text = element ? element->GetText() : nullptr;
  return text ? text : "";
}

const tinyxml2::XMLElement* Child(const tinyxml2::XMLNode* parent, const char* name) {
  const tinyxml2::XMLElement* child = parent->FirstChildElement(name);
  if (!child) LogPrintf("PAD ERROR: %s not found\n", name);
  return child;
}

}  // namespace

// Stops at the first missing element, so after a false return the release may be partly filled:
// without Web_Info, the version and notes are already set. Use it only after true.
bool ParsePad(const std::string& text, PadRelease* release) {
  *release = PadRelease();
  tinyxml2::XMLDocument doc;
  if (doc.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
    LogPrintf("PAD ERROR: XML parse error\n");
    return false;
  }
  const tinyxml2::XMLElement* info = Child(&doc, "XML_DIZ_INFO");
  if (!info) return false;
  const tinyxml2::XMLElement* program = Child(info, "Program_Info");
  if (!program) return false;
  // A release description without a version cannot be compared: rejected like the other elements.
  const tinyxml2::XMLElement* version = Child(program, "Program_Version");
  if (!version) return false;
  release->newVersion = ElementText(version);
  LogPrintf("New version = %s\n", release->newVersion.c_str());
  const tinyxml2::XMLElement* change = Child(program, "Program_Change_Info");
  if (!change) return false;
  std::string notes = ElementText(change);
  // The pair is looked for first: replacing the single "\r" in "\r\n" would leave two line ends
  // where there was one.
  if (notes.find("\r\n") != std::string::npos) notes = ReplaceAll(notes, "\r\n", "\n");
  else if (notes.find('\r') != std::string::npos) notes = ReplaceAll(notes, "\r", "\n");
  release->releaseNotes = notes;
  LogPrintf("Program_Change_Info:\n%s\n", notes.c_str());
  const tinyxml2::XMLElement* web = Child(info, "Web_Info");
  if (!web) return false;
  const tinyxml2::XMLElement* urls = Child(web, "Download_URLs");
  if (!urls) return false;
  const tinyxml2::XMLElement* primary = urls->FirstChildElement("Primary_Download_URL");
  if (!primary) {
    LogPrintf("PAD ERROR: Primary_Download_URL not fond\n");
    return false;
  }
  release->downloadUrl = AdjustDownloadUrl(ElementText(primary));
  LogPrintf("Download URL = %s\n", release->downloadUrl.c_str());
  // AdjustDownloadUrl leaves an empty text empty, so this test still catches an element without
  // text.
  if (release->downloadUrl.empty()) {
    LogPrintf("PAD ERROR: Primary_Download_URL is empty\n");
    return false;
  }
  return true;
}

ProgramVersion ParseVersion(const std::string& text) {
  ProgramVersion version;
  size_t at = 0;
  while (version.count < 4) {
    if (at >= text.size() || text[at] < '0' || text[at] > '9') break;
    uint64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + static_cast<uint64_t>(text[at++] - '0');
      // Tested after each digit, so the 64-bit value cannot overflow. "1.4294967296" gives the
      // part 1 and a count of 1.
      if (value > UINT32_MAX) return version;  // not a 32-bit part: reading ends before it
    }
    version.parts[version.count++] = static_cast<uint32_t>(value);
    if (at >= text.size() || text[at] != '.') break;
    ++at;
  }
  return version;
}

bool IsNewerVersion(const std::string& currentVersion, const std::string& newVersion) {
  ProgramVersion current = ParseVersion(currentVersion), release = ParseVersion(newVersion);
  if (current.count == 0) return false;
  for (int i = 0; i < 4; ++i) {
    if (current.parts[i] < release.parts[i]) return true;
    if (current.parts[i] > release.parts[i]) return false;
  }
  return currentVersion.find("Beta") != std::string::npos;
}

std::string AdjustDownloadUrl(const std::string& url) {
  size_t at = url.find(".php?");
  // "get.php?id=5" becomes "get.php?id=5&so=au"; "get.php" without a query stays as it is.
  if (at != std::string::npos && at > 0) return url + "&so=au";
  return url;
}

std::string ReleaseNotesText(const std::string& notes) {
  const char* space = " \t\r\n\v\f";
  size_t first = notes.find_first_not_of(space);
  // Notes of nothing but white space have no first character to start from and become empty, which
  // selects the fallback text below.
  std::string text = first == std::string::npos ? std::string()
                                                : notes.substr(first, notes.find_last_not_of(space) - first + 1);
  if (text.empty()) text = Tr("Please visit the Zarmo website for further details");
  // TRANSLATORS: the heading above the new version's release notes (in the language they were written in).
  return Format(Tr("Release notes:\n%s"), text.c_str());
}
