// SPDX-License-Identifier: GPL-3.0-or-later
// Turning one planner record into the texts and numbers of a recording entry.
#pragma once

#include "planner/PlannerFormat.h"
#include "xtvfs/RecordingList.h"
#include "xtvfs/XtvLayout.h"

#include <cstdint>
#include <string>

// "%Y/%m/%d %H:%M" of seconds since 1970 UTC, in the PC's local time ("" when not representable).
std::string FormatRecordedTime(uint32_t seconds);
// "%H:%M.%S" of whole seconds of a millisecond count, hours modulo 24.
std::string FormatDuration(uint32_t milliseconds);
// "%.2f" of a KB count in the grid's MB unit: single-precision times 1/976.
std::string FormatSizeText(uint32_t kilobytes);
// The row's name for a type category code; "Unknown" when no category has it.
std::string TypeCategoryName(const XtvLayout& layout, int32_t code);
// True when the "%lX" text of id equals the directory name reduced to 0-9 and A-F.
bool DirectoryMatchesIdentifier(const std::string& directory, uint32_t id);

// Fills the entry from record P of the planner under the layout and logs what it read.
void FillRecordingEntry(const JopaFile& file, uint32_t record, const XtvLayout& layout, uint32_t id,
                        const std::string& directory, RecordingEntry& entry);
