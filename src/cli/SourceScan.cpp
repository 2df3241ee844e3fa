// SPDX-License-Identifier: GPL-3.0-or-later
// What the commands that read a planner share: the platform option, the scan of a source and
// the terminal's wording of its outcome; number and size formats.
#include <cstdio>

#include "app/Language.h"
#include "app/PlatformSetting.h"
#include "cli/Commands.h"
#include "disk/UDisksClient.h"
#include "planner/PlannerFormat.h"
#include "session/Session.h"
#include "xtvfs/XtvDrive.h"

// Holds the global options and turns them into a scan of a source, then words the outcome for the
// terminal. SetGlobals has to run before the scan and message functions, because they read the
// platform option from the shared g_globals. A command calls OpenAndScanSource, then passes the
// result to CommandLineScanMessage when the scan was not usable or to LayoutLine when it was. The
// remaining functions format sizes and times and touch no shared state.
const char kProjectAddress[] = "https://zarmo.org";

const char* NeedsPermissionRemedy() {
  if (UDisksAvailable())
    return Tr("Reading a disk needs your permission: on a terminal zarmo-cli asks for your password (through "
              "polkit, for the disk service UDisks2), or run it as root (sudo zarmo-cli ...). Image files need none.");
  // Without the service nobody can ask: the remedy is the service, or root.
  return Tr("Reading a disk needs your permission, which the disk service UDisks2 asks for, but it is not running "
            "here: start it (sudo systemctl start udisks2; install the package udisks2 where it is missing), or run "
            "zarmo-cli as root (sudo zarmo-cli ...). Image files need none.");
}

namespace {
GlobalOptions g_globals;
}

const GlobalOptions& Globals() { return g_globals; }
void SetGlobals(const GlobalOptions& options) { g_globals = options; }

// A negative option means that --platform was not given; 0 is a platform of its own.
int FirstPlatform() { return g_globals.platform >= 0 ? g_globals.platform : CSession::LoadPlatform(); }

// True says only that the source opened and the scan ran; callers still have to look at stopped,
// probe or Ok. On false the error is already printed and the result is reset, so no values of an
// earlier scan remain in it.
bool OpenAndScanSource(CSession& session, const std::string& disk, unsigned access, SourceScanResult* scan) {
  session.SetPlatform(FirstPlatform(), false);
  // An explicit --platform turns the search off, so the user's choice is not replaced by another
  // platform that happens to match.
  session.SetPlatformSearch(g_globals.platform < 0);
  if (!session.OpenSource(disk, access)) {
    PrintSourceOpenError(session, disk, true);
    *scan = SourceScanResult();
    return false;
  }
  *scan = session.ScanSource(false);
  return true;
}

std::string CommandLineScanMessage(const SourceScanResult& scan, int platform) {
  if (!scan.stopped.empty()) return scan.stopped;  // the abort, or the failing sector that ended the scan
  if (scan.probe == 1 && scan.planner == -1) return CSession::ScanMessage(-1, platform);
  if (!scan.candidates.empty()) {
    std::string text =
        Tr("The planner matches layouts of several platforms that need different disk layouts, so none was chosen:\n");
    for (const XtvLayout* row : scan.candidates) {
      char line[160];
      snprintf(line, sizeof line, "  --platform %u  %s\n", row->PlatformType, row->name);
      text += line;
    }
    return text + Tr("Give the box's platform with --platform N.");
  }
  // TRANSLATORS: %s is the platform's name (Sky+ UK, MySky Italia).
  std::string text = Format(Tr("Not a valid XTV file system for %s!\n\n"), PlatformDisplayName(platform).c_str());
  if (scan.probe != 1)
    text += Tr("The disk holds no XTVFS volume ('zarmo-cli info' shows what was found).");
  else if (g_globals.platform >= 0)
    // TRANSLATORS: %d is the platform's number (0 to 7).
    text += Format(Tr("No layout of platform %d matches its planner: check the platform given with --platform (0 to "
                      "7, see 'zarmo-cli --help')."),
                   platform);
  else
    text += Tr("No layout of any platform matches its planner.");
  return text + "\n\n" + Tr("If you are still having problems, please contact us for support.");
}

std::string LayoutText(const CSession& session, const SourceScanResult& scan) {
  const CXtvDrive* d = session.Source();
  if (!d || !d->planner.layout) return "";
  const XtvLayout& layout = *d->planner.layout;
  // TRANSLATORS: the planner layout's name and the platform's number.
  if (scan.platformFound)
    return Format(Tr("%s (platform %u, found by trying every platform; use --platform to choose)"), layout.name,
                  layout.PlatformType);
  const std::string name = PlatformDisplayName(static_cast<int>(layout.PlatformType));
  // TRANSLATORS: the planner layout's name, the platform's number and its name ("UK - Sky+/Sky+HD").
  if (!name.empty()) return Format(Tr("%s (platform %u, %s)"), layout.name, layout.PlatformType, name.c_str());
  // TRANSLATORS: the planner layout's name and the platform's number.
  return Format(Tr("%s (platform %u)"), layout.name, layout.PlatformType);
}

std::string LayoutLine(const CSession& session, const SourceScanResult& scan) {
  const std::string text = LayoutText(session, scan);
  // TRANSLATORS: %s is the planner layout's name, its platform and how it was chosen.
  return text.empty() ? std::string(Tr("Layout: none")) : Format(Tr("Layout: %s"), text.c_str());
}

const char* ByteOrderName(int order) {
  switch (order) {
    case ByteOrderLittle:
      return "little";
    case ByteOrderBig:
      return "big";
    default:
      return "unknown";
  }
}

const char* ByteOrderWord(int order) {
  // TRANSLATORS: a byte order, as in "little-endian".
  if (order == ByteOrderLittle) return TrCtx("byte order", "little");
  // TRANSLATORS: a byte order, as in "big-endian".
  if (order == ByteOrderBig) return TrCtx("byte order", "big");
  return TrCtx("byte order", "unknown");
}

// Hours appear from 3600 seconds on: 125 gives "2:05" and 3725 gives "1:02:05". Negative times
// count as 0.
std::string FormatElapsed(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char text[64];
  if (seconds >= 3600)
    snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
             static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  else
    snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
  return text;
}
