// SPDX-License-Identifier: GPL-3.0-or-later
// The session's own drives for a verification (internal to src/session).
#pragma once

#include <memory>
#include <vector>

#include "session/Session.h"
#include "xtvfs/XtvDrive.h"

struct CSession::ReadJob {
  // drives[0] the verification's source, drives[1] its copy.
  std::unique_ptr<CXtvDrive> drives[2];
};
