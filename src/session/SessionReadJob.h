// SPDX-License-Identifier: GPL-3.0-or-later
// The session's own drives for an extraction or a verification (internal to src/session).
#pragma once

#include <memory>
#include <vector>

#include "copy/RecordingFiles.h"
#include "session/Session.h"
#include "xtvfs/XtvDrive.h"

struct CSession::ReadJob {
  // drives[0] the disk extracted from, or the verification's source; drives[1] its copy.
  std::unique_ptr<CXtvDrive> drives[2];
  std::vector<DiskRecording> chosen;  // the recordings to extract (their entries are drives[0]'s)
};
