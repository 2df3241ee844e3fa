// SPDX-License-Identifier: GPL-3.0-or-later
#include "xtvfs/XtvLayout.h"

#include "app/Language.h"

namespace {

// Holds the constant table that ties a platform number and a version range to cluster size, file
// area base, recording types and planner field descriptors. Each row lists its descriptors by
// position in FieldSlot order, so code that reads a field indexes by slot and takes the tag from
// the row. Rows that share a descriptor set or type list take it from a macro, and the others
// spell it out in place.
constexpr PlannerField F(int32_t tag, int32_t type, int32_t repeat) { return {tag, type, repeat}; }
// Keeps the place of a field the layout lacks. Leaving the entry out instead would shift the size
// descriptor from SizeSlot into TypeSlot. Test for tag -1 before using the descriptor.
constexpr PlannerField None = {-1, 0, 0};

// TRANSLATORS: the kinds of recording in the list: made by the user, or by a service of the box (Anytime,
// On Demand, Box Office, Showcase: the names the box itself shows).
#define UK_TYPES {{0, N_("User")}, {1, N_("Anytime")}, {-1, ""}}
// Goes with rows whose TypeSlot is None. The code here is 0 and not -1, so an unused entry is
// known by its empty name, not by its code.
#define NO_TYPES {{0, ""}, {0, ""}, {0, ""}}
#define FOXTEL_TYPES {{0, N_("User")}, {1, N_("On Demand")}, {2, N_("Box Office")}}

// Field slots shared by several rows.
#define SLOTS_EPG5 {F(0x00, 0x126, 1), F(0x40, 0x32, 8), F(0x50, 0x26, 1), F(0x04, 0x25, 1), F(0x10, 0x31, 41), \
                    F(0x0F, 0x31, 41), F(0x31, 0x12, 257), F(0x44, 0x22, 1), F(0x64, 0x26, 1), F(0x16, 0x26, 1)}
// Same as SLOTS_EPG5 but without a type field, so its rows carry NO_TYPES.
#define SLOTS_EPG4 {F(0x00, 0x126, 1), F(0x40, 0x32, 8), F(0x50, 0x26, 1), F(0x04, 0x25, 1), F(0x10, 0x31, 41), \
                    F(0x0F, 0x31, 41), F(0x31, 0x12, 257), F(0x44, 0x22, 1), None, F(0x16, 0x26, 1)}
// Differs from SLOTS_EPG4 in the recorded time, which has tag 0x01 instead of 0x50.
#define SLOTS_EPG3 {F(0x00, 0x126, 1), F(0x40, 0x32, 8), F(0x01, 0x26, 1), F(0x04, 0x25, 1), F(0x10, 0x31, 41), \
                    F(0x0F, 0x31, 41), F(0x31, 0x12, 257), F(0x44, 0x22, 1), None, F(0x16, 0x26, 1)}
// SLOTS_EPG3 plus the type field 0x64, which the rows' type codes are matched against.
#define SLOTS_IQ {F(0x00, 0x126, 1), F(0x40, 0x32, 8), F(0x01, 0x26, 1), F(0x04, 0x25, 1), F(0x10, 0x31, 41), \
                  F(0x0F, 0x31, 41), F(0x31, 0x12, 257), F(0x44, 0x22, 1), F(0x64, 0x26, 1), F(0x16, 0x26, 1)}

}  // namespace

// Version ranges include both ends: for platform 0, 2.23 falls in the EPG7 row and 2.24 in the
// EPG8 row. Versions 2.8 to 2.18 fit both the EPG5 and the EPG4 row, so platform and version do
// not tell those two apart. Platform 5 is split by version: 3.0 and up is the HD box. A new row
// needs kXtvLayoutCount raised too.
const XtvLayout kXtvLayouts[kXtvLayoutCount] = {
    {"UK Sky+ EPG 5.07.u", 0, 3008, 64, {3, 22}, {3, 22}, UK_TYPES, 0, SLOTS_EPG5},
    {"UK Sky+HD EPG8.xx", 0, 3008, 64, {2, 24}, {2, 24}, UK_TYPES, 0, SLOTS_EPG5},
    {"UK Sky+HD EPG7.xx", 0, 3008, 64, {2, 22}, {2, 23}, UK_TYPES, 0, SLOTS_EPG5},
    {"UK Sky+ EPG5.xx", 0, 3008, 64, {2, 8}, {2, 18}, UK_TYPES, 0, SLOTS_EPG5},
    {"UK Sky+ EPG4.xx", 0, 3008, 64, {2, 8}, {2, 18}, NO_TYPES, 0, SLOTS_EPG4},
    {"UK Sky+ EPG3.xx", 0, 3008, 64, {0, 0}, {2, 7}, NO_TYPES, 0, SLOTS_EPG3},
    {"Australia Foxtel IQ1", 7, 3008, 9800064, {3, 0}, {3, 65535}, FOXTEL_TYPES, 1, SLOTS_IQ},
    {"Australia Foxtel IQ2", 1, 3008, 10276351, {3, 0}, {3, 65535}, FOXTEL_TYPES, 2, SLOTS_IQ},
    {"Brazil Sky+", 2, 3008, 64, {0, 0}, {65535, 65535}, NO_TYPES, 3,
     {F(0x00, 0x126, 1), F(0x54, 0x32, 8), F(0x02, 0x26, 1), F(0x05, 0x25, 1), F(0x0A, 0x31, 30), F(0x09, 0x31, 30),
      F(0x1E, 0x12, 250), F(0x5C, 0x22, 1), None, F(0x25, 0x26, 1)}},
    {"Italy MySky", 3, 3008, 64, {0, 0}, {65535, 65535}, NO_TYPES, 4,
     {F(0x00, 0x126, 1), F(0x40, 0x32, 8), F(0x50, 0x26, 1), F(0x04, 0x25, 1), F(0x10, 0x31, 41), F(0x0F, 0x31, 41),
      F(0x31, 0x12, 513), F(0x44, 0x22, 1), None, F(0x16, 0x26, 1)}},
    {"Latin America Sky+", 4, 3008, 64, {0, 0}, {65535, 65535}, NO_TYPES, 5,
     {F(0x00, 0x126, 1), F(0x54, 0x12, 8), F(0x02, 0x26, 1), F(0x05, 0x25, 1), F(0x0A, 0x31, 30), F(0x09, 0x31, 30),
      F(0x1E, 0x12, 250), F(0x5C, 0x22, 1), None, F(0x25, 0x26, 1)}},
    {"NZ MySky HD", 5, 3008, 10276351, {3, 0}, {3, 65535}, {{0, N_("User")}, {1, N_("On Demand")}, {-1, ""}}, 6, SLOTS_IQ},
    {"NZ MySky", 5, 3008, 64, {0, 0}, {2, 65535}, NO_TYPES, 7, SLOTS_EPG3},
    {"USA DirecTV", 6, 4224, 64, {0, 0}, {65535, 65535}, {{1, N_("User")}, {3, N_("Showcase")}, {-1, ""}}, 8,
     {F(0x00, 0x126, 1), F(0x33, 0x32, 8), F(0x42, 0x26, 1), F(0x04, 0x25, 1), F(0x0A, 0x31, 64), F(0x09, 0x31, 64),
      F(0x28, 0x12, 256), F(0x37, 0x22, 1), F(0x51, 0x26, 1), F(0x10, 0x26, 1)}},
};
