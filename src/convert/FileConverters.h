// SPDX-License-Identifier: GPL-3.0-or-later
// Byte-order converters of the box's data files: SETUP.DAT, .MAP, .EXT and the planner databases
// (V2 and V3). Each rewrites a whole file held in a buffer, in place, into the other byte order.
// They never touch the disk; the drive conversion job writes the buffer back only on true.
#pragma once

#include "app/Endian.h"
#include "planner/PlannerFormat.h"

#include <cstdint>
#include <string>

// A raw (little-endian loaded) value of a file stored in the given order: reversed only when the
// order is big. Unlike FileToHost32, an unknown order reads as little-endian.
inline uint32_t DataToHost32(ByteOrder order, uint32_t raw) { return SwapIf(order == ByteOrderBig, raw); }
inline uint16_t DataToHost16(ByteOrder order, uint16_t raw) { return SwapIf(order == ByteOrderBig, raw); }

// Every converter takes the file's bytes and its size (the buffer holds at least size bytes) and
// returns true when the buffer now holds the file in the other byte order. On false the buffer
// may be partly rewritten and must be discarded. The outcome is logged. A file that is in the
// target order already gives false and leaves *problem as it was; a file that cannot be converted
// gives false with the reason in *problem (the logged line, when problem is given).
bool ConversionRefused(std::string* problem, const std::string& reason);
// SETUP.DAT and .MAP take the order the file is in now (the planner's, before the conversion).
// SETUP.DAT: its checksum word read in that order tells whether it is converted already.
bool ConvertSetupDat(uint8_t* buffer, uint32_t size, ByteOrder order, std::string* problem = nullptr);
// .MAP: 84-byte records; a record carrying the sentinel marks the file as already converted.
bool ConvertMapFile(uint8_t* buffer, uint32_t size, ByteOrder order, std::string* problem = nullptr);
// .EXT: every 32-bit word reversed, without any test of the current order.
bool ConvertExtFile(uint8_t* buffer, uint32_t size, std::string* problem = nullptr);
// Planner databases: V2 ("JOPA." and .DBF) and V3 (.DB3), read in the order of their signature
// and converted to the target order.
bool ConvertDbfFile(uint8_t* buffer, uint32_t size, ByteOrder target, std::string* problem = nullptr);
bool ConvertDb3File(uint8_t* buffer, uint32_t size, ByteOrder target, std::string* problem = nullptr);
