// SPDX-License-Identifier: GPL-3.0-or-later
// zarmo-cli drives: the drive scan, each disk with its number, its description (path, model, size,
// serial, bus) and what it can be.
#include "cli/Commands.h"
#include "cli/TerminalText.h"
#include "session/Session.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

const char* AccessName(DiskAccess access) {
  switch (access) {
    case DiskAccess::Read:
      return "read";
    case DiskAccess::NeedsPermission:
      return "needs_permission";
    default:
      return "open_failed";
  }
}

}  // namespace

int CmdDrives(const DrivesArgs& args) {
  DriveScanOptions options;
  options.offerRepair = args.repair;
  options.pauseMs = 0;
  // Disks that need the password are read after one request for it, on a terminal (elsewhere
  // nobody can be asked, and they are listed as needing it).
  options.askPermission = true;
  CSession session;
  PrepareSession(session);
  DriveScanResult result = session.ScanDrives(options);
  if (args.json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ScannedDisk& d : result.disks)
      list.push_back({{"number", d.number}, {"path", d.path}, {"name", d.name}, {"description", d.description},
                      {"size_gb", d.sizeGb}, {"size_bytes", d.bytes}, {"role", d.role}, {"usb_speed", d.usbSpeed},
                      {"holds", d.holds}, {"unfinished", d.unfinished}, {"access", AccessName(d.access)}});
    printf("%s\n", list.dump().c_str());
  } else {
    if (result.disks.empty()) fputs(Tr("No disks found.\n"), stdout);
    for (const ScannedDisk& d : result.disks) {
      // The number is what the other commands take for DISK, as the path is.
      // TRANSLATORS: the start of a disk's line in the drive list, with its number.
      const std::string label = Format(Tr("Drive %d: "), d.number);
      printf("%s%s\n%s%s\n", label.c_str(), d.description.c_str(), std::string(CharacterColumns(label), ' ').c_str(),
             DriveStateText(d).c_str());
    }
    if (!result.disks.empty() && !Globals().quiet)
      printf(Tr("\nGive a disk to the other commands by its path or its number ('zarmo-cli info %d').\n"),
             result.disks.front().number);
  }
  if (result.needsRoot) fprintf(stderr, "%s\n", NeedsPermissionRemedy());
  return ExitStatus::Success;
}
