// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/MountTable.h"

#include "app/Paths.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

// Guards g_testText, which is set by SetMountInfoForTesting and read by ReadMountTable.
std::mutex g_mutex;
std::string g_testText;

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Needs the backslash and three more characters. A first digit of at most 3 keeps the value
    // within one byte: \040 gives 32, a space, and \377 gives 255. Anything else is copied as it
    // stands.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3') {
      out += static_cast<char>(strtol(s.substr(i + 1, 3).c_str(), nullptr, 8));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The longest existing prefix of the path, made absolute and free of links.
std::string ResolveExisting(const std::string& path) {
  // An empty path counts as the current folder.
  std::string p = path.empty() ? "." : path;
  while (true) {
    char resolved[PATH_MAX];
    if (realpath(p.c_str(), resolved)) return resolved;
    size_t slash = p.find_last_of('/');
    // A bare name has no folder part left to cut, so the current folder is tried next. With only
    // /mnt/a existing, /mnt/a/new/x.img loses x.img, then new, and resolves to /mnt/a.
    if (slash == std::string::npos) p = ".";
    else if (slash == 0) return "/";
    else p = p.substr(0, slash);
  }
}

bool Contains(const std::string& mountPoint, const std::string& path) {
  if (mountPoint == "/") return true;
  // The match must end at a path component: /mnt/a holds /mnt/a and /mnt/a/x, but not /mnt/ab.
  return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
         (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// The result points into the table, so the table must outlive it. It is null when no mount point
// matches.
const MountEntry* Holder(const std::vector<MountEntry>& table, const std::string& path) {
  std::string resolved = ResolveExisting(path);
  const MountEntry* best = nullptr;
  // The last of the longest matches wins: a later mount on the same point hides earlier ones.
  for (const MountEntry& e : table)
    if (Contains(e.mountPoint, resolved) && (!best || e.mountPoint.size() >= best->mountPoint.size())) best = &e;
  return best;
}

}  // namespace

std::vector<MountEntry> ParseMountInfo(const std::string& text) {
  std::vector<MountEntry> table;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
    std::istringstream fields(line);
    std::string id, parent, device, root, mountPoint;
    if (!(fields >> id >> parent >> device >> root >> mountPoint)) continue;
    std::string field;
    bool dash = false;
    // The number of optional fields varies, so the lone dash is the only way to find where the
    // file-system type starts.
    while (fields >> field)
      if (field == "-") {
        dash = true;
        break;
      }
    MountEntry e;
    if (!dash || !(fields >> e.fsType)) continue;
    fields >> e.source;
    size_t colon = device.find(':');
    if (colon == std::string::npos) continue;
    e.major = static_cast<unsigned>(strtoul(device.substr(0, colon).c_str(), nullptr, 10));
    e.minor = static_cast<unsigned>(strtoul(device.substr(colon + 1).c_str(), nullptr, 10));
    // Unescaped only after the line is split; a space in a folder name would otherwise break the
    // field in two.
    e.mountPoint = Unescape(mountPoint);
    e.source = Unescape(e.source);
    table.push_back(e);
  }
  return table;
}

void SetMountInfoForTesting(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_testText = text;
}

std::vector<MountEntry> ReadMountTable() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_testText.empty()) return ParseMountInfo(g_testText);
  }
  // If this cannot be read the table is empty, and the lookups below fall back to "/" and "".
  std::ifstream in("/proc/self/mountinfo");
  std::stringstream text;
  text << in.rdbuf();
  return ParseMountInfo(text.str());
}

std::string GetVolumeRootOfPath(const std::string& path) {
  std::vector<MountEntry> table = ReadMountTable();
  const MountEntry* e = Holder(table, path);
  return AddTrailingBackslash(e ? e->mountPoint : "/");
}

std::string GetFileSystemOfPath(const std::string& path) {
  std::vector<MountEntry> table = ReadMountTable();
  const MountEntry* e = Holder(table, path);
  return e ? e->fsType : "";
}
