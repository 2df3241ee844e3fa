// SPDX-License-Identifier: GPL-3.0-or-later
#include "planner/LayoutMatch.h"

#include "app/RunLog.h"

namespace {
bool VersionInRange(const XtvLayout& row, uint16_t major, uint16_t minor) {
  // Packing major into the high half lets one comparison order versions by major first: 4.10
  // becomes 0x0004000A, above 4.9 at 0x00040009. Both ends of the range are inclusive.
  uint32_t version = uint32_t(major) << 16 | minor;
  uint32_t from = uint32_t(row.versionFrom.major) << 16 | row.versionFrom.minor;
  uint32_t to = uint32_t(row.versionTo.major) << 16 | row.versionTo.minor;
  return from <= version && version <= to;
}

bool FieldsMatch(const JopaFile& file, const XtvLayout& row) {
  for (const PlannerField& slot : row.fields) {
    // A tag of -1 marks a slot this row leaves out, so the planner is not asked for it.
    if (slot.tag == -1) continue;
    uint32_t tag = static_cast<uint32_t>(slot.tag);
    // A tag the planner lacks reads as type 0, which fails any row that wants a nonzero type.
    if (GetJopaFieldType(file, tag) != static_cast<uint32_t>(slot.type)) return false;
    if (GetJopaRepeatCount(file, tag) != static_cast<uint32_t>(slot.repeat)) return false;
  }
  return true;
}
}  // namespace

const XtvLayout* MatchPlannerLayout(const JopaFile& file, int platformSetting, uint16_t major, uint16_t minor) {
  for (const XtvLayout& row : kXtvLayouts) {
    if (static_cast<int64_t>(row.PlatformType) != platformSetting) continue;
    LogPrintf("Testing JOPA for %s layout...\n", row.name);
    if (VersionInRange(row, major, minor) && FieldsMatch(file, row)) return &row;
  }
  return nullptr;
}
