// SPDX-License-Identifier: GPL-3.0-or-later
#include "CatalogFile.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace {

// Reads a compiled catalog into a map and looks texts up in it, then prepares them for comparison
// with what a program shows. Load checks the header and copies every string out of the file,
// refusing it at the first entry that points outside. Text and StartingWith search the sorted map,
// so both rely on a successful Load, and TranslationOf wraps Text to turn a missing translation
// into a test failure.
constexpr uint32_t kMagic = 0x950412de;

// UINT32_MAX stands for a read past the end, so TableString can refuse such a length or offset
// without a separate flag.
uint32_t Word(const std::string& data, size_t at, bool swap) {
  if (at + 4 > data.size()) return UINT32_MAX;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data() + at);
  uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return swap ? __builtin_bswap32(v) : v;
}

// The string of table entry i (length, offset); false when it lies outside the file.
bool TableString(const std::string& data, uint32_t table, uint32_t i, bool swap, std::string* out) {
  // Each table entry is 8 bytes, length then offset: entry 3 of a table at 28 has its length at 52
  // and its offset at 56.
  const uint32_t length = Word(data, size_t(table) + size_t(i) * 8, swap);
  const uint32_t offset = Word(data, size_t(table) + size_t(i) * 8 + 4, swap);
  if (length == UINT32_MAX || offset == UINT32_MAX || size_t(offset) + length > data.size()) return false;
  out->assign(data, offset, length);
  return true;
}

}  // namespace

bool CCatalogFile::Load(const std::string& localeDir, const std::string& lang, std::string* error) {
  m_entries.clear();
  const std::string path = localeDir + "/" + lang + "/LC_MESSAGES/zarmo.mo";
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string data = buffer.str();
  if (!in || data.size() < 20) {
    *error = path + " cannot be read";
    return false;
  }
  // A catalog may be in either byte order. When the first word does not match as little-endian, it
  // is tried again swapped, and only a second mismatch rejects the file.
  const bool swap = Word(data, 0, false) != kMagic;
  if (Word(data, 0, swap) != kMagic) {
    *error = path + " is not a compiled catalog";
    return false;
  }
  const uint32_t count = Word(data, 8, swap), originals = Word(data, 12, swap), translations = Word(data, 16, swap);
  for (uint32_t i = 0; i < count; ++i) {
    std::string id, text;
    if (!TableString(data, originals, i, swap, &id) || !TableString(data, translations, i, swap, &text)) {
      *error = path + " is damaged at entry " + std::to_string(i);
      return false;
    }
    // The entry with an empty msgid is the catalog's header, not a text to look up.
    if (!id.empty()) m_entries[id] = text;
  }
  return true;
}

std::string CCatalogFile::Text(const std::string& msgid, const std::string& context) const {
  const std::string key = context.empty() ? msgid : context + '\x04' + msgid;
  auto it = m_entries.find(key);
  if (it == m_entries.end()) {
    // A plural entry is keyed by its singular, a NUL and its plural.
    it = m_entries.lower_bound(key + '\0');
    if (it == m_entries.end() || it->first.compare(0, key.size() + 1, key + '\0') != 0) return "";
  }
  // A plural's forms are separated by NULs, so the cut keeps the first; without a NUL, find gives
  // npos and the whole text is returned.
  return it->second.substr(0, it->second.find('\0'));
}

std::pair<std::string, std::string> CCatalogFile::StartingWith(const std::string& prefix) const {
  auto it = m_entries.lower_bound(prefix);
  if (it == m_entries.end() || it->first.compare(0, prefix.size(), prefix) != 0) return {};
  return *it;
}

std::string FillFormat(const std::string& format, const std::vector<std::string>& arguments) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 == format.size()) {
      out += format[i];
      continue;
    }
    if (format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    size_t end = i + 1, index = next;
    if (isdigit(static_cast<unsigned char>(format[end]))) {
      char* after = nullptr;
      const unsigned long n = strtoul(format.c_str() + end, &after, 10);
      if (*after == '$') {
        // Positions count from 1: "%2$s" takes arguments[1]. A 0 wraps to a huge index and so ends
        // as the missing argument text.
        index = n - 1;
        end = static_cast<size_t>(after - format.c_str()) + 1;
      }
    }
    if (format.compare(end, 1, "s") != 0) {  // not a string placeholder: left as it is
      out += format[i];
      continue;
    }
    out += index < arguments.size() ? arguments[index] : std::string("<missing argument>");
    if (index == next) ++next;
    i = end;
  }
  return out;
}

std::string WithoutAccelerator(std::string caption) {
  for (size_t at = caption.find('&'); at != std::string::npos; at = caption.find('&', at)) {
    caption.erase(at, 1);
    // For "A && B" the first "&" is erased and the second stepped over, giving "A & B".
    if (at < caption.size() && caption[at] == '&') ++at;  // "&&" is a shown "&"
  }
  return caption;
}

std::string TranslationOf(const CCatalogFile& catalog, const std::string& msgid, const std::string& context) {
  const std::string text = catalog.Text(msgid, context);
  EXPECT_FALSE(text.empty()) << "the catalog has no translation of \"" << msgid << "\"";
  EXPECT_NE(text, msgid) << "the catalog's translation is the English text";
  return text.empty() ? msgid : text;
}
