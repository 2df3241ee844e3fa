// SPDX-License-Identifier: GPL-3.0-or-later
#include "planner/RecordingFields.h"

#include "app/Language.h"
#include "app/RunLog.h"
#include "app/Windows1252.h"

#include <bit>
#include <cstdio>
#include <ctime>

namespace {
// 1/976 as the recorders' software stores it: single precision, bits 0x3A864B8A.
constexpr float kKbToMb = 0.0010245901f;
// Compilation stops if the decimal literal ever rounds to other bits, since the last digits that
// FormatSizeText prints depend on this exact single-precision value.
static_assert(std::bit_cast<uint32_t>(kKbToMb) == 0x3A864B8A);

// A tag of -1 marks a field the layout does not have. Tag would turn it into 0xFFFFFFFF, so
// FillRecordingEntry asks here before it reads size, duration or type.
bool HasSlot(const XtvLayout& layout, FieldSlot slot) { return layout.fields[slot].tag != -1; }
uint32_t Tag(const XtvLayout& layout, FieldSlot slot) { return static_cast<uint32_t>(layout.fields[slot].tag); }
}  // namespace

std::string FormatRecordedTime(uint32_t seconds) {
  time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  if (!localtime_r(&t, &local)) return "";
  char text[64];
  // strftime returns 0 when the text does not fit, and the buffer's contents are then undefined,
  // so it must not be returned.
  if (strftime(text, sizeof text, "%Y/%m/%d %H:%M", &local) == 0) return "";
  return text;
}

std::string FormatDuration(uint32_t milliseconds) {
  uint32_t s = milliseconds / 1000;
  char text[32];
  // 5,400,000 ms is 5400 s and gives "01:30.00". A count of 25 hours wraps to "01:00.00", so the
  // text alone cannot tell long durations apart.
  snprintf(text, sizeof text, "%02u:%02u.%02u", (s / 3600) % 24, (s / 60) % 60, s % 60);
  return text;
}

std::string FormatSizeText(uint32_t kilobytes) {
  // The product is formed in single precision and widened only for printing; multiplying in double
  // could change the last digit. 976 KB gives "1.00".
  float mb = static_cast<float>(kilobytes) * kKbToMb;
  char text[64];
  snprintf(text, sizeof text, "%.2f", static_cast<double>(mb));
  return text;
}

std::string TypeCategoryName(const XtvLayout& layout, int32_t code) {
  for (const TypeCategory& category : layout.types)
    if (category.code == code) return category.name;
  // TRANSLATORS: a recording's type that the box's list does not name.
  return N_("Unknown");
}

// Everything but digits and capital A-F is dropped, lower-case letters included, so "_1A2B"
// matches 0x1A2B. The number is printed without leading zeros, so "01A2B" does not match it.
bool DirectoryMatchesIdentifier(const std::string& directory, uint32_t id) {
  std::string hexDigits;
  for (char c : directory)
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) hexDigits += c;
  char text[16];
  snprintf(text, sizeof text, "%lX", static_cast<unsigned long>(id));
  return hexDigits == text;
}

void FillRecordingEntry(const JopaFile& file, uint32_t record, const XtvLayout& layout, uint32_t id,
                        const std::string& directory, RecordingEntry& entry) {
  entry.directory = directory;
  entry.identifier = static_cast<int32_t>(id);
  if (!DirectoryMatchesIdentifier(directory, id))
    LogPrintf("This entry does not appear valid - Probably a pause buffer (%08lX):\n", static_cast<unsigned long>(id));
  entry.recordedUtc = GetJopaLong(file, record, Tag(layout, RecordedSlot));
  entry.recorded = FormatRecordedTime(static_cast<uint32_t>(entry.recordedUtc));
  // Decoded once here, so that the text table, the JSON and the window all show the same characters.
  entry.channel = Windows1252ToUtf8(GetJopaString(file, record, Tag(layout, ChannelSlot)));
  entry.title = Windows1252ToUtf8(GetJopaString(file, record, Tag(layout, TitleSlot)));
  entry.description = Windows1252ToUtf8(GetJopaString(file, record, Tag(layout, DescriptionSlot)));
  if (HasSlot(layout, SizeSlot)) {
    entry.size = GetJopaLong(file, record, Tag(layout, SizeSlot));
    entry.sizeText = FormatSizeText(entry.size);
  }
  if (HasSlot(layout, DurationSlot)) {
    uint32_t milliseconds = GetJopaLong(file, record, Tag(layout, DurationSlot));
    entry.durationSeconds = milliseconds / 1000;
    entry.duration = FormatDuration(milliseconds);
  }
  if (HasSlot(layout, TypeSlot))
    entry.type = TypeCategoryName(layout, static_cast<int32_t>(GetJopaLong(file, record, Tag(layout, TypeSlot))));
  else
    // TRANSLATORS: a recording's type: recorded by the user (not by a service of the box).
    entry.type = N_("User");
  // The entry's lines in one write: the scan logs every record.
  // Each field as "%s" would show it: up to its first NUL.
  std::string trace;
  auto add = [&trace](const std::string& field, const char* after) { (trace += field.c_str()) += after; };
  add(entry.directory, ": Recorded:");
  add(entry.recorded, " Duration:");
  add(entry.duration, "\n");
  if (entry.size != 0) trace += "Size: " + std::to_string(entry.size) + "KB\n";
  add(entry.channel, ": ");
  add(entry.title, "\n");
  add(entry.description, "\n");
  add(entry.type, "\n");
  LogString(trace);
}
