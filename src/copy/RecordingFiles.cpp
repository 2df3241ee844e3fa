// SPDX-License-Identifier: GPL-3.0-or-later
#include "copy/RecordingFiles.h"

#include <strings.h>

#include <cstring>

#include "app/RunLog.h"
#include "xtvfs/XtvDrive.h"
#include "xtvfs/ChainReader.h"
#include "xtvfs/DirEntry.h"

std::string MakeSafeFileName(const std::string& name, size_t maxBytes) {
  std::string out;
  out.reserve(name.size());
  for (unsigned char ch : name) {
    if (ch < 0x20 || ch == 0x7F || strchr("/\\<>:\"|?*", ch) != nullptr)
      out += '_';
    else
      out += static_cast<char>(ch);
  }
  if (out.size() > maxBytes) {
    size_t cut = maxBytes;
    // Back up to the start of a UTF-8 sequence, so that no character is cut in half.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  if (!out.empty() && out[0] == '.') out[0] = '_';
  if (out.empty()) out = "_";
  return out;
}

std::string RecordingFileName(const RecordingEntry& entry) {
  // recorded is "%Y/%m/%d %H:%M".
  std::string when = "0000-00-00 0000";
  const std::string& r = entry.recorded;
  if (r.size() >= 16 && r[4] == '/' && r[7] == '/' && r[10] == ' ' && r[13] == ':')
    when = r.substr(0, 4) + "-" + r.substr(5, 2) + "-" + r.substr(8, 2) + " " + r.substr(11, 2) + r.substr(14, 2);
  std::string base = when + " " + entry.channel + " - " + entry.title;
  return MakeSafeFileName(base) + ".ts";
}

std::string MakeUniqueName(const std::string& name, std::vector<std::string>& used) {
  auto taken = [&](const std::string& n) {
    for (const std::string& u : used)
      if (strcasecmp(u.c_str(), n.c_str()) == 0) return true;
    return false;
  };
  std::string result = name;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) dot = name.size();
  for (int i = 2; taken(result); ++i) result = name.substr(0, dot) + " (" + std::to_string(i) + ")" + name.substr(dot);
  used.push_back(result);
  return result;
}

bool ListDiskRecordings(CXtvDrive& drive, std::vector<DiskRecording>* recordings, std::string* error) {
  recordings->clear();
  std::vector<DirListEntry> root;
  if (!ReadDirectoryEntries(drive, drive.RootCluster(), &root, error)) return false;
  std::vector<std::string> used;
  for (size_t i = 0; i < drive.planner.recordings.Size(); ++i) {
    const RecordingEntry& entry = drive.planner.recordings[i];
    const DirListEntry* directory = nullptr;
    for (const DirListEntry& e : root)
      if (IsDirectoryEntry(e.raw) &&
          strncasecmp(reinterpret_cast<const char*>(e.raw), entry.directory.c_str(), 11) == 0)
        directory = &e;
    std::vector<DirListEntry> files;
    std::string why;
    if (!directory || !ReadDirectoryEntries(drive, DirEntryFirstCluster(directory->raw), &files, &why)) {
      LogPrintf("Recording %s: no readable directory %s\n", entry.directory.c_str(), why.c_str());
      continue;
    }
    const DirListEntry* stream = nullptr;
    for (const DirListEntry& f : files)
      if (!stream && IsVideoStreamEntry(f.raw)) stream = &f;
    if (!stream) {
      LogPrintf("Recording %s: no video stream\n", entry.directory.c_str());
      continue;
    }
    DiskRecording r;
    r.entry = &entry;
    r.directory = entry.directory;
    memcpy(r.streamEntry, stream->raw, sizeof r.streamEntry);
    r.streamFirst = DirEntryFirstCluster(stream->raw);
    r.streamSize = EntryDataSize(stream->raw);
    r.fileName = MakeUniqueName(RecordingFileName(entry), used);
    recordings->push_back(r);
  }
  return true;
}
