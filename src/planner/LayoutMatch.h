// SPDX-License-Identifier: GPL-3.0-or-later
// Recognising which platform and EPG generation wrote a planner, from its version and fields.
#pragma once

#include "planner/PlannerFormat.h"
#include "xtvfs/XtvLayout.h"

// The first row of the table, in table order, whose platform type is the platform setting, whose
// version range holds (major, minor) and whose every field slot matches the planner's descriptor
// in type (all 32 bits) and repeat count; nullptr when none does.
const XtvLayout* MatchPlannerLayout(const JopaFile& file, int platformSetting, uint16_t major, uint16_t minor);
