// SPDX-License-Identifier: GPL-3.0-or-later
// The built-in table of known platform layouts: which box and EPG generation wrote a disk,
// its video cluster size, the file area base of its volume layout, and where the planner keeps
// the fields the program reads.
#pragma once

#include <cstdint>

// Slots of XtvLayout::fields, in their fixed order.
enum FieldSlot {
  IdSlot = 0,
  DirectorySlot,
  RecordedSlot,
  DurationSlot,
  ChannelSlot,
  TitleSlot,
  DescriptionSlot,
  SkipSlot,
  TypeSlot,
  SizeSlot,
  FieldSlotCount
};

struct PlannerField {
  int32_t tag;  // -1: the layout has no such field
  int32_t type;
  int32_t repeat;
};

struct TypeCategory {
  int32_t code;
  const char* name;  // "" for an unused entry
};

struct PlannerVersion {
  uint16_t major, minor;
};

struct XtvLayout {
  const char* name;
  uint32_t PlatformType;
  uint32_t VideoClusterSectors;
  uint32_t FileAreaBaseSectors;
  PlannerVersion versionFrom, versionTo;  // inclusive
  TypeCategory types[3];
  int boxTextPair;  // which pair of big/little-endian box descriptions the row shows
  PlannerField fields[FieldSlotCount];
};

constexpr int kXtvLayoutCount = 14;
extern const XtvLayout kXtvLayouts[kXtvLayoutCount];
